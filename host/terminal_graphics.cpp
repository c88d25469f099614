// The graphics modes drawn on a terminal with half blocks.
#include "host/terminal_graphics.hpp"

#include <algorithm>

namespace host {
namespace {

// The digits come out lowest first and are appended in reverse; the do loop makes 0 give one
// digit.
void append_number(std::string& out, unsigned n) {
    char digits[12];
    int k = 0;
    do digits[k++] = char('0' + n % 10);
    while ((n /= 10) != 0);
    while (k) out += digits[--k];
}

void append_rgb(std::string& out, uint32_t rgb) {
    append_number(out, rgb >> 16 & 255);
    out += ';';
    append_number(out, rgb >> 8 & 255);
    out += ';';
    append_number(out, rgb & 255);
}

// Weights of 3, 6 and 1 give 0 to 2550, used only to compare pixels.
unsigned luminance(uint32_t rgb) { return (rgb >> 16 & 255) * 3 + (rgb >> 8 & 255) * 6 + (rgb & 255); }

}  // namespace

void TerminalGraphics::draw(std::string& out, int rows, int columns, bool full) {
    if (rows <= 0 || columns <= 0) return;
    // A 4:3 picture in cells of about 1:2: as wide as 8/3 of its rows.
    int height = std::min(rows, columns * 3 / 8);
    // With 25 rows and 80 columns the picture is 25 by 66; with 40 columns the width limits it, to
    // 15 by 40.
    int width = std::min(columns, height * 8 / 3);
    if (height <= 0 || width <= 0) return;
    const uint64_t generation = platform::display::generation();
    const bool resized = height != rows_ || width != columns_;
    if (full || resized || shown_.empty()) {
        // All ones differs from any pair of pixels whose top bytes are clear, so after the screen
        // is erased each such cell counts as changed.
        shown_.assign(size_t(height) * size_t(width), ~uint64_t(0));
        rows_ = height;
        columns_ = width;
        out += "\x1b[0m\x1b[H\x1b[2J";
    } else if (generation == generation_) {
        return;
    }
    generation_ = generation;
    platform::display::render(frame_, true);
    if (frame_.width <= 0 || frame_.height <= 0) return;

    // The brightest pixel of the picture's area under each half cell.
    auto sample = [&](int cx, int py) {
        // The areas follow each other without gaps: 320 pixels over 66 columns give cell 0 pixels
        // 0 to 3 and cell 1 pixels 4 to 8. The max keeps an area at least one pixel wide when
        // there are more cells than pixels.
        const int x0 = cx * frame_.width / width, x1 = std::max(x0 + 1, (cx + 1) * frame_.width / width);
        const int y0 = py * frame_.height / (2 * height),
                  y1 = std::max(y0 + 1, (py + 1) * frame_.height / (2 * height));
        uint32_t best = 0;
        unsigned best_l = 0;
        bool any = false;
        for (int y = y0; y < y1 && y < frame_.height; ++y)
            for (int x = x0; x < x1 && x < frame_.width; ++x) {
                const uint32_t p = frame_.pixels[size_t(y) * size_t(frame_.width) + size_t(x)];
                const unsigned l = luminance(p);
                // The first pixel is taken even when black; on a tie the earlier one stays.
                if (!any || l > best_l) {
                    best = p;
                    best_l = l;
                    any = true;
                }
            }
        return best;
    };

    out += "\x1b[?25l";
    for (int r = 0; r < height; ++r) {
        int at = -1;  // the column the terminal's cursor is at in this row
        for (int c = 0; c < width; ++c) {
            const uint32_t upper = sample(c, 2 * r), lower = sample(c, 2 * r + 1);
            const uint64_t cell = uint64_t(upper) << 32 | lower;
            uint64_t& shown = shown_[size_t(r) * size_t(width) + size_t(c)];
            if (shown == cell) continue;
            shown = cell;
            // Printing a cell moves the cursor one column on, so a run of changed cells needs one
            // positioning only. The -1 forces one for the first changed cell of each row.
            if (at != c) {
                out += "\x1b[";
                append_number(out, unsigned(r + 1));
                out += ';';
                append_number(out, unsigned(c + 1));
                out += 'H';
            }
            out += "\x1b[38;2;";
            append_rgb(out, upper);
            out += ";48;2;";
            append_rgb(out, lower);
            // The upper half block shows the foreground colour above and the background colour
            // below, giving two pixels a cell.
            out += "m\u2580";
            at = c + 1;
        }
    }
    out += "\x1b[0m";
}

}  // namespace host
