// The window host: the emulated display in a desktop window, the host's
// keyboard as the PC's.
//
// The picture is platform::display's, drawn on a frame clock (at most 60
// frames a second, only when the display's generation or the blink phase
// moved, and never more than a small share of the time while a program
// runs), scaled by a whole number across and shown at the 4:3 shape of the
// PC's monitor. Keys go to the BIOS buffer as they would from the keyboard;
// text pasted from the host's clipboard is typed only while the interpreter
// waits for a key, so none is lost to the type-ahead rules. Closing the
// window leaves the interpreter as *BYE does.
//
// All window work happens on the interpreter's thread: the window opens at
// the first call from it and close() ends it there.
#pragma once

#include <memory>
#include <string>

#include "platform/host_link.hpp"

namespace host {

// True when this build has the window and a display to open it on; `why`
// says what is missing otherwise.
bool window_display_present(std::string& why);

// The window host, titled with the program's name; null without a display.
std::unique_ptr<platform::HostLink> make_window_host(const char* title);

// Closes the window (on the interpreter's thread, after its last call).
void close_window_host(platform::HostLink& host);

}  // namespace host
