// The WAV recording: the RIFF header and the samples as they are rendered.
#include "host/wav_writer.hpp"

#include <algorithm>

namespace host {
namespace {

constexpr uint32_t kHeaderBytes = 44;

void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, uint16_t(v));
    put16(p + 2, uint16_t(v >> 16));
}

// RIFF, a PCM format chunk (1 channel, 16 bits) and the data chunk's header.
void header(uint8_t* h, uint32_t data_bytes) {
    std::copy_n("RIFF", 4, h);
    put32(h + 4, 36 + data_bytes);
    std::copy_n("WAVEfmt ", 8, h + 8);
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, 1);  // mono
    put32(h + 24, WavWriter::kRateHz);
    put32(h + 28, WavWriter::kRateHz * 2);
    put16(h + 32, 2);
    put16(h + 34, 16);
    std::copy_n("data", 4, h + 36);
    put32(h + 40, data_bytes);
}

}  // namespace

WavWriter::~WavWriter() {
    if (file_) std::fclose(file_);
}

bool WavWriter::open(const std::string& path) {
    file_ = std::fopen(path.c_str(), "wbe");
    if (!file_) return false;
    uint8_t h[kHeaderBytes];
    header(h, 0);
    return std::fwrite(h, 1, sizeof h, file_) == sizeof h;
}

void WavWriter::render_until(uint64_t sample) {
    int16_t samples[4096];
    uint8_t bytes[sizeof samples];
    while (file_ && wave_.rendered() < sample) {
        size_t n = size_t(std::min<uint64_t>(sample - wave_.rendered(), 4096));
        wave_.render(samples, n);
        for (size_t i = 0; i < n; ++i) put16(bytes + 2 * i, uint16_t(samples[i]));
        if (std::fwrite(bytes, 2, n, file_) != n) failed_ = true;
    }
}

void WavWriter::speaker_changed(uint64_t at_clocks, bool sounding, uint32_t period_clocks) {
    // The samples before the one the change falls in are final.
    render_until(wave_.sample_at(at_clocks));
    wave_.change(at_clocks, sounding, period_clocks);
}

bool WavWriter::finish(uint64_t end_clocks) {
    if (!file_) return false;
    render_until(wave_.sample_at(end_clocks));
    // A WAV file holds at most 4 GiB of samples: a longer recording keeps
    // its first part's length in the header.
    uint64_t bytes = wave_.rendered() * 2;
    uint8_t h[kHeaderBytes];
    header(h, uint32_t(std::min<uint64_t>(bytes, 0xFFFFFFFFu - 36)));
    bool ok = !failed_ && std::fflush(file_) == 0 && std::fseek(file_, 0, SEEK_SET) == 0 &&
              std::fwrite(h, 1, sizeof h, file_) == sizeof h;
    if (std::fclose(file_) != 0) ok = false;
    file_ = nullptr;
    return ok;
}

}  // namespace host
