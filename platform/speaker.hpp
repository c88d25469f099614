// The loudspeaker and its gate: port 0x61's timer-2 gate (bit 0) and speaker
// data (bit 1). With both set the speaker follows channel 2's square wave at
// 1193182 / divisor Hz; otherwise it is still.
//
// What the speaker does goes to its sinks, the far ends injected by the host
// (the audio device, the WAV recording): each change of sounding or of the
// divisor while sounding, stamped with the emulated time in the timer's input
// clocks. The stamps never go backwards.
#pragma once

#include <cstdint>

namespace platform::speaker {

enum Port61Bits : uint8_t {
    kTimer2Gate = 0x01,
    kSpeakerData = 0x02,
    kRefreshToggle = 0x10,  // read only: flips at every read
    kTimer2Output = 0x20,   // read only
};

class Sink {
public:
    virtual ~Sink() = default;
    // From `at_clocks` on the speaker sounds a square wave of period
    // `period_clocks` input clocks (sounding), or is silent.
    virtual void speaker_changed(uint64_t at_clocks, bool sounding, uint32_t period_clocks) = 0;
};

void attach(Sink* sink);
void detach(Sink* sink);

bool sounding();

// Channel 2 took a new divisor (called by the timer).
void divisor_changed();

// Port 0x61 cleared (speaker silent, reported to the sinks if it sounded) and
// mapped; the sinks stay attached. After ports::reset().
void reset();

}  // namespace platform::speaker
