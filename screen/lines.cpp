// Lines by Bresenham's method, from the lower end up, so that a line is the
// same pixels whichever way it is drawn. Every pixel is clipped (and dotted)
// on its own by plot_point.
#include "screen/drawing.hpp"

namespace screen {

void draw_line(const Surface& s, int x1, int y1, int x0, int y0, const Pen& pen) {
    if (y0 < y1) {
        int t = x0;
        x0 = x1;
        x1 = t;
        t = y0;
        y0 = y1;
        y1 = t;
    }
    // From (x1, y1), the lower end, to (x0, y0).
    const uint32_t dx = uint32_t(x0 > x1 ? x0 - x1 : x1 - x0);
    const uint32_t dy = uint32_t(y0 - y1);
    const int step = x0 >= x1 ? 1 : -1;
    int x = x1, y = y1;
    if (dx > dy) {
        uint32_t error = dx / 2;
        for (uint32_t n = 0; n <= dx; ++n) {
            plot_point(s, x, y, pen);
            x += step;
            if (error < dy) {
                error = error - dy + dx;
                ++y;
            } else {
                error -= dy;
            }
        }
    } else {
        uint32_t error = dy / 2;
        for (uint32_t n = 0; n <= dy; ++n) {
            plot_point(s, x, y, pen);
            ++y;
            if (error < dx) {
                error = error - dx + dy;
                x += step;
            } else {
                error -= dx;
            }
        }
    }
}

}  // namespace screen
