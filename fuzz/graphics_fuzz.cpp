// Fuzz target: drawing in every screen mode. The input is a stream of
// commands: a mode byte, then records of an operation byte and its
// arguments (PLOT, GCOL, POINT(, CLG, a VDU byte, MODE), so that random
// coordinates, colours, plot codes, windows and origins meet every mode,
// both editions included. Video memory may change; nothing else may be
// written outside the emulated memory (the sanitizers watch the host side).
#include "core/errors.hpp"
#include "core/immediate.hpp"
#include "editions/edition.hpp"
#include "fuzz/fuzz_host.hpp"
#include "screen/graphics.hpp"
#include "screen/modes.hpp"
#include "screen/vdu.hpp"

namespace {

int16_t word(const uint8_t* p) { return int16_t(p[0] | p[1] << 8); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::FuzzHost host({});
    fuzz::reset_once(host);
    if (size < 2) return 0;
    editions::select(data[0] & 0x80 ? editions::kEarly : editions::kInterpreter);
    screen::reset();
    screen::select_mode(3);  // the edition may have changed: a fresh mode record
    screen::select_mode(uint8_t(data[0] & 0x7F) % 20);
    for (size_t i = 1; i + 6 <= size; i += 6) {
        const uint8_t* p = data + i;
        try {
            switch (p[0] % 7) {
                case 0: screen::plot(p[1], word(p + 2), word(p + 4)); break;
                case 1: screen::graphics_colour(p[1], p[2]); break;
                case 2: screen::point(word(p + 2), word(p + 4)); break;
                case 3: screen::clear_graphics(); break;
                case 4: screen::select_mode(p[1]); break;
                default:
                    // VDU bytes, but neither the printer nor paged mode's waits.
                    for (int k = 1; k < 6; ++k)
                        if (p[k] != 1 && p[k] != 2 && p[k] != 14) screen::vdu_write(p[k]);
                    break;
            }
        } catch (const core::BasicError&) {
        } catch (const platform::ExitRequest&) {
        }
    }
    screen::cancel_pending();
    editions::select(editions::kInterpreter);
    return 0;
}
