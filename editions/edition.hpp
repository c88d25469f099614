// The settings that tell the two programs apart. Everything else is shared;
// code asks editions::current() instead of being compiled twice.
#pragma once

namespace editions {

struct Edition {
    const char* program_name;  // as on standard error: "tarvik: ..."
    const char* version_line;  // second banner line
    int last_error;            // highest error number with a message of its own
    bool has_endwhile;         // ENDWHILE is a keyword
    bool open_anywhere;        // OPENIN/OPENOUT/OPENUP in any expression
    bool has_screen_disable;   // VDU 21/6 and paged mode exist
    bool early_modes;          // the early mode table and drawing: other BIOS modes, drawing in 0, 1
                               // and 8 only, a 1024-unit height, the origin before relative moves
};

inline constexpr Edition kInterpreter{"tarvik", "Version 1.31 ", 65, true, false, true, false};
inline constexpr Edition kEarly{"tarvik-early", "Version 0.30", 63, false, true, false, true};

const Edition& current();
void select(const Edition& edition);

}  // namespace editions
