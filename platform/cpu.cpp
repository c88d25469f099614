// The processor glue: libx86emu's memory, port and interrupt callbacks, the
// BIOS and DOS services machine code reaches by INT, and the slice loop of a
// call. Owns the one emulator object and the state of the call in progress.
#include "platform/cpu.hpp"

#include <x86emu.h>

#include <chrono>
#include <exception>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/bios_video.hpp"
#include "platform/clock.hpp"
#include "platform/dos_files.hpp"
#include "platform/host_link.hpp"
#include "platform/interrupts.hpp"
#include "platform/keyboard.hpp"
#include "platform/port_bus.hpp"

namespace platform::cpu {
namespace {

// The return address of every call: a HLT in the ROM segment, below the
// native handlers' IRETs.
constexpr SegOff kReturnPoint{0xF000, 0xFF00};
constexpr uint8_t kHlt = 0xF4;
constexpr uint16_t kFlagCarry = 0x0001, kFlagZero = 0x0040, kFlagTrap = 0x0100,
                   kFlagInterrupt = 0x0200;

// Code never runs in the vector table, nor from the adapters' memory up to
// the end of the address space, except at the ROM's entries of our own.
constexpr uint32_t kVectorTableEnd = 0x400;
constexpr uint32_t kNoCodeFrom = 0xA0000;
constexpr uint32_t kRomEntriesFrom = 0xFE000;

x86emu_t* g_emu = nullptr;
Hooks g_hooks;
uint16_t g_stack_segment = 0, g_stack_top = 0;
uint64_t g_limit = 0;

// The call in progress.
bool g_running = false;
bool g_stopped = false;         // a callback ended the call
Outcome g_stop_outcome = Outcome::kReturned;
std::exception_ptr g_thrown;    // what a hook threw inside a callback
std::vector<uint8_t> g_deferred;  // interrupts raised while code runs

// The ROM entries that stand for our services.
void service_entry_10() {}
void service_entry_16() {}
void service_entry_1a() {}
void service_entry_21() {}
void divide_overflow_entry() {}
void terminate_entry() {}

void stop(Outcome outcome) {
    if (!g_stopped) {
        g_stopped = true;
        g_stop_outcome = outcome;
    }
    x86emu_stop(g_emu);
}

// ---- registers

x86emu_regs_t& regs() { return g_emu->x86; }
uint8_t ah() { return regs().R_AH; }
uint8_t al() { return regs().R_AL; }
void set_carry(bool on) {
    if (on) regs().R_FLG |= kFlagCarry;
    else regs().R_FLG &= ~uint32_t(kFlagCarry);
}
void set_zero(bool on) {
    if (on) regs().R_FLG |= kFlagZero;
    else regs().R_FLG &= ~uint32_t(kFlagZero);
}
Linear at(uint16_t segment, uint16_t offset) { return SegOff{segment, offset}.linear(); }

void push16(uint16_t v) {
    regs().R_SP = uint16_t(regs().R_SP - 2);
    wr16(at(regs().R_SS, regs().R_SP), v);
}

// ---- memory and ports

unsigned on_memio(x86emu_t*, u32 addr, u32* val, unsigned type) {
    const unsigned size = type & 0xFF, kind = type & ~0xFFu;
    const int n = size == X86EMU_MEMIO_16 ? 2 : size == X86EMU_MEMIO_32 ? 4 : 1;
    try {
        if (kind == X86EMU_MEMIO_I) {
            const uint16_t port = uint16_t(addr);
            *val = n == 1 ? ports::in8(port)
                 : n == 2 ? ports::in16(port)
                          : uint32_t(ports::in16(port)) | uint32_t(ports::in16(uint16_t(port + 2))) << 16;
            return 0;
        }
        if (kind == X86EMU_MEMIO_O) {
            const uint16_t port = uint16_t(addr);
            if (n == 1) ports::out8(port, uint8_t(*val));
            else ports::out16(port, uint16_t(*val));
            if (n == 4) ports::out16(uint16_t(port + 2), uint16_t(*val >> 16));
            return 0;
        }
    } catch (...) {
        if (!g_thrown) g_thrown = std::current_exception();
        stop(Outcome::kReturned);
        *val = 0xFFFFFFFFu;
        return 0;
    }
    const uint32_t linear = addr & kLinearMask;
    if (kind == X86EMU_MEMIO_X &&
        (linear < kVectorTableEnd || (linear >= kNoCodeFrom && linear < kRomEntriesFrom))) {
        stop(Outcome::kNowhere);
        *val = kHlt;
        return 0;
    }
    if (kind == X86EMU_MEMIO_W) {
        for (int i = 0; i < n; ++i) wr8(Linear{linear + uint32_t(i)}, uint8_t(*val >> (8 * i)));
    } else {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= uint32_t(rd8(Linear{linear + uint32_t(i)})) << (8 * i);
        *val = v;
    }
    return 0;
}

// ---- the services

int next_key(bool wait) { return g_hooks.read_key ? g_hooks.read_key(wait) : -1; }

// INT 10h: the BIOS video functions of the text screen.
void video_service() {
    auto& r = regs();
    switch (ah()) {
        case 0x00: bios::set_mode(al() & 0x7F); break;
        case 0x02: bios::set_cursor_pos(r.R_DH, r.R_DL); break;
        case 0x03:
            r.R_DH = bios::cursor_row();
            r.R_DL = bios::cursor_column();
            r.R_CX = 0x0607;
            break;
        case 0x06: bios::scroll_up(al(), r.R_BH, r.R_CH, r.R_CL, r.R_DH, r.R_DL); break;
        case 0x07: bios::scroll_down(al(), r.R_BH, r.R_CH, r.R_CL, r.R_DH, r.R_DL); break;
        case 0x08: r.R_AX = bios::read_char_attr(); break;
        case 0x09: bios::write_char_attr(al(), r.R_BL, r.R_CX); break;
        case 0x0A: bios::write_char(al(), r.R_CX); break;
        case 0x0E: bios::teletype(al()); break;
        case 0x0F:
            r.R_AL = bios::video_mode();
            r.R_AH = bios::geometry().columns;
            r.R_BH = 0;
            break;
        default: break;  // cursor shape, pages, palettes: nothing to do here
    }
}

// A key as INT 16h gives it: the scan code of an extended key in AH.
uint16_t bios_key(int k) {
    if (k != 0) return uint16_t(k & 0xFF);
    const int scan = next_key(false);
    return uint16_t((scan < 0 ? 0 : scan) << 8);
}

// INT 16h: read, look at and the shift state.
void keyboard_service() {
    auto& r = regs();
    switch (ah()) {
        case 0x00:
        case 0x10: r.R_AX = bios_key(next_key(true)); break;
        case 0x01:
        case 0x11: {
            const int k = g_hooks.peek_key ? g_hooks.peek_key() : -1;
            set_zero(k < 0);
            if (k >= 0) r.R_AX = uint16_t(k & 0xFF);
            break;
        }
        case 0x02:
        case 0x12: r.R_AL = keyboard::shift_flags(); break;
        default: break;
    }
}

uint8_t bcd(int v) { return uint8_t((v / 10) << 4 | (v % 10)); }

// INT 1Ah: the tick count and the clock in BCD.
void clock_service() {
    auto& r = regs();
    switch (ah()) {
        case 0x00: {
            const uint32_t ticks = clock::tick_count();
            r.R_CX = uint16_t(ticks >> 16);
            r.R_DX = uint16_t(ticks);
            r.R_AL = 0;
            break;
        }
        case 0x02: {
            const clock::Time t = clock::get_time();
            r.R_CH = bcd(t.hours);
            r.R_CL = bcd(t.minutes);
            r.R_DH = bcd(t.seconds);
            r.R_DL = 0;
            set_carry(false);
            break;
        }
        case 0x04: {
            const clock::Date d = clock::get_date();
            r.R_CH = bcd(d.year / 100);
            r.R_CL = bcd(d.year % 100);
            r.R_DH = bcd(d.month);
            r.R_DL = bcd(d.day);
            set_carry(false);
            break;
        }
        default: break;
    }
}

// A DOS name (ASCIIZ) at DS:DX, at most 127 characters.
std::string name_at(uint16_t segment, uint16_t offset) {
    std::string name;
    for (uint16_t i = 0; i < 127; ++i) {
        const uint8_t c = rd8(at(segment, uint16_t(offset + i)));
        if (c == 0) break;
        name += char(c);
    }
    return name;
}

void dos_result(const dos::Result& result) {
    set_carry(!result.ok());
    regs().R_AX = result.ok() ? uint16_t(result.value) : result.error;
}

// INT 21h: console, vectors, clock, files, version, end of program.
void dos_service() {
    auto& r = regs();
    switch (ah()) {
        case 0x00:
        case 0x4C: stop(Outcome::kTerminated); break;
        case 0x01:
            r.R_AL = uint8_t(next_key(true));
            bios::teletype(r.R_AL);
            break;
        case 0x02: bios::teletype(r.R_DL); break;
        case 0x06:
            if (r.R_DL == 0xFF) {
                const int k = next_key(false);
                set_zero(k < 0);
                r.R_AL = k < 0 ? 0 : uint8_t(k);
            } else {
                bios::teletype(r.R_DL);
            }
            break;
        case 0x07:
        case 0x08: r.R_AL = uint8_t(next_key(true)); break;
        case 0x09:
            for (uint16_t i = 0; i < 0xFFFF; ++i) {
                const uint8_t c = rd8(at(r.R_DS, uint16_t(r.R_DX + i)));
                if (c == '$') break;
                bios::teletype(c);
            }
            break;
        case 0x0B: r.R_AL = (g_hooks.peek_key && g_hooks.peek_key() >= 0) ? 0xFF : 0; break;
        case 0x25: interrupts::set_vector(al(), SegOff{r.R_DS, r.R_DX}); break;
        case 0x35: {
            const SegOff v = interrupts::vector(al());
            x86emu_set_seg_register(g_emu, r.R_ES_SEL, v.segment);
            r.R_BX = v.offset;
            break;
        }
        case 0x2A: {
            const clock::Date d = clock::get_date();
            r.R_CX = d.year;
            r.R_DH = d.month;
            r.R_DL = d.day;
            r.R_AL = d.weekday;
            break;
        }
        case 0x2B: r.R_AL = clock::set_date(r.R_CX, r.R_DH, r.R_DL) ? 0 : 0xFF; break;
        case 0x2C: {
            const clock::Time t = clock::get_time();
            r.R_CH = t.hours;
            r.R_CL = t.minutes;
            r.R_DH = t.seconds;
            r.R_DL = t.hundredths;
            break;
        }
        case 0x2D:
            r.R_AL = clock::set_time(clock::Time{r.R_CH, r.R_CL, r.R_DH, r.R_DL}) ? 0 : 0xFF;
            break;
        case 0x30: r.R_AX = 0x1E03; r.R_BX = 0; r.R_CX = 0; break;  // 3.30
        case 0x3C: dos_result(dos::create(name_at(r.R_DS, r.R_DX).c_str())); break;
        case 0x3D: dos_result(dos::open(name_at(r.R_DS, r.R_DX).c_str(), al() & 3)); break;
        case 0x3E: dos_result(dos::close(r.R_BX)); break;
        case 0x3F: {
            std::vector<uint8_t> buffer(r.R_CX);
            const dos::Result result = dos::read(r.R_BX, buffer.data(), r.R_CX);
            if (result.ok())
                for (uint32_t i = 0; i < result.value; ++i)
                    wr8(at(r.R_DS, uint16_t(r.R_DX + i)), buffer[i]);
            dos_result(result);
            break;
        }
        case 0x40: {
            std::vector<uint8_t> buffer(r.R_CX);
            for (uint32_t i = 0; i < buffer.size(); ++i)
                buffer[i] = rd8(at(r.R_DS, uint16_t(r.R_DX + i)));
            dos_result(dos::write(r.R_BX, buffer.data(), r.R_CX));
            break;
        }
        case 0x42: {
            const dos::Result result =
                dos::seek(r.R_BX, int32_t(uint32_t(r.R_CX) << 16 | r.R_DX), al());
            dos_result(result);
            if (result.ok()) r.R_DX = uint16_t(result.value >> 16);
            break;
        }
        default:
            set_carry(true);
            r.R_AX = 1;  // invalid function
            break;
    }
}

// ---- interrupts

int on_interrupt(x86emu_t*, u8 n, unsigned type) {
    if ((type & 0xFF) == INTR_TYPE_FAULT) {
        stop(Outcome::kInvalidOpcode);
        return 1;
    }
    try {
        const interrupts::Handler native = interrupts::native_at(interrupts::vector(n));
        if (!native) return 0;  // machine code: the processor follows the vector
        if (native == service_entry_10) video_service();
        else if (native == service_entry_16) keyboard_service();
        else if (native == service_entry_1a) clock_service();
        else if (native == service_entry_21) dos_service();
        else if (native == divide_overflow_entry) stop(Outcome::kDivideOverflow);
        else if (native == terminate_entry) stop(Outcome::kTerminated);
        else native();
    } catch (...) {
        if (!g_thrown) g_thrown = std::current_exception();
        stop(Outcome::kReturned);
    }
    return 1;
}

// Enters the interrupt handler at vector n inside the running code, as the
// processor does for a hardware interrupt.
void enter_interrupt(uint8_t n) {
    auto& r = regs();
    const SegOff v = interrupts::vector(n);
    push16(uint16_t(r.R_FLG));
    push16(r.R_CS);
    push16(r.R_IP);
    r.R_FLG &= ~uint32_t(kFlagInterrupt | kFlagTrap);
    x86emu_set_seg_register(g_emu, r.R_CS_SEL, v.segment);
    r.R_EIP = v.offset;
}

// The interrupt controller delivers an interrupt whose vector points at
// machine code: inside running code it waits for the next slice; at any other
// safe point it is run at once, on a frame that returns to the return point.
Outcome run(uint64_t limit);

void foreign_runner(uint8_t n) {
    if (g_running) {
        g_deferred.push_back(n);
        return;
    }
    if (!g_emu) return;
    x86emu_reset(g_emu);
    auto& r = regs();
    x86emu_set_seg_register(g_emu, r.R_SS_SEL, g_stack_segment);
    r.R_ESP = g_stack_top;
    r.R_FLG = 0x0002;
    x86emu_set_seg_register(g_emu, r.R_CS_SEL, kReturnPoint.segment);
    r.R_EIP = kReturnPoint.offset;
    enter_interrupt(n);
    const Outcome outcome = run(g_limit);
    if (outcome != Outcome::kReturned && g_hooks.failed) g_hooks.failed(outcome);
}

// Runs until the code reaches the return point; the outcome.
Outcome run(uint64_t limit) {
    struct Running {
        Running() {
            g_running = true;
            g_stopped = false;
            g_thrown = nullptr;
            g_deferred.clear();
        }
        ~Running() { g_running = false; }
    } running;
    wr8(kReturnPoint.linear(), kHlt);
    uint64_t done = 0;
    for (;;) {
        const uint64_t start = regs().R_TSC;
        g_emu->max_instr = start + kSliceInstructions;
        x86emu_run(g_emu, X86EMU_RUN_MAX_INSTR);
        done += regs().R_TSC - start;
        if (g_thrown) std::rethrow_exception(std::exchange(g_thrown, nullptr));
        if (g_stopped) return g_stop_outcome;
        auto& r = regs();
        if (g_emu->x86.mode & _MODE_HALTED) {
            g_emu->x86.mode &= ~uint32_t(_MODE_HALTED);
            if (r.R_CS == kReturnPoint.segment && r.R_IP == kReturnPoint.offset + 1)
                return Outcome::kReturned;
            if (!(r.R_FLG & kFlagInterrupt)) return Outcome::kHalted;
            // Waiting for an interrupt: the host idles a moment, and the wait
            // counts as a slice.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            done += kSliceInstructions;
        }
        if (limit && done >= limit) return Outcome::kLimit;
        if (r.R_FLG & kFlagInterrupt) interrupts::service();
        if (!g_deferred.empty() && (r.R_FLG & kFlagInterrupt)) {
            enter_interrupt(g_deferred.front());
            g_deferred.erase(g_deferred.begin());
        }
        if (g_hooks.between_slices) g_hooks.between_slices();
    }
}

}  // namespace

void set_hooks(const Hooks& hooks) { g_hooks = hooks; }

void set_stack(uint16_t segment, uint16_t top) {
    g_stack_segment = segment;
    g_stack_top = top;
}

void set_instruction_limit(uint64_t instructions) { g_limit = instructions; }

bool running() { return g_running; }

Outcome far_call(SegOff entry, const Registers& in) {
    if (g_running) {
        // A routine's service called back into BASIC, which called again:
        // the processor is busy.
        if (g_hooks.failed) g_hooks.failed(Outcome::kInvalidOpcode);
        return Outcome::kInvalidOpcode;
    }
    x86emu_reset(g_emu);
    auto& r = regs();
    r.R_EAX = in.ax;
    r.R_EBX = in.bx;
    r.R_ECX = in.cx;
    r.R_EDX = in.dx;
    r.R_ESI = in.si;
    r.R_EDI = in.di;
    r.R_EBP = in.bp;
    x86emu_set_seg_register(g_emu, r.R_DS_SEL, in.ds);
    x86emu_set_seg_register(g_emu, r.R_ES_SEL, in.es);
    x86emu_set_seg_register(g_emu, r.R_SS_SEL, g_stack_segment);
    r.R_ESP = g_stack_top;
    r.R_FLG = 0x0002 | kFlagInterrupt;
    push16(kReturnPoint.segment);
    push16(kReturnPoint.offset);
    x86emu_set_seg_register(g_emu, r.R_CS_SEL, entry.segment);
    r.R_EIP = entry.offset;
    const Outcome outcome = run(g_limit);
    host().screen_changed();
    if (outcome != Outcome::kReturned && g_hooks.failed) g_hooks.failed(outcome);
    return outcome;
}

void reset() {
    if (!g_emu) {
        g_emu = x86emu_new(X86EMU_PERM_RWX, X86EMU_PERM_RW);
        x86emu_set_memio_handler(g_emu, on_memio);
        x86emu_set_intr_handler(g_emu, on_interrupt);
    }
    g_running = false;
    g_stopped = false;
    g_thrown = nullptr;
    g_deferred.clear();
    interrupts::set_vector(0x00, interrupts::native_address(divide_overflow_entry));
    interrupts::set_vector(0x10, interrupts::native_address(service_entry_10));
    interrupts::set_vector(0x16, interrupts::native_address(service_entry_16));
    interrupts::set_vector(0x1A, interrupts::native_address(service_entry_1a));
    interrupts::set_vector(0x20, interrupts::native_address(terminate_entry));
    interrupts::set_vector(0x21, interrupts::native_address(service_entry_21));
    interrupts::set_foreign_runner(foreign_runner);
}

}  // namespace platform::cpu
