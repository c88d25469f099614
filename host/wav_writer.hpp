// --speaker=FILE.wav: a recording of what the speaker did, as a 16-bit mono
// WAV file at 44100 samples a second, from the start of the emulated machine
// (time 0) to the end of the run. Every change is placed at its emulated
// time, so the recording is the same whatever the host's speed, and it needs
// no audio device.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/speaker_wave.hpp"
#include "platform/speaker.hpp"

namespace host {

class WavWriter final : public platform::speaker::Sink {
public:
    static constexpr uint32_t kRateHz = 44100;

    WavWriter() : wave_(kRateHz, 0) {}
    ~WavWriter() override;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates the file with its header; false when it cannot be written.
    bool open(const std::string& path);
    void speaker_changed(uint64_t at_clocks, bool sounding, uint32_t period_clocks) override;
    // Writes the samples up to `end_clocks`, completes the header and closes
    // the file; false when any of it could not be written.
    bool finish(uint64_t end_clocks);

private:
    void render_until(uint64_t sample);
    SpeakerWave wave_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

}  // namespace host
