// The BIOS text screen's scrolling against a cell-by-cell model: windows of
// every shape moved up and down by any number of rows, on screens of both
// widths, leave every cell as the model does.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/bios_video.hpp"
#include "platform/memory.hpp"

namespace {

namespace bios = platform::bios;

// The screen's cells, as character and attribute bytes.
std::vector<uint8_t> screen() {
    const uint8_t* p = platform::block_ptr(platform::kTextVideoSegment);
    return std::vector<uint8_t>(p, p + 80 * 25 * 2);
}

// The rule, one cell at a time: each row of the window takes the row `lines`
// below it (above it, going down), or blanks in attr past the window's edge;
// 0 or more rows than the window has blanks the whole window.
void model_scroll(std::vector<uint8_t>& cells, int columns, int lines, uint8_t attr, int top, int left,
                  int bottom, int right) {
    if (right >= columns) right = columns - 1;
    if (bottom >= 25) bottom = 24;
    if (top > bottom || left > right) return;
    const int height = bottom - top + 1;
    int moved = lines < 0 ? -lines : lines;
    if (moved == 0 || moved > height) moved = height;
    auto at = [&](int r, int c) { return size_t((r * columns + c) * 2); };
    const bool up = lines >= 0;
    for (int i = 0; i < height; ++i) {
        const int r = up ? top + i : bottom - i;
        const int from = up ? r + moved : r - moved;
        for (int c = left; c <= right; ++c) {
            if (from >= top && from <= bottom) {
                cells[at(r, c)] = cells[at(from, c)];
                cells[at(r, c) + 1] = cells[at(from, c) + 1];
            } else {
                cells[at(r, c)] = ' ';
                cells[at(r, c) + 1] = attr;
            }
        }
    }
}

TEST(TextScreenScrolling, EveryWindowAndDistanceMovesTheCellsAsTheRuleSays) {
    platform::reset_memory();
    std::mt19937 random(7);
    for (const uint8_t mode : {uint8_t(0), uint8_t(3)}) {
        bios::set_mode(mode);
        const int columns = mode <= 1 ? 40 : 80;
        uint8_t* p = platform::block_ptr(platform::kTextVideoSegment);
        for (int i = 0; i < 80 * 25 * 2; ++i) p[i] = uint8_t(random());
        std::vector<uint8_t> expected = screen();
        for (int round = 0; round < 3000; ++round) {
            // Windows reaching past the screen, empty ones, whole-width ones.
            int top = int(random() % 27), bottom = int(random() % 27);
            int left = int(random() % (columns + 2)), right = int(random() % (columns + 2));
            if (round % 4 == 0) left = 0, right = columns - 1;
            const int lines = int(random() % 28);
            const uint8_t attr = uint8_t(random());
            const bool up = random() & 1;
            if (up)
                bios::scroll_up(uint8_t(lines), attr, uint8_t(top), uint8_t(left), uint8_t(bottom), uint8_t(right));
            else
                bios::scroll_down(uint8_t(lines), attr, uint8_t(top), uint8_t(left), uint8_t(bottom), uint8_t(right));
            model_scroll(expected, columns, up ? lines : -lines, attr, top, left, bottom, right);
            ASSERT_EQ(screen(), expected) << "round " << round << (up ? " up " : " down ") << lines << " rows, "
                                          << top << "," << left << " to " << bottom << "," << right;
            // Fresh characters now and then, so that blanks do not take over.
            if (round % 50 == 0) {
                for (int i = 0; i < 80 * 25 * 2; ++i) p[i] = uint8_t(random());
                expected = screen();
            }
        }
    }
}

}  // namespace
