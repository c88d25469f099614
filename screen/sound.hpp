// The loudspeaker: SOUND's note queue on the timer tick, the tick counter it
// shares with INKEY('s time-outs, and sound off.
#pragma once

#include <cstdint>

namespace screen {

// SOUND joins the token table.
void install_sound_statements();
// Nothing playing, nothing installed (start of the emulated machine, whose
// vector table is fresh).
void reset_sound();

// Silences the speaker, empties the note queue and removes the timer hook.
void sound_off();

// A note is playing (the queue is active).
bool note_playing();

// INKEY('s timing: the hook installed and, when no note plays, the tick
// counter started from 0; returns the counter.
uint16_t start_timing();
uint16_t tick_counter();
// The end of INKEY('s wait: sound off unless a note still plays.
void end_timing();

// Lets the queued notes play to their end before the interpreter leaves
// after a run; a key (Escape, Ctrl-C) stops the wait. Then sound off.
void finish_notes();

}  // namespace screen
