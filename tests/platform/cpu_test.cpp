// The processor glue: how a call ends for each kind of routine, memory that
// wraps at 1 MiB instead of reaching past it, and interrupts raised by
// devices reaching machine-code handlers inside a call and at a safe point.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/cpu.hpp"
#include "platform/interrupts.hpp"
#include "platform/memory.hpp"
#include "platform/port_bus.hpp"

namespace {

namespace cpu = platform::cpu;
namespace interrupts = platform::interrupts;
using platform::SegOff;
using Outcome = cpu::Outcome;

// Linear address 0x30100. The handler and its counter lie in the same segment, so the test code
// can reach them through CS whatever DS holds.
constexpr SegOff kCode{0x3000, 0x0100};

// The processor, memory, ports and interrupts are state shared by the whole process, so every test
// starts by setting them up anew.
class Cpu : public ::testing::Test {
protected:
    void SetUp() override {
        platform::reset_memory();
        platform::ports::reset();
        interrupts::reset();
        // Empty hooks drop those of an earlier test, such as the one that throws.
        cpu::set_hooks(cpu::Hooks{});
        // The stack's segment covers 0x1B000 to 0x2AFFF, so even a stack pointer that wraps right
        // round it cannot overwrite the code at 0x30100.
        cpu::set_stack(0x1B00, 0x1000);
        // Ends the endless loops below, yet leaves room for the loops of 65535 rounds in the
        // interrupt tests.
        cpu::set_instruction_limit(200000);
        cpu::reset();
    }
    // Keeps this limit from carrying over into tests outside the fixture.
    void TearDown() override { cpu::set_instruction_limit(0); }

    // The offset wraps within its segment as it does on the processor, and each byte's linear
    // address is worked out afresh.
    static void poke(SegOff at, const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i)
            platform::wr8(SegOff{at.segment, uint16_t(at.offset + i)}.linear(), bytes[i]);
    }
    static uint8_t peek(SegOff at) { return platform::rd8(at.linear()); }
};

struct Ending {
    const char* what;
    std::vector<uint8_t> code;
    Outcome outcome;
};

// The jumps are relative to the next instruction: EB FE goes back 2 bytes, to itself, and EB FD
// after the one-byte push goes back 3, to the push, so SP falls by 2 each round until the limit.
// 31 C9 F7 F1 clears CX and divides by it. HLT after CLI is a halt nothing can end, while after
// STI an interrupt could still come, so that row ends at the limit instead.
TEST_F(Cpu, EachKindOfRoutineEndsAsItShould) {
    const Ending endings[] = {
        {"far return", {0xCB}, Outcome::kReturned},
        {"work, then far return", {0xB8, 0x34, 0x12, 0x40, 0xCB}, Outcome::kReturned},
        {"an instruction the processor does not have", {0x0F, 0xFF}, Outcome::kInvalidOpcode},
        {"no floating-point unit", {0xD9, 0xE8, 0xCB}, Outcome::kInvalidOpcode},
        {"CLI; HLT", {0xFA, 0xF4}, Outcome::kHalted},
        {"a far jump to 0000:0000", {0xEA, 0, 0, 0, 0}, Outcome::kNowhere},
        {"an interrupt whose vector is unset", {0xCD, 0x05}, Outcome::kNowhere},
        {"a jump into the adapters' memory", {0xEA, 0, 0, 0x00, 0xC0}, Outcome::kNowhere},
        {"a division by zero", {0x31, 0xC9, 0xF7, 0xF1, 0xCB}, Outcome::kDivideOverflow},
        {"DOS end of program", {0xB4, 0x4C, 0xCD, 0x21}, Outcome::kTerminated},
        {"INT 20h", {0xCD, 0x20}, Outcome::kTerminated},
        {"a loop for ever", {0xEB, 0xFE}, Outcome::kLimit},
        {"STI; HLT with nothing to wake it", {0xFB, 0xF4, 0xEB, 0xFC}, Outcome::kLimit},
        {"the stack run off the end of its segment", {0x50, 0xEB, 0xFD}, Outcome::kLimit},
    };
    for (const Ending& e : endings) {
        // All rows share one test, so the fixture's own setup runs again to clear what the row
        // before left in memory and in the processor.
        SetUp();
        poke(kCode, e.code);
        EXPECT_EQ(int(cpu::far_call(kCode, cpu::Registers{})), int(e.outcome)) << e.what;
        // However a routine ends, the processor must not count as running afterwards.
        EXPECT_FALSE(cpu::running()) << e.what;
    }
}

TEST_F(Cpu, MemoryWrapsAtOneMebibyteAndNeverReachesPastIt) {
    // mov ax,FFFFh; mov ds,ax; mov byte [0020h],77h; mov word [000Fh],4142h (FFFF:000F = 0x10FFFF
    // wraps to 0xFFFF, its high byte to 0); retf
    poke(kCode, {0xB8, 0xFF, 0xFF, 0x8E, 0xD8, 0xC6, 0x06, 0x20, 0x00, 0x77, 0xC7, 0x06, 0x0F,
                 0x00, 0x42, 0x41, 0xCB});
    // Marks the 64 KiB that follow the emulated memory in the same array. No segment and offset
    // reach further than 0x10FFEF, so a store that failed to wrap would land here and change a
    // mark.
    std::memset(platform::g_ram + platform::kMemorySize, 0xEE, 0x10000);
    ASSERT_EQ(int(cpu::far_call(kCode, cpu::Registers{})), int(Outcome::kReturned));
    // FFFF:0020 is 0xFFFF0 + 0x20 = 0x100010, which wraps to 0x10.
    EXPECT_EQ(peek(SegOff{0, 0x10}), 0x77);
    // FFFF:000F is linear 0xFFFFF, the last byte of memory. It takes the word's low byte, 42, and
    // the high byte, 41, goes on to address 0.
    EXPECT_EQ(peek(SegOff{0xF000, 0xFFFF}), 0x42);
    EXPECT_EQ(peek(SegOff{0, 0}), 0x41);
    for (uint32_t i = 0; i < 0x10000; ++i)
        ASSERT_EQ(platform::g_ram[platform::kMemorySize + i], 0xEE) << "slack byte " << i;
}

// The routine stores through CS because DS is itself one of the values under test. The nine values
// all differ, so two registers exchanged would show.
TEST_F(Cpu, RegistersArriveAsGiven) {
    // Stores AX BX CX DX SI DI BP DS ES at CS:0040; retf.
    poke(kCode, {0x2E, 0xA3, 0x40, 0x00, 0x2E, 0x89, 0x1E, 0x42, 0x00, 0x2E, 0x89, 0x0E, 0x44, 0x00,
                 0x2E, 0x89, 0x16, 0x46, 0x00, 0x2E, 0x89, 0x36, 0x48, 0x00, 0x2E, 0x89, 0x3E, 0x4A,
                 0x00, 0x2E, 0x89, 0x2E, 0x4C, 0x00, 0x2E, 0x8C, 0x1E, 0x4E, 0x00, 0x2E, 0x8C, 0x06,
                 0x50, 0x00, 0xCB});
    // In the order in which the routine stores them: AX, BX, CX, DX, SI, DI, BP, DS, ES. The stack
    // is not among them; it comes from set_stack().
    cpu::Registers r{1, 2, 3, 4, 5, 6, 7, 0x1234, 0x5678};
    ASSERT_EQ(int(cpu::far_call(kCode, r)), int(Outcome::kReturned));
    const uint16_t expected[] = {1, 2, 3, 4, 5, 6, 7, 0x1234, 0x5678};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(platform::rd16(SegOff{kCode.segment, uint16_t(0x40 + 2 * i)}.linear()), expected[i])
            << "register " << i;
}

// The handler at CS:0180: inc byte cs:[01F0h]; mov al,20h; out 20h,al; iret.
const std::vector<uint8_t> kCountingHandler = {0x2E, 0xFE, 0x06, 0xF0, 0x01, 0xB0,
                                               0x20, 0xE6, 0x20, 0xCF};
constexpr SegOff kHandler{kCode.segment, 0x0180};
// The handler's code holds this offset as its bytes F0 01, so the two must change together.
constexpr SegOff kCounter{kCode.segment, 0x01F0};

// The request is raised before the call and waits until the code's STI lets it in. The handler
// changes AL without restoring it, which does no harm here as the loop counts in CX.
TEST_F(Cpu, AnInterruptRaisedDuringACallEntersItsHandlerOnce) {
    poke(kHandler, kCountingHandler);
    // IRQ 4 arrives at vector 8 + 4 = 0Ch.
    interrupts::set_vector(0x0C, kHandler);
    // A set bit in the mask blocks its line; clearing 0x10 opens bit 4, that of IRQ 4.
    interrupts::set_mask(uint8_t(interrupts::mask() & ~0x10));
    interrupts::raise_irq(4);
    // sti; mov cx,FFFFh; loop $; retf -- longer than a slice.
    poke(kCode, {0xFB, 0xB9, 0xFF, 0xFF, 0xE2, 0xFE, 0xCB});
    ASSERT_EQ(int(cpu::far_call(kCode, cpu::Registers{})), int(Outcome::kReturned));
    EXPECT_EQ(peek(kCounter), 1);
}

// Differs from the test before in one instruction, CLI for STI, so the count of 0 is due to the
// interrupt flag and not to the mask or the vector.
TEST_F(Cpu, CodeWithInterruptsDisabledKeepsThemWaiting) {
    poke(kHandler, kCountingHandler);
    interrupts::set_vector(0x0C, kHandler);
    interrupts::set_mask(uint8_t(interrupts::mask() & ~0x10));
    interrupts::raise_irq(4);
    // cli; mov cx,FFFFh; loop $; retf
    poke(kCode, {0xFA, 0xB9, 0xFF, 0xFF, 0xE2, 0xFE, 0xCB});
    ASSERT_EQ(int(cpu::far_call(kCode, cpu::Registers{})), int(Outcome::kReturned));
    EXPECT_EQ(peek(kCounter), 0);
}

// No routine is being called here: service() itself must run the handler up to its IRET.
TEST_F(Cpu, AnInterruptAtASafePointRunsItsMachineCodeHandler) {
    poke(kHandler, kCountingHandler);
    interrupts::set_vector(0x0C, kHandler);
    interrupts::set_mask(uint8_t(interrupts::mask() & ~0x10));
    interrupts::raise_irq(4);
    interrupts::service();
    EXPECT_EQ(peek(kCounter), 1);
    interrupts::service();  // delivered once: the handler's end of interrupt let it go
    EXPECT_EQ(peek(kCounter), 1);
    // A second request gets through only because the handler sent 20h to port 20h; without that
    // the controller would still hold IRQ 4 in service.
    interrupts::raise_irq(4);
    interrupts::service();
    EXPECT_EQ(peek(kCounter), 2);
}

TEST_F(Cpu, AFailureIsReportedThroughTheHook) {
    // Static so that the hook can reach it without capturing, and set apart from its declaration
    // so that a repeated run starts afresh.
    static Outcome reported;
    reported = Outcome::kReturned;
    cpu::Hooks hooks;
    hooks.failed = [](Outcome o) { reported = o; };
    cpu::set_hooks(hooks);
    poke(kCode, {0xFA, 0xF4});
    cpu::far_call(kCode, cpu::Registers{});
    EXPECT_EQ(int(reported), int(Outcome::kHalted));
}

// INT 16h with AH = 0 asks for a key, so the hook's exception starts inside the emulated routine
// and must pass through far_call() to the caller. The plain far return afterwards shows that the
// processor can be used again.
TEST_F(Cpu, AThrowFromAServiceLeavesTheCallCleanly) {
    struct Thrown {};
    cpu::Hooks hooks;
    hooks.read_key = [](bool) -> int { throw Thrown{}; };
    cpu::set_hooks(hooks);
    // mov ah,0; int 16h; retf
    poke(kCode, {0xB4, 0x00, 0xCD, 0x16, 0xCB});
    EXPECT_THROW(cpu::far_call(kCode, cpu::Registers{}), Thrown);
    EXPECT_FALSE(cpu::running());
    poke(kCode, {0xCB});
    EXPECT_EQ(int(cpu::far_call(kCode, cpu::Registers{})), int(Outcome::kReturned));
}

}  // namespace
