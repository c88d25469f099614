// SOUND and INKEY('s time-out on the emulated timer, with the virtual clock:
// what reaches the speaker and when, to the timer clock. A note of duration d
// runs until the tick that finds the counter past its end tick, so one that
// starts just after a tick (as everything does on the virtual clock) lasts
// d + 1 tick periods.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "core/immediate.hpp"
#include "platform/host_link.hpp"
#include "platform/interrupts.hpp"
#include "platform/keyboard.hpp"
#include "platform/speaker.hpp"
#include "platform/timer.hpp"

namespace {

namespace timer = platform::timer;
constexpr uint64_t T = timer::kTickClocks;

struct Change {
    uint64_t at;
    bool sounding;
    uint32_t period;
    bool operator==(const Change&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Change& c) {
    return o << "{" << c.at << (c.at % T ? "" : " = " + std::to_string(c.at / T) + "T") << ", "
             << (c.sounding ? "on " : "off ") << c.period << "}";
}

class Recorder final : public platform::speaker::Sink {
public:
    void speaker_changed(uint64_t at, bool sounding, uint32_t period) override {
        // A note change switches off and on at once: the pair is the new note.
        if (!changes.empty() && changes.back().at == at && !changes.back().sounding && sounding)
            changes.pop_back();
        changes.push_back(Change{at, sounding, sounding ? period : 0});
    }
    std::vector<Change> changes;
};

// Types at the times given; records the screen and when each line ended.
class TimedHost final : public platform::HostLink {
public:
    struct Key {
        uint64_t at;
        uint8_t ascii;
    };
    void type(const std::string& text, uint64_t at = 0) {
        for (char c : text) keys.push_back(Key{at, uint8_t(c == '\n' ? 13 : c)});
    }
    void pump_keys(bool waiting) override {
        deliver_due();
        if (!waiting || !platform::keyboard::buffer_empty()) return;
        if (keys.empty()) throw platform::ExitRequest{0};
        platform::keyboard::press(keys.front().ascii);
        keys.pop_front();
    }
    void wait_keys(int) override { deliver_due(); }
    void shown_char(uint8_t c) override { output += char(c); }
    void shown_line_feed() override {
        output += '\n';
        line_ends.push_back(timer::now_clocks());
    }
    std::deque<Key> keys;
    std::string output;
    std::vector<uint64_t> line_ends;

private:
    void deliver_due() {
        while (!keys.empty() && keys.front().at <= timer::now_clocks() &&
               platform::keyboard::buffer_count() < platform::keyboard::kBufferCapacity - 1) {
            platform::keyboard::press(keys.front().ascii);
            keys.pop_front();
        }
    }
};

class Sound : public ::testing::Test {
protected:
    void SetUp() override {
        timer::set_virtual_clock(true);
        platform::speaker::attach(&recorder);
    }
    void TearDown() override {
        platform::speaker::detach(&recorder);
        timer::set_virtual_clock(false);
    }
    void run() {
        platform::set_host(&host);
        core::StartOptions options;
        options.quiet = true;
        try {
            core::start_interpreter(options);
        } catch (const platform::ExitRequest&) {
        }
        end = timer::now_clocks();
        platform::set_host(nullptr);
    }
    // The emulated time at which the shown line starting with `text` (not a
    // typed one, which starts with the prompt) was ended.
    uint64_t time_of(const std::string& text) {
        size_t at = host.output.find("\n" + text);
        EXPECT_NE(at, std::string::npos) << text << " not in\n" << host.output;
        size_t line = 0;
        for (size_t i = 0; i <= at; ++i) line += host.output[i] == '\n';
        return line < host.line_ends.size() ? host.line_ends[line] : ~uint64_t(0);
    }
    Recorder recorder;
    TimedHost host;
    uint64_t end = 0;
};

TEST_F(Sound, TheFirstNotePlaysForItsDurationWhileTheProgramGoesOn) {
    host.type("SOUND 1,-15,53,20:PRINT \"GO\"\nA=INKEY(200):PRINT \"DONE\"\n");
    run();
    EXPECT_EQ(recorder.changes, (std::vector<Change>{{0, true, 4512}, {21 * T, false, 0}}));
    EXPECT_EQ(time_of("GO"), 0u);
    // INKEY('s deadline is counted on from the playing note's counter.
    EXPECT_EQ(time_of("DONE"), 36 * T);
}

TEST_F(Sound, QueuedNotesPlayInOrderAndTheSeventeenthStatementWaits) {
    // Notes 1..17 with pitch 10n and duration n: each starts at the tick
    // that ends the one before; the first fifteen queued fill the ring, the
    // seventeenth statement waits until 13 are left.
    host.type("FOR I%=1 TO 16:SOUND 1,0,I%*10,I%:NEXT:PRINT \"SIXTEEN\"\n"
              "SOUND 1,0,170,17:PRINT \"SEVENTEEN\"\nA=INKEY(5000)\n");
    run();
    const uint16_t divisors[18] = {0,    8392, 7264, 6288, 5440, 4708, 4078, 3528, 3054,
                                   2644, 2288, 1981, 1714, 1484, 1284, 1111, 962,  832};
    std::vector<Change> want;
    uint64_t start = 0;
    std::vector<uint64_t> starts;
    for (int n = 1; n <= 17; ++n) {
        want.push_back(Change{start * T, true, divisors[n]});
        starts.push_back(start);
        start += n + 1;
    }
    want.push_back(Change{start * T, false, 0});
    EXPECT_EQ(recorder.changes, want);
    EXPECT_EQ(time_of("SIXTEEN"), 0u);
    EXPECT_EQ(time_of("SEVENTEEN"), starts[2] * T);
}

TEST_F(Sound, EscapeWhileNotesWaitSilencesAtOnceAndEmptiesTheQueue) {
    host.type("FOR I%=1 TO 20:SOUND 1,1,100,10:NEXT\n");
    host.type("\x1b", 30 * T);
    host.type("A=INKEY(10)\n", 30 * T);
    host.type("SOUND 1,1,53,1:PRINT \"AGAIN\"\nA=INKEY(10)\n", 32 * T);
    run();
    EXPECT_NE(host.output.find("Escape"), std::string::npos) << host.output;
    // The new note starts at once: nothing of the old queue is left.
    EXPECT_EQ(recorder.changes, (std::vector<Change>{{0, true, 2288},
                                                     {11 * T, true, 2288},
                                                     {22 * T, true, 2288},
                                                     {30 * T, false, 0},
                                                     {31 * T, true, 4512},
                                                     {33 * T, false, 0}}));
    EXPECT_EQ(time_of("AGAIN"), 31 * T);
}

TEST_F(Sound, PitchTakesItsLowEightBits) {
    struct Case {
        const char* pitch;
        uint32_t divisor;  // 0: silence
    } cases[] = {{"0", 0},     {"256", 0},       {"-256", 0},   {"512", 0}, {"1", 9560},
                 {"257", 9560}, {"-255", 9560}, {"53", 4512}, {"53.9", 4512},
                 {"49", 4780},  {"255", 244},    {"-1", 244}};
    for (const Case& c : cases) {
        recorder.changes.clear();
        host = TimedHost{};
        // A silent note still takes its time: the next starts after it.
        host.type(std::string("SOUND 1,1,") + c.pitch + ",3:SOUND 1,1,1,0:A=INKEY(100)\n");
        run();
        std::vector<Change> want;
        if (c.divisor) want.push_back(Change{0, true, c.divisor});
        want.push_back(Change{4 * T, true, 9560});
        want.push_back(Change{5 * T, false, 0});
        EXPECT_EQ(recorder.changes, want) << "pitch " << c.pitch;
    }
}

TEST_F(Sound, DurationsOfFirstAndQueuedNotes) {
    // The first note of an idle queue keeps 13 bits of its duration; a
    // queued one all 16.
    struct Case {
        const char* duration;
        uint64_t first_ticks, queued_ticks;
    } cases[] = {{"0", 1, 1},          {"2.9", 3, 3},          {"8191", 8192, 8192},
                 {"8192", 1, 8193},    {"-1", 8192, 65536},    {"65536", 1, 1},
                 {"-8192", 1, 57345}};
    for (const Case& c : cases) {
        recorder.changes.clear();
        host = TimedHost{};
        host.type(std::string("SOUND 1,1,1,") + c.duration + ":SOUND 1,1,2," + c.duration +
                  ":REPEAT A=INKEY(10000):UNTIL A>0\n");
        host.type("X", (c.first_ticks + c.queued_ticks + 1) * T);
        run();
        EXPECT_EQ(recorder.changes, (std::vector<Change>{{0, true, 9560},
                                                         {c.first_ticks * T, true, 9416},
                                                         {(c.first_ticks + c.queued_ticks) * T, false, 0}}))
            << "duration " << c.duration;
    }
}

TEST_F(Sound, InkeyWaitsItsTicksOnTheSharedCounter) {
    struct Case {
        const char* n;
        uint64_t ticks;
    } cases[] = {{"0", 0}, {"5", 0}, {"6", 1}, {"100", 18}, {"10000", 1818},
                 {"40000", 1314}, {"-1", 5957}, {"50000", 8191 & (100000 % 65536 / 11)}};
    const platform::SegOff bios = [] {
        TimedHost quiet;
        platform::set_host(&quiet);
        core::reset_interpreter_state();
        platform::set_host(nullptr);
        return platform::interrupts::vector(8);
    }();
    for (const Case& c : cases) {
        host = TimedHost{};
        host.type(std::string("A=INKEY(") + c.n + "):PRINT A\n");
        run();
        EXPECT_NE(host.output.find("\n        -1\n"), std::string::npos) << host.output;
        EXPECT_EQ(time_of("        -1"), c.ticks * T) << "INKEY(" << c.n << ")";
        // The hook is gone again: the vector is the BIOS's.
        platform::SegOff v = platform::interrupts::vector(8);
        EXPECT_EQ(v.segment, bios.segment);
        EXPECT_EQ(v.offset, bios.offset);
    }
    EXPECT_TRUE(recorder.changes.empty());
}

TEST_F(Sound, AKeyEndsInkeysWaitAtItsTick) {
    host.type("A=INKEY(100):PRINT A\n");
    host.type("K", 7 * T);
    run();
    EXPECT_EQ(time_of("        75"), 7 * T);
}

TEST_F(Sound, TheTimerHandlerIsInstalledInTheVectorTableAndRemovedAtSoundOff) {
    // Vector 8 at 0000:0020: the BIOS's before; the handler's from the first
    // SOUND, still after the queue has run empty; the BIOS's again after an
    // error. The handler's own address is a native one in the ROM.
    host.type("B%=!32:SOUND 1,1,53,5:P%=!32:PRINT P%<>B%;P%=!32;(P% AND &FFFF0000)=&F0000000\n"
              "A=GET:PRINT P%=!32\n");
    host.type("K", 10 * T);
    host.type("X=1/0\nPRINT B%=!32\n", 10 * T);
    run();
    EXPECT_EQ(host.output.substr(host.output.find('\n') + 1),
              "        -1-1-1\n>A=GET:PRINT P%=!32\n        -1\n>X=1/0\nDivision by Zero \n"
              ">PRINT B%=!32\n        -1\n>");
}

TEST_F(Sound, AnErrorSilencesTheSpeakerAtOnce) {
    host.type("SOUND 1,1,53,100:SOUND 1,1,54,100:X=1/0\nA=INKEY(300)\n");
    run();
    EXPECT_EQ(recorder.changes, (std::vector<Change>{{0, true, 4512}, {0, false, 0}}));
}

TEST_F(Sound, TenThousandStatementsOfAnyValuesEndSilent) {
    host.type("FOR I%=1 TO 10000:SOUND I%,-I%,I%*7919,I% MOD 3:NEXT:PRINT \"END\"\nX=1/0\n");
    run();
    ASSERT_FALSE(recorder.changes.empty());
    EXPECT_FALSE(recorder.changes.back().sounding);
    EXPECT_EQ(recorder.changes.back().at, time_of("END"));
    EXPECT_FALSE(platform::speaker::sounding());
}

}  // namespace
