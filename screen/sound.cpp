// SOUND: owns the pitch table, the 16-note queue, the tick counter, the sound
// flags and the saved timer vector; the timer handler plays the queue.
//
// The handler is a native routine on interrupt 08h, installed through the
// vector table in emulated memory by the first SOUND (or INKEY('s wait) and
// removed at the next sound off. Notes reach the speaker as on the PC: the
// divisor to timer channel 2 (port 0x42, low byte then high byte) and the
// gate and data bits of port 0x61. Channel 2's mode is left as the machine
// set it at start (square wave).
#include "screen/sound.hpp"

#include <array>

#include "core/errors.hpp"
#include "core/execution.hpp"
#include "core/keyboard_input.hpp"
#include "platform/interrupts.hpp"
#include "platform/port_bus.hpp"
#include "platform/speaker.hpp"
#include "platform/timer.hpp"
#include "program/tokens.hpp"
#include "values/evaluator.hpp"

namespace screen {
namespace {

namespace interrupts = platform::interrupts;
namespace ports = platform::ports;
using platform::SegOff;

constexpr uint8_t kTimerVector = 8;
constexpr uint16_t kPortChannel2 = 0x42;
constexpr uint16_t kPortSpeaker = 0x61;
constexpr uint8_t kSpeakerBits = platform::speaker::kTimer2Gate | platform::speaker::kSpeakerData;
constexpr uint8_t kCodeComma = 0x3C;

// The first note of an idle queue keeps 13 bits of its duration.
constexpr int32_t kFirstNoteMask = 0x1FFF;

// Timer divisors by pitch: 0 silence; 1-48 one octave in quarter semitones
// from about 124.8 Hz; every later entry one octave above the entry 48 below.
constexpr std::array<uint16_t, 256> kPitchTable = [] {
    constexpr uint16_t kOctave[48] = {
        9560, 9416, 9288, 9152, 9024, 8892, 8764, 8640, 8516, 8392, 8272, 8156,
        8036, 7924, 7808, 7696, 7588, 7476, 7372, 7264, 7160, 7056, 6956, 6856,
        6760, 6660, 6564, 6472, 6380, 6288, 6196, 6108, 6020, 5936, 5848, 5764,
        5684, 5600, 5520, 5440, 5364, 5288, 5212, 5136, 5064, 4992, 4920, 4848};
    std::array<uint16_t, 256> t{};
    for (int p = 1; p <= 48; ++p) t[p] = kOctave[p - 1];
    for (int p = 49; p < 256; ++p) t[p] = uint16_t(t[p - 48] / 2);
    return t;
}();
static_assert(kPitchTable[255] == 244 && kPitchTable[49] == 4780 && kPitchTable[53] == 4512);

enum SoundFlags : uint8_t {
    kPlaying = 0x01,  // the queue is active
    kTiming = 0x02,   // INKEY( is timing
};

struct Note {
    uint16_t duration;  // ticks
    uint16_t divisor;
};
constexpr int kQueueSize = 16;

Note g_queue[kQueueSize];
uint8_t g_write = 0;
uint8_t g_read = 0;
uint8_t g_count = 0;  // notes waiting
uint16_t g_ticks = 0;
// Ticks the playing note has still to run: it ends at the first tick that
// finds none left, which is the first at which the counter has passed the
// note's end tick (counter at its start plus its duration), across the
// counter's wrap as well.
uint32_t g_note_left = 0;
uint8_t g_flags = 0;
SegOff g_saved_vector{0, 0};  // 0:0 while the handler is not installed

void speaker_on() { ports::out8(kPortSpeaker, uint8_t(ports::in8(kPortSpeaker) | kSpeakerBits)); }
void speaker_off() { ports::out8(kPortSpeaker, uint8_t(ports::in8(kPortSpeaker) & ~kSpeakerBits)); }

void set_divisor(uint16_t divisor) {
    ports::out8(kPortChannel2, uint8_t(divisor));
    ports::out8(kPortChannel2, uint8_t(divisor >> 8));
}

// Starts a note; a divisor of 0 is a silent one.
void start_note(uint16_t divisor) {
    if (divisor == 0) return;
    set_divisor(divisor);
    speaker_on();
}

bool installed() { return g_saved_vector.segment != 0 || g_saved_vector.offset != 0; }

// The timer handler, at every tick.
void timer_tick() {
    ++g_ticks;
    if (g_flags & kPlaying) {
        if (g_note_left != 0) {
            --g_note_left;
        } else if (g_count != 0) {
            speaker_off();
            const Note& next = g_queue[g_read];
            g_note_left = next.duration;
            start_note(next.divisor);
            g_read = uint8_t((g_read + 1) % kQueueSize);
            --g_count;
        } else {
            speaker_off();
            g_flags &= uint8_t(~kPlaying);
            g_write = g_read = g_count = 0;
        }
    }
    // On to the handler that was there before. Machine code cannot be
    // chained from here: the interrupt is then ended for it.
    if (interrupts::Handler before = interrupts::native_at(g_saved_vector))
        before();
    else
        interrupts::end_of_interrupt();
}

SegOff handler_address() { return interrupts::native_address(timer_tick); }

void install_handler() {
    if (g_flags != 0) return;
    SegOff current = interrupts::vector(kTimerVector);
    SegOff ours = handler_address();
    if (current.segment == ours.segment && current.offset == ours.offset) return;
    g_saved_vector = current;
    interrupts::set_vector(kTimerVector, ours);
}

// Waits, delivering ticks and polling the keyboard (Escape raises its
// error), while a note plays and at least `most` notes wait.
void wait_while_queued(int most) {
    while ((g_flags & kPlaying) && g_count >= most) {
        platform::timer::idle_until_tick();
        core::check_escape();
    }
}

int32_t next_value(const uint8_t*& p) {
    if (*p != kCodeComma) core::raise_error(core::kErrSyntax);
    ++p;
    return values::evaluate_int32(p);
}

int statement_sound(uint16_t position) {
    // The ticks due so far are the machine's, before this statement's.
    interrupts::service();
    if ((g_flags & kPlaying) && g_count >= 15) wait_while_queued(14);
    const uint8_t* p = core::g_text + position;
    values::evaluate_int32(p);  // channel
    next_value(p);              // amplitude
    int32_t pitch = next_value(p);
    int32_t duration = next_value(p);
    uint16_t divisor = kPitchTable[uint8_t(pitch)];
    // Notes queued by FNs of the expressions above could have filled the
    // ring: an entry is never written over.
    wait_while_queued(kQueueSize);
    if (g_flags & kPlaying) {
        g_queue[g_write] = Note{uint16_t(duration), divisor};
        g_write = uint8_t((g_write + 1) % kQueueSize);
        ++g_count;
    } else {
        g_note_left = uint32_t(duration & kFirstNoteMask);
        install_handler();
        start_note(divisor);
        g_flags |= kPlaying;
    }
    return int(p - core::g_text);
}

}  // namespace

void install_sound_statements() { core::install_statement(program::tokens::kSound, statement_sound); }

void sound_off() {
    speaker_off();
    if (installed()) {
        interrupts::set_vector(kTimerVector, g_saved_vector);
        g_saved_vector = SegOff{0, 0};
    }
    g_flags = 0;
    g_write = g_read = g_count = 0;
    g_note_left = 0;
}

void reset_sound() {
    g_saved_vector = SegOff{0, 0};
    g_flags = 0;
    g_write = g_read = g_count = 0;
    g_note_left = 0;
    g_ticks = 0;
}

bool note_playing() { return g_flags & kPlaying; }

uint16_t start_timing() {
    if (!(g_flags & kPlaying)) g_ticks = 0;
    install_handler();
    g_flags |= kTiming;
    return g_ticks;
}

uint16_t tick_counter() { return g_ticks; }

void end_timing() {
    if (!(g_flags & kPlaying)) sound_off();
    else g_flags &= uint8_t(~kTiming);
}

void finish_notes() {
    while (g_flags & kPlaying) {
        platform::timer::idle_until_tick();
        core::poll_keyboard();
        if (!core::typeahead_empty()) break;
    }
    sound_off();
}

}  // namespace screen
