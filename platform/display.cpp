// The display picture: a plain black frame of the text screen's size until
// the adapters draw their own.
#include "platform/display.hpp"

#include <cstddef>

namespace platform::display {

void render(Frame& frame, bool) {
    frame.width = 640;
    frame.height = 400;
    frame.pixels.assign(std::size_t(frame.width) * frame.height, 0);
}

uint64_t generation() { return 0; }

}  // namespace platform::display
