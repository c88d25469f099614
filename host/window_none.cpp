// The window host in a build without SDL2: there is none.
#include <cstdlib>

#include "host/window_host.hpp"

namespace host {

bool window_display_present(std::string& why) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!(x11 && *x11) && !(wayland && *wayland))
        why = "no display for the window (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    else
        why = "no window display in this build";
    return false;
}

std::unique_ptr<platform::HostLink> make_window_host(const char*) {
    return nullptr;
}

void close_window_host(platform::HostLink&) {}

}  // namespace host
