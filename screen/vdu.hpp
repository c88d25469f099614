// The VDU driver: the print entry, the VDU entry, the newline routine, the text
// window and cursor, COUNT and WIDTH.
//
// Every character the interpreter shows passes through here. The driver keeps
// no copy of the screen: it calls the video services for every cell.
#pragma once

#include <cstdint>
#include <cstdio>

namespace screen {

struct VduState {
    uint8_t flags = 0;  // kVdu* bits
    uint8_t window_left = 0, window_top = 0, window_right = 79, window_bottom = 24;
    uint8_t attribute = 7;
    uint8_t pending_scroll = 0;
    uint8_t pending_code = 0;  // VDU code whose parameters are being collected
    uint8_t param_count = 0;
    uint8_t params[9] = {};
    uint8_t count = 0;  // COUNT
    uint8_t width = 0;  // WIDTH, 0 = unlimited
    bool paged = false;
    uint8_t page_lines = 0;
    bool vdu5 = false;  // text at the graphics cursor
};

enum VduFlags : uint8_t {
    kVduPrinterEcho = 1,
    kVduCopyMode = 2,
    kVduPrinterOnly = 4,
    kVduScreenOff = 8,
};

extern VduState g_vdu;

// Start-up state: whole 80 x 25 window, attribute 7, nothing pending.
void reset();

// Print entry: counts toward COUNT and WIDTH.
void print_char(uint8_t ch);
void print_text(const char* text);
void print_text(const char* text, int length);
// VDU entry: the driver proper (VDU statement, line editor echo).
void vdu_write(uint8_t ch);
// Newline routine: COUNT := 0, paged-mode counting, then 13 and 10.
void newline();
// Output redirection for the text form of SAVE: while on, the print entry
// and the newline routine write each character to the DOS file handle
// instead. A failed write switches it off and raises "Not enough disc space";
// the file stays open for its owner, who closes (and discards) it as the
// error unwinds. Any error switches redirection off.
void redirect_output(uint16_t dos_handle);
void redirection_off();

// COLOUR n and VDU 17: foreground, blink and bright, background, border.
void text_colour(uint8_t n);
// Program colour numbers (bit 0 red) to the PC's (bit 0 blue).
extern const uint8_t kColourMap[16];

// VDU, COLOUR, CLS, WIDTH and COUNT.
void install_vdu_statements();

// Drop a half-received control sequence.
void cancel_pending();

// Cursor placement within the window (VDU 31, TAB(x,y)): nothing happens
// when the cell lies outside the window.
void move_cursor_in_window(uint8_t x, uint8_t y);

uint8_t cursor_column();
uint8_t cursor_row();

}  // namespace screen
