// The few functions a host (window, terminal, stream) provides to the emulated PC.
//
// Nothing below host/ includes SDL or terminal code: the emulated PC calls the
// host only through this interface. A host renders video memory and feeds keys;
// it never touches interpreter state.
#pragma once

#include <cstdint>

namespace platform {

class HostLink {
public:
    virtual ~HostLink() = default;

    // Deliver pending key events to the keyboard (platform::keyboard). With
    // `waiting` set the interpreter has nothing to do until a key arrives, and
    // the host may block until one does (or leave, when its input has ended).
    virtual void pump_keys(bool waiting) = 0;

    // Deliver a key if one arrives within timeout_ms (INKEY's wait); a host
    // may return earlier. Input that has ended counts as a wanted key that
    // cannot come: the host leaves as pump_keys(true) would.
    virtual void wait_keys(int timeout_ms) {
        (void)timeout_ms;
        pump_keys(false);
    }

    // A printable character (code page 437) was written on the screen.
    virtual void shown_char(uint8_t) {}
    // A line feed was sent to the screen.
    virtual void shown_line_feed() {}
    // VDU 7.
    virtual void bell() {}
    // Video memory changed; a drawing host redraws at its own pace.
    virtual void screen_changed() {}
    // Shift or Alt held, for the paged-mode and step-trace waits. A host that
    // cannot tell reports true once any key has been pressed.
    virtual bool shift_held() { return false; }
    virtual bool alt_held() { return false; }
    // True when the keys now arriving come from text pasted or piped in
    // rather than typed at a keyboard.
    virtual bool keys_pasted() { return false; }
    // Output goes out before a command runs or the process ends.
    virtual void flush() {}
    // The host shell for star commands writes straight to the terminal; a
    // host that owns the terminal gives it back around the command.
    virtual void suspend() {}
    virtual void resume() {}
};

// The host in use; a null host discards output and has no keys.
HostLink& host();
void set_host(HostLink* link);

// Thrown to leave the interpreter (star command BYE, end of input, fatal
// conditions); the program's main catches it and ends with `status`.
struct ExitRequest {
    int status;
};

}  // namespace platform
