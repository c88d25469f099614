// Star commands: *KEY with its key-string storage, BYE and SYS, and every
// other command run by the host's shell.
#pragma once

#include <cstdint>

namespace core {

// Handler of token 0x6F; the raw command text follows up to the 13.
int statement_star(uint16_t position);

// Converts *KEY text (quoted or bare form) into key codes; returns the length.
int convert_key_text(const uint8_t* text, int length, uint8_t* out);

// Stores `length` bytes as the definition of function key n (1..27); an empty
// text makes the key produce nothing. "No space" when the block is full.
void define_key(int n, const uint8_t* text, int length);

// Restores the keyboard, silences the sound and leaves the process.
[[noreturn]] void exit_to_system(int status = 0);

}  // namespace core
