// Key-at-a-time input from a terminal for the stream host: no line
// buffering and no echo by the terminal (the line editor echoes), restored on
// every way out.
#pragma once

namespace host {

class KeyAtATimeTerminal {
public:
    // Switches standard input to key-at-a-time when it is a terminal.
    KeyAtATimeTerminal();
    ~KeyAtATimeTerminal();
    KeyAtATimeTerminal(const KeyAtATimeTerminal&) = delete;
    KeyAtATimeTerminal& operator=(const KeyAtATimeTerminal&) = delete;
};

}  // namespace host
