// Fuzz target: the VDU entry and the print entry on arbitrary byte streams.
#include "core/errors.hpp"
#include "core/immediate.hpp"
#include "fuzz/fuzz_host.hpp"
#include "screen/vdu.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::FuzzHost host({});
    fuzz::reset_once(host);
    screen::reset();
    for (size_t i = 0; i < size; ++i) {
        try {
            if (i % 2)
                screen::vdu_write(data[i]);
            else
                screen::print_char(data[i]);
        } catch (const core::BasicError&) {
        } catch (const platform::ExitRequest&) {
        }
    }
    return 0;
}
