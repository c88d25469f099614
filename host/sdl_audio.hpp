// The speaker on the host's audio device, through SDL2 audio, for the
// terminal and window hosts.
//
// The emulated time of the speaker's changes is mapped onto the device's
// stream with a short, steady delay, so that a phrase keeps its rhythm
// exactly; the mapping starts again whenever the speaker has been silent,
// and when the interpreter has fallen behind or run ahead of the device.
#pragma once

#include <memory>

#include "platform/speaker.hpp"

namespace host {

// Opens the device and attaches it to the speaker. A build without SDL2, or
// a missing or busy device, is never fatal: one line on standard error (none
// for the build without SDL2) and null, and the program runs on silent.
std::unique_ptr<platform::speaker::Sink> open_speaker_audio(const char* program_name);

}  // namespace host
