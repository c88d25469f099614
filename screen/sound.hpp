// The loudspeaker: SOUND's note queue on the timer tick, and sound off.
#pragma once

namespace screen {

// Silences the speaker, empties the note queue and removes the timer hook.
void sound_off();

}  // namespace screen
