// Fuzz target: random bytes run as machine code, after random port writes
// and reads. The input's first byte gives the number of port operations
// (low 4 bits), each three bytes (port low, port high, value; bit 0 of the
// value's port high byte chooses a read); the rest is the routine, poked at
// 9000:0000 and entered by CALL, then by USR.
//
// No sanitizer report, no hang (every call has an instruction limit), and
// the interpreter back at the prompt after the call every time, unless the
// routine itself sat waiting for keys when the input ran out.
#include <cstdio>
#include <string>
#include <vector>

#include "core/immediate.hpp"
#include "fuzz/fuzz_host.hpp"
#include "platform/cpu.hpp"

namespace {

class MachineCodeHost final : public platform::HostLink {
public:
    MachineCodeHost(std::string keys, size_t call_ends) : keys_(std::move(keys)), call_ends_(call_ends) {}

    void pump_keys(bool waiting) override {
        if (!waiting || !platform::keyboard::buffer_empty()) return;
        if (platform::cpu::running()) {
            waited_in_routine = true;
        } else if (next_ >= call_ends_) {
            back_at_prompt = true;
        }
        if (next_ >= keys_.size()) throw platform::ExitRequest{0};
        platform::keyboard::press(uint8_t(keys_[next_++]));
    }
    bool waited_in_routine = false;
    bool back_at_prompt = false;

private:
    std::string keys_;
    size_t next_ = 0;
    size_t call_ends_;
};

void hex(std::string& s, uint32_t v, int digits) {
    char text[12];
    std::snprintf(text, sizeof text, "%0*X", digits, unsigned(v));
    s += text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_private_directory();
    platform::cpu::set_instruction_limit(100000);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string keys;
    size_t at = 1;
    const int operations = data[0] & 0x0F;
    for (int k = 0; k < operations && at + 3 <= size; ++k, at += 3) {
        const uint16_t port = uint16_t(data[at] | data[at + 1] << 8);
        keys += "P%=-&";
        hex(keys, port, 4);
        if (data[at + 1] & 1) {
            keys += ":V%=BGET#P%\r";
        } else {
            keys += ":BPUT#P%,";
            keys += std::to_string(data[at + 2]);
            keys += "\r";
        }
    }
    // The routine, four bytes an assignment, a few assignments a line.
    const size_t code = size - at < 1024 ? size - at : 1024;
    for (size_t i = 0; i < code; i += 4) {
        uint32_t word = 0;
        for (size_t j = 0; j < 4 && i + j < code; ++j) word |= uint32_t(data[at + i + j]) << (8 * j);
        keys += "!&9000";
        hex(keys, uint32_t(i), 4);
        keys += "=&";
        hex(keys, word, 8);
        keys += (i / 4) % 8 == 7 ? "\r" : ":";
    }
    keys += "REM\rCALL &90000000\r";
    const size_t call_ends = keys.size();
    keys += "PRINT USR &90000000\r";
    MachineCodeHost host(keys, call_ends);
    fuzz::run_interpreter(host, 0);
    if (platform::cpu::running()) __builtin_trap();
    if (!host.back_at_prompt && !host.waited_in_routine) __builtin_trap();
    return 0;
}
