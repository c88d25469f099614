// Filled triangles: two Bresenham edge walkers climb from the lowest corner,
// one along the long edge to the highest corner, the other along the two
// short edges; each pixel row gets one span from the smallest to the largest
// x that either edge covers in it, so every pixel is drawn exactly once (an
// exclusive-OR triangle inverts its inside once). Spans are clipped to the
// graphics window; rows outside it are walked but not drawn.
#include "screen/drawing.hpp"

namespace screen {

namespace {

// One edge, walked upward from (xa, ya) to (xb, yb), ya <= yb, a row at a time.
class EdgeWalker {
public:
    EdgeWalker(int xa, int ya, int xb, int yb)
        : x_(xa), y_(ya), dx_(uint32_t(xb > xa ? xb - xa : xa - xb)), dy_(uint32_t(yb - ya)),
          step_(xb >= xa ? 1 : -1), x_major_(dx_ > dy_),
          error_(x_major_ ? dx_ / 2 : dy_ / 2), left_(x_major_ ? dx_ : dy_) {}

    // The x range the edge covers in its current row; then on to the next row.
    void row(int& lo, int& hi) {
        const int r = y_;
        lo = hi = x_;
        while (left_ > 0) {
            --left_;
            advance();
            if (y_ != r) return;
            if (x_ < lo) lo = x_;
            if (x_ > hi) hi = x_;
        }
        ++y_;  // the edge's last row is done
    }

private:
    void advance() {
        if (x_major_) {
            x_ += step_;
            if (error_ < dy_) {
                error_ = error_ - dy_ + dx_;
                ++y_;
            } else {
                error_ -= dy_;
            }
        } else {
            ++y_;
            if (error_ < dx_) {
                error_ = error_ - dx_ + dy_;
                x_ += step_;
            } else {
                error_ -= dx_;
            }
        }
    }

    int x_, y_;
    uint32_t dx_, dy_;
    int step_;
    bool x_major_;
    uint32_t error_, left_;
};

}  // namespace

void fill_triangle(const Surface& s, const int16_t* xs, const int16_t* ys, const Pen& pen) {
    // Sort by y, keeping the order of points with equal y.
    int order[3] = {0, 1, 2};
    for (int i = 1; i < 3; ++i)
        for (int j = i; j > 0 && ys[order[j]] < ys[order[j - 1]]; --j) {
            int t = order[j];
            order[j] = order[j - 1];
            order[j - 1] = t;
        }
    const int x1 = xs[order[0]], y1 = ys[order[0]];
    const int x2 = xs[order[1]], y2 = ys[order[1]];
    const int x3 = xs[order[2]], y3 = ys[order[2]];
    const GraphicsState& g = g_graphics;
    EdgeWalker long_edge(x1, y1, x3, y3);
    EdgeWalker lower(x1, y1, x2, y2);
    EdgeWalker upper(x2, y2, x3, y3);
    for (int y = y1; y <= y3; ++y) {
        int lo, hi, a, b;
        long_edge.row(lo, hi);
        if (y <= y2) {
            lower.row(a, b);
            if (a < lo) lo = a;
            if (b > hi) hi = b;
        }
        if (y >= y2) {
            upper.row(a, b);
            if (a < lo) lo = a;
            if (b > hi) hi = b;
        }
        if (y < g.bottom || y > g.top) continue;
        if (lo < g.left) lo = g.left;
        if (hi > g.right) hi = g.right;
        if (lo > hi) continue;
        put_span(s, y, lo, hi, pen);
    }
}

}  // namespace screen
