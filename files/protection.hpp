// The protected image's scrambling: the identification word, the key table
// and the key stream drawn from it.
//
// The start index is the identification word's low 10 bits. The header word
// of a protected image is the user's number n XOR the 16-bit key-table word at
// the start index (low byte first), so a reader recovers n without being told.
// The body is XORed with the stream that starts at index (start + n) mod 1024
// and steps through the table one byte per file byte; a step changes only the
// index's low 8 bits, so the stream circles within one 256-byte quarter. It
// runs on without a break across the state record and every block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace files {

constexpr int kKeyTableSize = 1024;

// Written into the headers of tokenised files and workspace images (loading
// never compares it) and the origin of the key stream. Both live in
// protection_key.cpp, the one place that holds them.
extern const uint16_t kIdentificationWord;
extern const std::array<uint8_t, kKeyTableSize> kKeyTable;

// The header word of a protected image for the number n, and back.
uint16_t protected_header_word(uint16_t n);
uint16_t protected_number(uint16_t header_word);

class KeyStream {
  public:
    explicit KeyStream(uint16_t n);
    // XORs `count` bytes with the next bytes of the stream.
    void apply(uint8_t* bytes, size_t count);

  private:
    uint16_t index_;
};

}  // namespace files
