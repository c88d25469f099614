// The SDL2 window host: the display's picture on a frame clock, SDL key
// events to the BIOS keyboard, the clipboard, leaving by closing the window.
#include "host/window_host.hpp"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "host/screen_text.hpp"
#include "host/terminal_keys.hpp"
#include "host/window_keys.hpp"
#include "platform/codepage.hpp"
#include "platform/display.hpp"
#include "platform/keyboard.hpp"
#include "platform/signals.hpp"

namespace host {
namespace {

namespace kb = platform::keyboard;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr auto kFrame = std::chrono::microseconds(16667);  // 60 frames a second at most
constexpr auto kBlinkHalf = milliseconds(267);             // 16 frames on, 16 off
constexpr auto kEventInterval = milliseconds(2);           // event reads while a program runs
// While a program runs, a frame may cost at most 1/kBusyShare of the time
// from one frame to the next, so that drawing never slows it much.
constexpr int kBusyShare = 25;
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 960;

int ms_until(Clock::time_point t) {
    auto d = std::chrono::duration_cast<milliseconds>(t - Clock::now()).count();
    return d < 0 ? 0 : int(d) + 1;
}

class WindowHost final : public platform::HostLink {
  public:
    explicit WindowHost(const char* title) : title_(title), start_(Clock::now()) {
        if (const char* f = std::getenv("TARVIK_WINDOW_FRAME_FILE"); f && *f) frame_file_ = f;
    }
    ~WindowHost() override { close(); }
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    void close();
    void pump_keys(bool waiting) override;
    void wait_keys(int timeout_ms) override;
    void screen_changed() override { changed_ = true; }
    bool shift_held() override;
    bool alt_held() override;
    bool keys_pasted() override { return pasted_keys_; }
    void flush() override {
        if (window_) present();
    }

  private:
    void open();
    void leave_if_closed();
    void read_events();
    void handle(const SDL_Event& e);
    void key_down(const SDL_KeyboardEvent& k);
    void key_up(const SDL_KeyboardEvent& k);
    void text_input(const char* utf8);
    void update_shift_flags(uint16_t sdl_mods);
    void type(Key key);
    void paste();
    void deliver_paste();
    void wait_for_key(int timeout_ms);
    bool blink_on() const;
    void present_if_due(bool waiting);
    void present();
    void write_frame_file() const;

    std::string title_;
    std::string frame_file_;  // test hook: each frame shown is also written here
    Clock::time_point start_;
    bool opened_ = false;
    bool quit_ = false;
    SDL_Window* window_ = nullptr;

    // Keys.
    Clock::time_point last_events_{};
    std::deque<Key> paste_;      // clipboard text, typed while the interpreter waits
    bool pasted_keys_ = false;   // the keys in the BIOS buffer came from the clipboard
    bool key_event_ = false;     // a key went down or up (the Shift and Alt waits)
    bool broke_ = false;         // Ctrl-Break: a wait ends
    bool swallow_text_ = false;  // the key just pressed was delivered from the table
    uint8_t text_scan_ = 0;      // scan code of the character key just pressed
    int alt_code_ = -1;          // Alt with keypad digits: the code so far

    // Picture.
    platform::display::Frame frame_;
    platform::display::Frame shown_;  // the frame on the window now
    std::vector<int> columns_;        // picture column of each window column
    int surface_w_ = 0;
    int surface_h_ = 0;
    bool changed_ = true;
    bool exposed_ = true;
    uint64_t generation_ = 0;
    bool shown_blink_ = true;
    Clock::time_point last_present_{};
    Clock::duration last_cost_{};
};

void WindowHost::open() {
    opened_ = true;
    // The window's own pixels (shared memory with the X server), drawn by us:
    // no 3D context and its threads for a picture that changes in cells.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "%s: cannot open the window: %s\n", title_.c_str(), SDL_GetError());
        throw platform::ExitRequest{3};
    }
    int width = kWindowWidth, height = kWindowHeight;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 &&
        (usable.w < kWindowWidth || usable.h < kWindowHeight)) {
        width = 640;
        height = 480;
    }
    window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               width, height, SDL_WINDOW_RESIZABLE);
    if (!window_ || !SDL_GetWindowSurface(window_)) {
        std::fprintf(stderr, "%s: cannot open the window: %s\n", title_.c_str(), SDL_GetError());
        close();
        throw platform::ExitRequest{3};
    }
    SDL_SetWindowMinimumSize(window_, 320, 240);
    SDL_StartTextInput();
    last_present_ = Clock::now() - kFrame;
}

void WindowHost::close() {
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (opened_) SDL_Quit();
    opened_ = false;
}

void WindowHost::leave_if_closed() {
    if (quit_) throw platform::ExitRequest{0};
}

// ---- Keys ----

void WindowHost::pump_keys(bool waiting) {
    if (!opened_) open();
    key_event_ = false;  // a Shift press read here already ends the wait
    Clock::time_point now = Clock::now();
    if (waiting || now - last_events_ >= kEventInterval) read_events();
    leave_if_closed();
    if (waiting) {
        wait_for_key(-1);
    } else {
        broke_ = false;
        present_if_due(false);
    }
}

void WindowHost::wait_keys(int timeout_ms) {
    if (!opened_) open();
    key_event_ = false;
    read_events();
    leave_if_closed();
    wait_for_key(timeout_ms < 0 ? 0 : timeout_ms);
}

bool WindowHost::shift_held() {
    if (!opened_) open();
    read_events();
    leave_if_closed();
    return (kb::shift_flags() & (kb::kLeftShift | kb::kRightShift)) != 0;
}

bool WindowHost::alt_held() {
    if (!opened_) open();
    read_events();
    leave_if_closed();
    return (kb::shift_flags() & kb::kAlt) != 0;
}

// Until a key reaches the BIOS buffer, a key has gone down or up since the
// pump began, Ctrl-Break, or the time is up (-1: no limit). Sleeps in the event wait, waking only
// to draw the next frame or the next blink.
void WindowHost::wait_for_key(int timeout_ms) {
    const Clock::time_point deadline = Clock::now() + milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    // Keys already waiting do not end it: the waits for Shift and Alt leave
    // them in the buffer and would otherwise spin.
    const bool had_keys = !kb::buffer_empty();
    for (;;) {
        deliver_paste();
        if ((!had_keys && !kb::buffer_empty()) || broke_ || key_event_) break;
        leave_if_closed();
        present_if_due(true);
        Clock::time_point wake =
            start_ + (Clock::now() - start_) / kBlinkHalf * kBlinkHalf + kBlinkHalf;
        if (changed_ || exposed_) wake = std::min(wake, last_present_ + kFrame);
        if (timeout_ms >= 0) {
            if (Clock::now() >= deadline) break;
            wake = std::min(wake, deadline);
        }
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, std::max(1, ms_until(wake)))) {
            handle(e);
            read_events();
        }
        if (platform::signals::take_interrupt()) {
            kb::ctrl_break();
            broke_ = true;
        }
    }
    broke_ = false;
    present_if_due(true);
}

void WindowHost::read_events() {
    last_events_ = Clock::now();
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(e);
    if (platform::signals::take_interrupt()) {  // Ctrl-C in the terminal that started us
        kb::ctrl_break();
        broke_ = true;
    }
}

void WindowHost::handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT: quit_ = true; break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) quit_ = true;
            exposed_ = true;  // shown, resized, moved: draw again
            break;
        case SDL_KEYDOWN: key_down(e.key); break;
        case SDL_KEYUP: key_up(e.key); break;
        case SDL_TEXTINPUT: text_input(e.text.text); break;
        default: break;
    }
}

// The BIOS shift-state bits the held keys give; the lock toggles stay the
// emulated keyboard's own.
void WindowHost::update_shift_flags(uint16_t mods) {
    uint8_t flags =
        kb::shift_flags() & uint8_t(~(kb::kLeftShift | kb::kRightShift | kb::kCtrl | kb::kAlt));
    if (mods & KMOD_LSHIFT) flags |= kb::kLeftShift;
    if (mods & KMOD_RSHIFT) flags |= kb::kRightShift;
    if (mods & KMOD_CTRL) flags |= kb::kCtrl;
    if (mods & KMOD_ALT) flags |= kb::kAlt;
    kb::set_shift_flags(flags);
}

void WindowHost::key_down(const SDL_KeyboardEvent& k) {
    key_event_ = true;
    update_shift_flags(k.keysym.mod);
    const int sc = k.keysym.scancode;
    const uint16_t mods = k.keysym.mod;
    uint8_t flags = kb::shift_flags();
    auto toggle = [&](uint8_t bit) {
        if (!k.repeat) kb::set_shift_flags(flags ^ bit);
    };
    swallow_text_ = false;
    text_scan_ = 0;
    switch (sc) {
        case SDL_SCANCODE_CAPSLOCK: toggle(kb::kCapsLock); return;
        case SDL_SCANCODE_NUMLOCKCLEAR: toggle(kb::kNumLock); return;
        case SDL_SCANCODE_SCROLLLOCK:
            if (!(mods & KMOD_CTRL)) toggle(kb::kScrollLock);
            break;
        case SDL_SCANCODE_INSERT:
            if (!(mods & (KMOD_SHIFT | KMOD_ALT))) toggle(kb::kInsert);
            break;
        default: break;
    }
    // Right Alt with a character key is the host's AltGr: its character is typed.
    const bool left_alt = (mods & KMOD_LALT) != 0;
    const bool right_alt = (mods & (KMOD_RALT | KMOD_MODE)) != 0;
    window_keys::Modifiers m;
    m.shift = (mods & KMOD_SHIFT) != 0;
    m.ctrl = (mods & KMOD_CTRL) != 0;
    m.alt = left_alt || right_alt;
    m.caps_lock = (flags & kb::kCapsLock) != 0;
    m.num_lock = (flags & kb::kNumLock) != 0;

    if (m.alt && !m.ctrl && window_keys::keypad_digit(sc) >= 0) {
        alt_code_ = ((alt_code_ < 0 ? 0 : alt_code_) * 10 + window_keys::keypad_digit(sc)) % 256;
        swallow_text_ = true;
        return;
    }
    window_keys::Result r = window_keys::translate(sc, m);
    if (right_alt && !left_alt && !m.ctrl && r.action == window_keys::Action::kKey) {
        window_keys::Modifiers plain = m;
        plain.alt = false;
        window_keys::Result typed = window_keys::translate(sc, plain);
        if (typed.action == window_keys::Action::kText) r = typed;
    }
    swallow_text_ = r.action != window_keys::Action::kText &&
                    (r.action != window_keys::Action::kNone || m.ctrl || m.alt);
    switch (r.action) {
        case window_keys::Action::kNone: break;
        case window_keys::Action::kKey: type(r.key); break;
        case window_keys::Action::kText: text_scan_ = r.key.scan; break;
        case window_keys::Action::kBreak:
            kb::ctrl_break();
            broke_ = true;
            break;
        case window_keys::Action::kFullscreen:
            if (!k.repeat) {
                const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
                SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
                exposed_ = true;
            }
            break;
        case window_keys::Action::kPaste:
            if (!k.repeat) paste();
            break;
        case window_keys::Action::kCopy:
            if (!k.repeat) SDL_SetClipboardText(screen_text().c_str());
            break;
    }
}

void WindowHost::key_up(const SDL_KeyboardEvent& k) {
    key_event_ = true;
    update_shift_flags(k.keysym.mod);
    const int sc = k.keysym.scancode;
    if ((sc == SDL_SCANCODE_LALT || sc == SDL_SCANCODE_RALT) && alt_code_ >= 0) {
        if (alt_code_ > 0) type(Key{uint8_t(alt_code_), 0});
        alt_code_ = -1;
    }
}

void WindowHost::text_input(const char* utf8) {
    if (swallow_text_) {
        swallow_text_ = false;
        return;
    }
    const uint8_t flags = kb::shift_flags();
    const bool shift = flags & (kb::kLeftShift | kb::kRightShift);
    platform::codepage::Utf8Decoder decoder;
    uint8_t keys[4];
    for (const char* p = utf8; *p; ++p) {
        int n = decoder.feed(uint8_t(*p), keys);
        for (int i = 0; i < n; ++i) {
            uint8_t c = keys[i];
            if (c < 32) continue;
            if (c < 128) c = window_keys::apply_caps(c, shift, flags & kb::kCapsLock);
            uint8_t scan = text_scan_ ? text_scan_ : scan_of_ascii(c);
            type(Key{c, scan});
        }
    }
    int n = decoder.flush(keys);
    for (int i = 0; i < n; ++i) type(Key{keys[i], 0});
    text_scan_ = 0;
}

// A key from the keyboard: straight into the BIOS buffer, which drops it when
// full, as the PC's does. Escape also stops a paste still being typed.
void WindowHost::type(Key key) {
    if (key.ascii == 27) paste_.clear();
    pasted_keys_ = false;
    kb::press(key.ascii, key.scan);
}

// The clipboard's text as keys: line ends (CR LF, LF or CR) become Return.
// The keys say they are pasted (keys_pasted), so a line offered again after
// a syntax error is dropped when the next pasted line begins, and one bad
// line never swallows the lines pasted after it.
void WindowHost::paste() {
    char* text = SDL_GetClipboardText();
    if (!text) return;
    platform::codepage::Utf8Decoder decoder;
    uint8_t keys[4];
    bool after_cr = false;
    auto add = [&](uint8_t c) {
        if (c == '\n' && after_cr) {
            after_cr = false;
            return;
        }
        after_cr = c == '\r';
        if (c != '\r' && c != '\n' && c < 32 && c != 9) return;
        if (c == '\r' || c == '\n')
            paste_.push_back(Key{13, 0x1C});
        else
            paste_.push_back(Key{c, scan_of_ascii(c)});
    };
    for (const char* p = text; *p; ++p) {
        int n = decoder.feed(uint8_t(*p), keys);
        for (int i = 0; i < n; ++i) add(keys[i]);
    }
    int n = decoder.flush(keys);
    for (int i = 0; i < n; ++i) add(keys[i]);
    SDL_free(text);
}

// Pasted keys go in only while the interpreter waits for a key and the BIOS
// buffer is empty, so the type-ahead never overflows and none is dropped.
void WindowHost::deliver_paste() {
    if (paste_.empty() || !kb::buffer_empty()) return;
    for (int room = kb::kBufferCapacity; room > 0 && !paste_.empty(); --room) {
        pasted_keys_ = true;
        kb::press(paste_.front().ascii, paste_.front().scan);
        paste_.pop_front();
    }
}

// ---- The picture ----

bool WindowHost::blink_on() const {
    if (!frame_file_.empty()) return true;  // a test compares still frames
    return (Clock::now() - start_) / kBlinkHalf % 2 == 0;
}

void WindowHost::present_if_due(bool waiting) {
    if (!window_) return;
    const uint64_t generation = platform::display::generation();
    const bool blink = blink_on();
    if (!changed_ && !exposed_ && generation == generation_ && blink == shown_blink_) return;
    Clock::duration gap = kFrame;
    if (!waiting) gap = std::max<Clock::duration>(gap, last_cost_ * kBusyShare);
    if (Clock::now() - last_present_ < gap) return;
    present();
}

// The picture at the PC monitor's 4:3 shape, a whole number of window pixels
// per picture pixel across, as large as fits, centred on black.
SDL_Rect picture_rect(int out_w, int out_h, int w) {
    w = std::max(1, w);
    int k = std::min(out_w / w, out_h * 4 / (3 * w));
    int width = k >= 1 ? w * k : std::min(out_w, out_h * 4 / 3);
    int height = width * 3 / 4;
    return SDL_Rect{(out_w - width) / 2, (out_h - height) / 2, width, height};
}

// The picture pixel (of `size`) nearest to the centre of window pixel `at`
// (of `shown`), and the first window pixel whose nearest picture pixel is
// `p` or later.
int picture_pixel(int at, int size, int shown) {
    return int((2 * int64_t(at) + 1) * size / (2 * int64_t(shown)));
}
int first_window_pixel(int p, int size, int shown) {
    const int64_t n = 2 * int64_t(p) * shown - size, d = 2 * int64_t(size);
    return n <= 0 ? 0 : int((n + d - 1) / d);
}

// Draws the frame on the window's surface, nearest picture pixel to each
// window pixel. Only the rows and columns that differ from the frame shown
// before are drawn and sent (a blinking cursor costs a few cells), unless
// the whole window needs drawing.
void WindowHost::present() {
    const Clock::time_point t0 = Clock::now();
    const bool blink = blink_on();
    generation_ = platform::display::generation();
    platform::display::render(frame_, blink);
    shown_blink_ = blink;
    changed_ = false;
    last_present_ = t0;
    const int w = frame_.width, h = frame_.height;
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (w <= 0 || h <= 0 || !surface) return;

    bool full = exposed_ || shown_.width != w || shown_.height != h || surface->w != surface_w_ ||
                surface->h != surface_h_;
    exposed_ = false;
    int x0 = 0, x1 = w - 1, y0 = 0, y1 = h - 1;  // the picture pixels to draw
    if (!full) {
        x0 = w, x1 = -1, y0 = h, y1 = -1;
        for (int y = 0; y < h; ++y) {
            const uint32_t* a = &frame_.pixels[size_t(y) * size_t(w)];
            const uint32_t* b = &shown_.pixels[size_t(y) * size_t(w)];
            if (std::equal(a, a + w, b)) continue;
            y0 = std::min(y0, y);
            y1 = y;
            int first = 0, last = w - 1;
            while (a[first] == b[first]) ++first;
            while (a[last] == b[last]) --last;
            x0 = std::min(x0, first);
            x1 = std::max(x1, last);
        }
        if (y1 < 0) return;  // nothing moved
    }
    surface_w_ = surface->w;
    surface_h_ = surface->h;
    const SDL_Rect rect = picture_rect(surface->w, surface->h, w);
    if (rect.w <= 0 || rect.h <= 0) return;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    if (full) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    // Window columns and rows of the picture pixels x0..x1, y0..y1.
    const int dx0 = first_window_pixel(x0, w, rect.w), dx1 = first_window_pixel(x1 + 1, w, rect.w);
    const int dy0 = first_window_pixel(y0, h, rect.h), dy1 = first_window_pixel(y1 + 1, h, rect.h);
    const bool direct = surface->format->format == SDL_PIXELFORMAT_RGB888 ||
                        surface->format->format == SDL_PIXELFORMAT_ARGB8888;
    columns_.resize(size_t(rect.w));
    for (int dx = dx0; dx < dx1; ++dx) columns_[size_t(dx)] = picture_pixel(dx, w, rect.w);
    for (int dy = dy0; dy < dy1; ++dy) {
        const uint32_t* from = &frame_.pixels[size_t(picture_pixel(dy, h, rect.h)) * size_t(w)];
        uint8_t* line =
            static_cast<uint8_t*>(surface->pixels) + size_t(rect.y + dy) * size_t(surface->pitch);
        if (direct) {
            uint32_t* to = reinterpret_cast<uint32_t*>(line) + rect.x;
            for (int dx = dx0; dx < dx1; ++dx) to[dx] = from[columns_[size_t(dx)]];
        } else {
            for (int dx = dx0; dx < dx1; ++dx) {
                const uint32_t p = from[columns_[size_t(dx)]];
                SDL_Rect cell{rect.x + dx, rect.y + dy, 1, 1};
                SDL_FillRect(
                    surface, &cell,
                    SDL_MapRGB(surface->format, uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)));
            }
        }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (full) {
        SDL_UpdateWindowSurface(window_);
    } else {
        SDL_Rect dirty{rect.x + dx0, rect.y + dy0, dx1 - dx0, dy1 - dy0};
        SDL_UpdateWindowSurfaceRects(window_, &dirty, 1);
    }
    shown_ = frame_;
    if (!frame_file_.empty()) write_frame_file();
    last_present_ = Clock::now();
    last_cost_ = last_present_ - t0;
}

// The frame just shown as a PPM picture, replaced whole (for the tests).
void WindowHost::write_frame_file() const {
    const std::string part = frame_file_ + ".part";
    std::FILE* f = std::fopen(part.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", frame_.width, frame_.height);
    std::string row(size_t(frame_.width) * 3, '\0');
    for (int y = 0; y < frame_.height; ++y) {
        for (int x = 0; x < frame_.width; ++x) {
            uint32_t p = frame_.pixels[size_t(y) * size_t(frame_.width) + size_t(x)];
            row[size_t(x) * 3] = char(p >> 16);
            row[size_t(x) * 3 + 1] = char(p >> 8);
            row[size_t(x) * 3 + 2] = char(p);
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    if (std::fclose(f) == 0) std::rename(part.c_str(), frame_file_.c_str());
}

}  // namespace

bool window_display_present(std::string& why) {
    // A desktop's display only: SDL would otherwise take the console's
    // graphics device for itself.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!(x11 && *x11) && !(wayland && *wayland)) {
        why = "no display for the window (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why = std::string("no display for the window (") + SDL_GetError() + ")";
        return false;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

std::unique_ptr<platform::HostLink> make_window_host(const char* title) {
    return std::make_unique<WindowHost>(title);
}

void close_window_host(platform::HostLink& host) {
    if (auto* window = dynamic_cast<WindowHost*>(&host)) window->close();
}

}  // namespace host
