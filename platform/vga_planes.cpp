// The planar video memory.
#include "platform/vga_planes.hpp"

namespace platform::vga {

uint8_t g_planes[kPlanes][kPlaneSize];

}  // namespace platform::vga
