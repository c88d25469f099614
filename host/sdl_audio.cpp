// SDL2 audio for the speaker: the device, its callback and the time mapping.
#include "host/sdl_audio.hpp"

#if TARVIK_HAVE_SDL2

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>

#include "host/speaker_wave.hpp"
#include "platform/timer.hpp"

namespace host {
namespace {

constexpr int kRateHz = 44100;
constexpr int kRampSamples = 88;            // 2 ms
constexpr uint64_t kDelaySamples = 4410;    // 100 ms behind the interpreter
constexpr uint64_t kMostAheadSamples = 44100;

class SdlAudio final : public platform::speaker::Sink {
public:
    ~SdlAudio() override {
        platform::speaker::detach(this);
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    void set_device(SDL_AudioDeviceID device) { device_ = device; }

    void speaker_changed(uint64_t at_clocks, bool sounding, uint32_t period_clocks) override {
        std::lock_guard<std::mutex> hold(lock_);
        const uint64_t now = wave_.rendered();
        // In stream clocks: the device's own time line.
        const uint64_t rate = platform::timer::kInputHz;
        uint64_t at = at_clocks + offset_;
        uint64_t at_sample = wave_.sample_at(at);
        if (wave_.still() || at_sample < now ||
            at_sample > now + kMostAheadSamples) {
            // Start the mapping again: this change a short delay from now.
            uint64_t target = (now + kDelaySamples) * rate / kRateHz;
            offset_ = target - at_clocks;
            at = target;
        }
        wave_.change(at, sounding, period_clocks);
    }

    static void callback(void* self, Uint8* stream, int length) {
        auto* audio = static_cast<SdlAudio*>(self);
        std::lock_guard<std::mutex> hold(audio->lock_);
        audio->wave_.render(reinterpret_cast<int16_t*>(stream), size_t(length) / 2);
    }

private:
    SDL_AudioDeviceID device_ = 0;
    std::mutex lock_;
    SpeakerWave wave_{kRateHz, kRampSamples};
    uint64_t offset_ = 0;  // stream clocks minus emulated clocks (wrapping)
};

// Standard error goes nowhere while the sound libraries look for a device:
// without one they write lines of their own there, and the user should see
// only ours.
class QuietStandardError {
public:
    QuietStandardError() {
        std::fflush(stderr);
        saved_ = dup(2);
        const int none = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && none >= 0) dup2(none, 2);
        if (none >= 0) close(none);
    }
    ~QuietStandardError() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, 2);
            close(saved_);
        }
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_ = -1;
};

}  // namespace

std::unique_ptr<platform::speaker::Sink> open_speaker_audio(const char* program_name) {
    std::optional<QuietStandardError> quiet(std::in_place);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        quiet.reset();
        std::fprintf(stderr, "%s: no sound: %s\n", program_name, SDL_GetError());
        return nullptr;
    }
    SDL_AudioSpec want{};
    want.freq = kRateHz;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = SdlAudio::callback;
    auto audio = std::make_unique<SdlAudio>();
    want.userdata = audio.get();
    SDL_AudioSpec got{};
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
    quiet.reset();
    if (device == 0) {
        std::fprintf(stderr, "%s: no sound: %s\n", program_name, SDL_GetError());
        audio.reset();  // quits the subsystem again
        return nullptr;
    }
    audio->set_device(device);
    SDL_PauseAudioDevice(device, 0);
    platform::speaker::attach(audio.get());
    return audio;
}

}  // namespace host

#else

namespace host {

std::unique_ptr<platform::speaker::Sink> open_speaker_audio(const char*) { return nullptr; }

}  // namespace host

#endif
