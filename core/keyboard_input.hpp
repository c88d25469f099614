// The keyboard path: the 256-byte type-ahead ring, poll_keyboard with the
// Ctrl-S pause and Escape, the function-key table and its expansion.
#pragma once

#include <cstdint>

#include "core/execution.hpp"

namespace core {

struct TypeAhead {
    uint8_t ring[256];
    uint8_t write;
    uint8_t read;
    uint8_t count;
};
extern TypeAhead g_typeahead;

// One function key: capacity and length of its text, and the text's offset
// in the key-string block. Capacity and offset both 0: undefined.
struct FunctionKey {
    uint8_t capacity;
    uint8_t length;
    uint16_t offset;
};
constexpr int kFunctionKeys = 28;
constexpr int kEscapeKey = 27;
extern FunctionKey g_function_keys[kFunctionKeys];
inline bool key_defined(int n) {
    return g_function_keys[n].capacity != 0 || g_function_keys[n].offset != 0;
}

void reset_keyboard_input();
void typeahead_clear();
void typeahead_put(uint8_t key);
bool typeahead_empty();
uint8_t typeahead_get();
// Puts a key taken with typeahead_get() back at the front.
void typeahead_put_back(uint8_t key);
// Drops the most recently queued key (the Escape the statement loop saw).
void typeahead_unput();

// The keyboard hook and Ctrl-Break handler installed at start.
void install_keyboard_handlers();

// Moves waiting keys into the type-ahead; returns 27 when Escape was read
// (the buffer then holds only that 27), otherwise 0.
int poll_keyboard();

// Polls the keyboard; true when Escape was read, which is then taken out of
// the type-ahead again (the caller raises the error or ends as it must).
bool take_escape();
// Error 17 "Escape" when take_escape() finds one.
void check_escape();
// check_escape() only when the key-pressed flag says a key came: cheap
// enough for the statement loop and long inner loops.
inline void check_escape_if_pressed() {
    if (g_run_flags.load(std::memory_order_relaxed) & kRunKeyPressed) check_escape();
}

// Takes the next key, polling (and letting the host wait) while the
// type-ahead is empty.
uint8_t wait_key();

}  // namespace core
