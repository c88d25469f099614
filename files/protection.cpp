// The key stream of protected images and the header word that carries the
// user's number.
#include "files/protection.hpp"

namespace files {
namespace {

constexpr uint16_t start_index(uint16_t word) {
    return word & (kKeyTableSize - 1);
}

uint16_t key_word(uint16_t index) {
    return uint16_t(kKeyTable[index] | kKeyTable[(index + 1) & (kKeyTableSize - 1)] << 8);
}

}  // namespace

uint16_t protected_header_word(uint16_t n) {
    return n ^ key_word(start_index(kIdentificationWord));
}
uint16_t protected_number(uint16_t header_word) {
    return protected_header_word(header_word);
}

KeyStream::KeyStream(uint16_t n)
    : index_(uint16_t((start_index(kIdentificationWord) + n) & (kKeyTableSize - 1))) {}

void KeyStream::apply(uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        bytes[i] ^= kKeyTable[index_];
        index_ = uint16_t((index_ & 0x300) | ((index_ + 1) & 0xFF));
    }
}

}  // namespace files
