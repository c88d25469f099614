// The emulated display's graphics modes on a terminal: the picture of
// platform::display::render drawn with the upper half block in 24-bit
// colour, two picture rows to a terminal row, scaled to fit the terminal
// with the PC screen's 4:3 shape.
//
// Each terminal cell shows the brightest pixel of the picture's area it
// covers, so that thin lines stay visible however far the picture is shrunk.
// Only the cells that changed since the last drawing are sent, and nothing
// at all while the display's generation has not moved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display.hpp"

namespace host {

class TerminalGraphics {
public:
    // Appends to `out` what brings a terminal of rows x columns cells up to
    // date; `full`: the terminal shows nothing known (cleared, resized).
    void draw(std::string& out, int rows, int columns, bool full);
    // Forget what is shown (the text screen was drawn over it).
    void forget() { shown_.clear(); }

private:
    platform::display::Frame frame_;
    uint64_t generation_ = ~uint64_t(0);
    int rows_ = 0, columns_ = 0;
    std::vector<uint64_t> shown_;  // upper colour << 32 | lower colour, per cell
};

}  // namespace host
