// What the emulated display adapter shows, as pixels: the one picture that
// the window, the terminal's graphics drawing and the PNG screenshot share.
//
// Text modes are drawn through the mode's character shapes with their
// attributes; graphics modes at their own pixel size with the current
// palette. A host scales the frame; it never reads video memory itself.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::display {

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, row by row from the top left
};

// The picture as it is now. `blink_on` is the blink phase: blinking
// characters and the hardware cursor are shown when it is set.
void render(Frame& frame, bool blink_on);

// True when the adapter shows pixels rather than character cells.
bool showing_graphics();

// Changes whenever anything the picture depends on may have changed (video
// memory, palette, mode, cursor): a host redraws only when it moves.
uint64_t generation();
// Says that the picture may have changed: whoever writes video memory or
// the adapter's registers without going through rd8/wr8 and the port bus
// (the BIOS services, the drawing operations) calls it after writing.
inline uint64_t g_generation = 0;
inline void touch() { ++g_generation; }

}  // namespace platform::display
