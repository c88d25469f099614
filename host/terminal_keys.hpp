// Terminal key decoding: the bytes a terminal sends for a key press become
// the key the PC keyboard would have delivered.
//
// Ordinary characters arrive as themselves (UTF-8 for code-page characters);
// cursor, editing and function keys arrive as escape sequences in the xterm
// and VT styles (CSI A, CSI 3~, SS3 P, with or without modifier parameters:
// Shift, Ctrl and Alt with a function key or Ctrl and Alt with a cursor or
// editing key give the PC's codes for them, otherwise the plain key). Escape
// followed at once by a key is Alt with that key (the PC's Alt code: 0 and a
// scan code). A lone Escape cannot be told from the start of a sequence until
// no further byte follows in time, so the decoder holds it and the host calls
// expire() after a short wait. Text between the bracketed-paste markers
// (CSI 200~ ... CSI 201~) comes as keys marked `pasted`.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/codepage.hpp"

namespace host {

// A key as the BIOS buffer keeps it: an ASCII code and a scan code. An
// extended key (cursor keys, F1-F10, ...) has ascii 0.
struct Key {
    uint8_t ascii;
    uint8_t scan;
    bool pasted = false;  // part of text pasted into the terminal
    bool operator==(const Key&) const = default;
};

// Scan code the PC keyboard (US layout) sends with an ordinary key code, or 0
// for codes no single key gives (code-page characters).
uint8_t scan_of_ascii(uint8_t ascii);

class KeyDecoder {
public:
    // Takes one byte from the terminal; appends the keys it completes.
    void feed(uint8_t byte, std::vector<Key>& keys);
    // True while bytes are held that may still grow into a longer sequence:
    // a lone Escape, an unfinished escape sequence or UTF-8 character.
    bool pending() const { return state_ != State::kGround || utf8_held_; }
    // No further byte came in time: the held bytes are keys by themselves.
    void expire(std::vector<Key>& keys);
    // The bytes that arrived together have all been fed: an Escape that
    // ended them was typed by itself, and a key after it is not Alt's.
    void end_of_arrival() { escape_ended_arrival_ = state_ == State::kEscape; }

private:
    enum class State : uint8_t { kGround, kEscape, kCsi, kCsiBracket, kSs3 };
    void ground(uint8_t byte, std::vector<Key>& keys);
    void finish(uint8_t final_byte, std::vector<Key>& keys);
    void push(std::vector<Key>& keys, Key key) const;
    // Drops the sequence in progress; a byte that broke it is taken afresh.
    void abandon();

    State state_ = State::kGround;
    char params_[16] = {};  // parameter and intermediate bytes of the sequence
    int param_count_ = 0;
    bool too_long_ = false;
    platform::codepage::Utf8Decoder utf8_;
    bool utf8_held_ = false;
    bool pasting_ = false;  // between the bracketed-paste markers
    bool escape_ended_arrival_ = false;
};

}  // namespace host
