// Machine code that never comes back by itself: Escape and Ctrl-Break, from a
// host that presses them while the routine runs, stop it with "Escape", and
// the interpreter goes on at the prompt.
#include <gtest/gtest.h>

#include <string>

#include "core/immediate.hpp"
#include "platform/host_link.hpp"
#include "platform/cpu.hpp"
#include "platform/keyboard.hpp"
#include "platform/ticker.hpp"

namespace {

// Types its script when the interpreter waits; once "!" has been shown,
// presses the key (Escape or Ctrl-Break) at the twentieth poll after, or at
// once when the interpreter waits for a key.
class PressLater final : public platform::HostLink {
public:
    void pump_keys(bool waiting) override {
        if (armed && !pressed && (waiting || ++polls == 20)) {
            pressed = true;
            if (ctrl_break) platform::keyboard::ctrl_break();
            else platform::keyboard::press(27);
            return;
        }
        if (!waiting) return;
        if (!platform::keyboard::buffer_empty()) return;
        if (typed.empty()) throw platform::ExitRequest{0};
        platform::keyboard::press(uint8_t(typed.front()));
        typed.erase(typed.begin());
    }
    void shown_char(uint8_t c) override {
        output += char(c);
        if (c == '!') armed = true;
    }
    void shown_line_feed() override { output += '\n'; }
    std::string typed, output;
    int polls = 0;
    bool armed = false, pressed = false;
    bool ctrl_break = false;
};

std::string run(const std::string& typed, bool ctrl_break) {
    // Should the key be missed, the limit ends the routine with another error.
    platform::cpu::set_instruction_limit(50000000);
    PressLater host;
    host.typed = typed;
    host.ctrl_break = ctrl_break;
    platform::set_host(&host);
    platform::PollTicker ticker(1);
    core::StartOptions options;
    options.quiet = true;
    try {
        core::start_interpreter(options);
    } catch (const platform::ExitRequest&) {
    }
    platform::set_host(nullptr);
    platform::cpu::set_instruction_limit(0);
    return host.output;
}

struct Case {
    const char* what;
    const char* routine;  // bytes poked at M%
    bool escape_is_data;  // the routine reads keys: Escape is one, only Ctrl-Break stops it
};

TEST(MachineCode, EscapeAndCtrlBreakStopARoutineThatLoopsForEver) {
    const Case cases[] = {
        {"jmp $", "?M%=&EB:M%?1=&FE", false},
        {"cli; jmp $", "?M%=&FA:M%?1=&EB:M%?2=&FE", false},
        {"sti; hlt; jmp -3", "?M%=&FB:M%?1=&F4:M%?2=&EB:M%?3=&FD", false},
        {"mov ah,0; int 16h; jmp -6 (reads keys for ever)",
         "?M%=&B4:M%?1=0:M%?2=&CD:M%?3=&16:M%?4=&EB:M%?5=&FA", true},
    };
    for (const Case& c : cases) {
        for (bool ctrl_break : {false, true}) {
            if (c.escape_is_data && !ctrl_break) continue;
            const std::string typed = std::string("10 DIM M% 9:") + c.routine +
                                      "\r20 PRINT CHR$(33);:CALL M%:PRINT \"back\"\rRUN\rPRINT \"prompt\"\r";
            const std::string shown = run(typed, ctrl_break);
            const char* key = ctrl_break ? "Ctrl-Break" : "Escape";
            EXPECT_NE(shown.find("Escape at line 20"), std::string::npos) << c.what << ", " << key << ":\n" << shown;
            EXPECT_EQ(shown.find("\nback\n"), std::string::npos) << c.what << ", " << key;
            EXPECT_NE(shown.find("PRINT \"prompt\"\nprompt"), std::string::npos) << c.what << ", " << key << ":\n" << shown;
        }
    }
}

}  // namespace
