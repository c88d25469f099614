// The loudspeaker. The note queue and timer hook come with SOUND; until then
// there is nothing to silence.
#include "screen/sound.hpp"

namespace screen {

void sound_off() {}

}  // namespace screen
