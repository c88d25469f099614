// Fuzz target: the screen modes and the display adapters. The bytes are a
// script of MODE numbers, VDU streams (19, 20, 22, 23 and the rest), pokes
// and peeks anywhere in the video window, writes to the adapters' ports,
// BIOS text, pixels and scrolls, and pictures of the display, on either
// adapter (the first byte's bit 0).
#include "core/errors.hpp"
#include "core/immediate.hpp"
#include "fuzz/fuzz_host.hpp"
#include "platform/bios_video.hpp"
#include "platform/display.hpp"
#include "platform/memory.hpp"
#include "platform/port_bus.hpp"
#include "platform/video_bus.hpp"
#include "screen/modes.hpp"
#include "screen/vdu.hpp"

// Runs the input as a script against one long-lived host. The first byte picks the adapter, the
// interpreter and screen are reset, and then each operation byte's low three bits choose an action
// that draws its arguments from the same stream. An error or exit request abandons just the
// current operation, so the script goes on at the next unread byte with whatever display state was
// left.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::FuzzHost host({});
    static platform::display::Frame frame;
    if (size == 0) return 0;
    platform::set_host(&host);
    platform::video_bus::select_adapter(data[0] & 1 ? platform::video_bus::Adapter::kHercules
                                                    : platform::video_bus::Adapter::kVga);
    core::reset_interpreter_state();
    screen::reset();
    namespace bios = platform::bios;
    size_t i = 1;
    // Past the end this yields 0 without moving i, so an operation cut short still gets all its
    // arguments and the loop then stops.
    auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
    while (i < size) {
        try {
            const uint8_t op = next();
            switch (op & 7) {
                case 0: screen::select_mode(next()); break;
                case 1: {
                    // At most 31 bytes: a count byte of 0x25 sends 5.
                    const int n = next() & 31;
                    for (int k = 0; k < n; ++k) screen::vdu_write(next());
                    break;
                }
                case 2: {
                    // The operation byte's bit 7 supplies address bit 0. Two 0xFF bytes give
                    // 0xBFFFE, or 0xBFFFF with that bit set, the last byte of the 128 KB window.
                    const uint32_t at = 0xA0000 + ((uint32_t(next()) << 9 | uint32_t(next()) << 1 | (op >> 7)) & 0x1FFFF);
                    platform::wr8(platform::Linear{at}, next());
                    break;
                }
                case 3: {
                    const uint32_t at = 0xA0000 + ((uint32_t(next()) << 9 | uint32_t(next()) << 1) & 0x1FFFF);
                    (void)platform::rd8(platform::Linear{at});
                    break;
                }
                // Ports 0x3B0 to 0x3EF: a byte of 0x24 selects 0x3D4.
                case 4: platform::ports::out8(uint16_t(0x3B0 + (next() & 0x3F)), next()); break;
                case 5: {
                    const uint8_t what = next();
                    // The lowest set bit wins, so 0x06 writes a pixel; 0x00 and 0x80 both fall
                    // through to teletype.
                    if (what & 1) bios::set_mode(next());
                    else if (what & 2) bios::write_pixel(uint16_t(next() << 2), uint16_t(next() << 1), next());
                    else if (what & 4) (void)bios::read_pixel(uint16_t(next() << 2), uint16_t(next() << 1));
                    else if (what & 8) bios::scroll_up(next(), next(), next(), next(), next(), next());
                    else if (what & 16) bios::scroll_down(next(), next(), next(), next(), next(), next());
                    else if (what & 32) bios::set_background_palette(next(), next());
                    else if (what & 64) (void)bios::read_char_attr();
                    else bios::teletype(next());
                    break;
                }
                case 6: {
                    bios::set_cursor_pos(next(), next());
                    bios::write_char_attr(next(), next(), uint16_t(next()));
                    break;
                }
                // Reached only when the low bits are 7; bit 3 is the render flag, so 0x07 passes
                // false and 0x0F true.
                default: platform::display::render(frame, op & 8); break;
            }
        } catch (const core::BasicError&) {
        } catch (const platform::ExitRequest&) {
        }
    }
    return 0;
}
