// The speaker's square wave rendered as samples by exact integration.
#include "host/speaker_wave.hpp"

#include "platform/timer.hpp"

namespace host {

SpeakerWave::SpeakerWave(uint32_t rate_hz, int ramp_samples)
    : rate_(rate_hz), sample_units_(platform::timer::kInputHz), ramp_(ramp_samples) {}

uint64_t SpeakerWave::sample_at(uint64_t clocks) const { return clocks * rate_ / sample_units_; }

void SpeakerWave::change(uint64_t at_clocks, bool sounding, uint32_t period_clocks) {
    uint64_t at = at_clocks * rate_;
    if (!pending_.empty() && at < pending_.back().at) at = pending_.back().at;
    pending_.push_back(Change{at, sounding, period_clocks});
}

int64_t SpeakerWave::integral(uint64_t t) const {
    // The level is +1 for the first half period and -1 for the second, so
    // its integral rises and falls back to 0 each period: the difference of
    // two values is the integral between them, however many periods apart.
    uint64_t half = period_units_ / 2;
    uint64_t q = (t - origin_) % period_units_;
    return int64_t(q < half ? q : 2 * half - q);
}

void SpeakerWave::apply(const Change& c) {
    bool restart = c.sounding && (!sounding_ || uint64_t(c.period) * rate_ != period_units_);
    if (restart) {
        origin_ = c.at;
        period_units_ = uint64_t(c.period) * rate_;
    }
    sounding_ = c.sounding;
}

void SpeakerWave::render(int16_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i, ++next_sample_) {
        const uint64_t a = next_sample_ * sample_units_;
        const uint64_t b = a + sample_units_;
        if (pending_.empty() && !sounding_ && (ramp_ == 0 || gain_ == 0)) {
            out[i] = 0;
            continue;
        }
        // The wave over [a, b), piece by piece between the changes in it. A
        // fading wave goes on under its ramp after the speaker stops.
        int64_t sum = 0;
        uint64_t t = a;
        for (;;) {
            const bool change_inside = !pending_.empty() && pending_.front().at < b;
            const uint64_t end = change_inside ? (pending_.front().at > t ? pending_.front().at : t) : b;
            if (period_units_ != 0 && (sounding_ || ramp_ > 0) && end > t)
                sum += integral(end) - integral(t);
            t = end;
            if (!change_inside) break;
            apply(pending_.front());
            pending_.pop_front();
        }
        int64_t level = sum * kAmplitude / int64_t(sample_units_);
        if (ramp_ > 0) {
            if (sounding_ && gain_ < ramp_) ++gain_;
            if (!sounding_ && gain_ > 0) --gain_;
            level = level * gain_ / ramp_;
        }
        out[i] = int16_t(level);
    }
}

}  // namespace host
