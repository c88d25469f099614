// Star commands: *KEY and the key-string block's chunks, BYE/SYS, and the
// host's shell for everything else, its output shown on the emulated screen.
#include "core/star_commands.hpp"

#include <cstring>

#include "core/errors.hpp"
#include "core/execution.hpp"
#include "core/keyboard_input.hpp"
#include "core/workspace.hpp"
#include "platform/bios_video.hpp"
#include "platform/codepage.hpp"
#include "platform/host_link.hpp"
#include "platform/keyboard.hpp"
#include "platform/shell.hpp"
#include "screen/sound.hpp"
#include "screen/vdu.hpp"

namespace core {
namespace {

using platform::get16;
using platform::put16;

constexpr uint16_t kKeyBlockLimit = 65023;
// A definition with no text: defined (so the key types nothing) but no chunk.
constexpr uint16_t kEmptyDefinition = 1;

bool is_blank(uint8_t c) { return c == ' '; }

uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; }

// A key's chunk goes back to the key-string block's free list.
void release_chunk(FunctionKey& key) {
    if (key.capacity == 0) return;
    give_free_chunk(kKeyStringBlock, key.offset, key.capacity);
    key.capacity = 0;
}

// Output of a shell command: line feeds become CR LF, UTF-8 becomes the
// code page, everything goes through the console as DOS output would.
platform::codepage::Utf8Decoder g_command_decoder;

void console_byte(uint8_t byte) {
    uint8_t keys[4];
    int n = g_command_decoder.feed(byte, keys);
    for (int i = 0; i < n; ++i) {
        if (keys[i] == '\n') platform::bios::teletype('\r');
        platform::bios::teletype(keys[i]);
    }
}

void run_shell(const char* command, bool first_of_immediate_line) {
    platform::keyboard::install(nullptr, nullptr);
    screen::g_vdu.window_left = 0;
    screen::g_vdu.window_top = 0;
    screen::g_vdu.window_right = uint8_t(platform::bios::geometry().columns - 1);
    screen::g_vdu.window_bottom = uint8_t(platform::bios::geometry().rows - 1);
    platform::host().flush();
    platform::host().suspend();
    g_command_decoder = {};
    platform::shell::Outcome outcome = platform::shell::run(command, console_byte);
    uint8_t rest[4];
    int n = g_command_decoder.flush(rest);
    for (int i = 0; i < n; ++i) platform::bios::teletype(rest[i]);
    platform::host().resume();
    install_keyboard_handlers();
    if (outcome == platform::shell::Outcome::kNotFound) raise_error(kErrOperatingSystem);
    if (outcome == platform::shell::Outcome::kCannotStart) raise_error(kErrFileNotFound);
    if (first_of_immediate_line) raise_error(kErrSilent);
}

// *KEY n text. Returns false when no key number follows (then the text is
// an operating-system command).
bool star_key(const uint8_t* text, int length) {
    int i = 0;
    if (length >= 3 && std::memcmp(text, "KEY", 3) == 0)
        i = 3;
    else if (length >= 3 && std::memcmp(text, "KE.", 3) == 0)
        i = 3;
    else if (length >= 2 && std::memcmp(text, "K.", 2) == 0)
        i = 2;
    else
        return false;
    while (i < length && is_blank(text[i])) ++i;
    if (i >= length || text[i] < '0' || text[i] > '9') return false;
    int n = text[i] == '0' ? 10 : text[i] - '0';
    ++i;
    while (i < length && text[i] >= '0' && text[i] <= '9' && n < 1000) n = n * 10 + (text[i++] - '0');
    while (i < length && text[i] >= '0' && text[i] <= '9') ++i;
    if (n > 27) return true;
    while (i < length && is_blank(text[i])) ++i;
    uint8_t converted[256];
    int converted_length = convert_key_text(text + i, length - i, converted);
    define_key(n, converted, converted_length);
    return true;
}

}  // namespace

int convert_key_text(const uint8_t* text, int length, uint8_t* out) {
    int n = 0, i = 0;
    if (length > 0 && text[0] == '"') {
        for (i = 1; i < length && n < 255; ++i) {
            uint8_t c = text[i];
            if (c == '"') {
                if (i + 1 < length && text[i + 1] == '"') {
                    out[n++] = '"';
                    ++i;
                    continue;
                }
                break;
            }
            if (c == '|' && i + 1 < length) {
                out[n++] = uint8_t(text[++i] & 31);
                continue;
            }
            out[n++] = c;
        }
        return n;
    }
    for (i = 0; i < length && n < 255; ++i) {
        uint8_t c = text[i];
        if (c == '|' && i + 1 < length) {
            uint8_t ch = text[++i];
            if (ch == '|')
                out[n++] = '|';
            else if (ch == 191)
                out[n++] = 127;
            else
                out[n++] = uint8_t((ch - 64) & 31);
            continue;
        }
        out[n++] = c;
    }
    return n;
}

void define_key(int n, const uint8_t* text, int length) {
    FunctionKey& key = g_function_keys[n];
    if (length == 0) {
        release_chunk(key);
        key = FunctionKey{0, 0, kEmptyDefinition};
        return;
    }
    if (length <= key.capacity) {
        std::memcpy(block_ptr(kKeyStringBlock, key.offset), text, size_t(length));
        key.length = uint8_t(length);
        return;
    }
    release_chunk(key);
    uint8_t capacity;
    uint16_t at = take_free_chunk(kKeyStringBlock, length);
    if (at != 0) {
        capacity = block_ptr(kKeyStringBlock)[at + 2];
    } else {
        BlockDescriptor& b = g_blocks.block[kKeyStringBlock];
        if (b.used >= kKeyBlockLimit) raise_error(kErrNoSpace);
        capacity = uint8_t(length + 2 > 255 ? 255 : length + 2);
        if ((uint32_t(b.used) + capacity) / 16 + b.base + 16 >= block_base(kStringHeapBlock))
            grow_block(kKeyStringBlock, 32);
        at = b.used;
        b.used = uint16_t(b.used + capacity);
    }
    std::memcpy(block_ptr(kKeyStringBlock, at), text, size_t(length));
    key = FunctionKey{capacity, uint8_t(length), at};
}

int statement_star(uint16_t p) {
    const uint8_t* text = g_text + p;
    int length = 0;
    while (text[length] != 0x0D) ++length;
    const uint16_t end = uint16_t(p + length);
    if (star_key(text, length)) return end;
    if (length >= 3 && (upper(text[0]) == 'S' || upper(text[0]) == 'B') && upper(text[1]) == 'Y' &&
        (upper(text[2]) == 'S' || upper(text[2]) == 'E'))
        exit_to_system(0);
    // The command word is stored in capitals; the DOS command processor took
    // names in any case, the host's shell wants them as its files are named.
    char command[256];
    std::memcpy(command, text, size_t(length));
    command[length] = 0;
    for (int i = 0; i < length && command[i] != ' '; ++i)
        if (command[i] >= 'A' && command[i] <= 'Z') command[i] = char(command[i] + 32);
    // Host commands take their text as typed, in UTF-8.
    char utf8[768];
    int u = 0;
    for (int i = 0; i < length; ++i) u += platform::codepage::to_utf8(uint8_t(command[i]), utf8 + u);
    utf8[u] = 0;
    g_exec.position = end;
    run_shell(utf8, !is_running() && g_exec.statement_offset == 4);
    return end;
}

void exit_to_system(int status) {
    platform::keyboard::install(nullptr, nullptr);
    screen::sound_off();
    platform::host().flush();
    throw platform::ExitRequest{status};
}

}  // namespace core
