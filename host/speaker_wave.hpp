// The speaker as samples: what platform::speaker reports (sounding or not,
// channel 2's period) turned into 16-bit mono samples at a host rate, for
// the WAV recording and the audio device alike.
//
// While sounding, the wave is a square between +kAmplitude and -kAmplitude,
// high for the first half of each period, starting high when it starts (the
// timer's channel 2 restarts as its gate rises). Each sample is the wave's
// average over the sample's own interval, so every edge and every change
// takes effect at its exact emulated time, between samples too.
//
// With ramp_samples 0 the samples are exactly that. Otherwise the wave is
// faded in over ramp_samples when the speaker starts and out over as many
// when it stops, so that note edges do not click.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace host {

class SpeakerWave {
public:
    static constexpr int kAmplitude = 8192;

    SpeakerWave(uint32_t rate_hz, int ramp_samples);

    // The speaker's change at `at_clocks` (timer input clocks; never before
    // an earlier change), sounding with a period of `period_clocks` or not.
    void change(uint64_t at_clocks, bool sounding, uint32_t period_clocks);

    // The next `count` samples.
    void render(int16_t* out, size_t count);

    // Samples rendered so far.
    uint64_t rendered() const { return next_sample_; }
    // The index of the sample in which `clocks` falls.
    uint64_t sample_at(uint64_t clocks) const;
    // Silent now and with nothing to come: no change waiting, no fade going.
    bool still() const { return pending_.empty() && !sounding_ && gain_ == 0; }

private:
    struct Change {
        uint64_t at;  // in units, below
        bool sounding;
        uint32_t period;
    };
    // The wave's integral from its origin to `t` (units), one level unit per unit.
    int64_t integral(uint64_t t) const;
    void apply(const Change& c);

    // Time is counted in units of 1 / (timer input rate × sample rate)
    // seconds: a timer clock is rate_ units and a sample kInputHz units.
    uint64_t rate_;
    uint64_t sample_units_;
    int ramp_;
    std::deque<Change> pending_;
    uint64_t next_sample_ = 0;
    bool sounding_ = false;
    uint64_t origin_ = 0;       // units: where the wave started
    uint64_t period_units_ = 0; // 0: no wave yet
    int gain_ = 0;              // of ramp_ steps (ramp 0: unused)
};

}  // namespace host
