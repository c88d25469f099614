// Reading and writing program files through the DOS services, with the
// error mappings of the program-file statements.
//
// A ProgramReader is an open file being loaded; it closes itself however the
// load ends. A ProgramWriter is a replacement file (platform/dos_files.hpp):
// nothing happens to the file of that name until commit() has written,
// flushed and closed everything, and a writer destroyed before that (an
// error unwinding) leaves the old file as it was.
#pragma once

#include <cstdint>
#include <string>

namespace files {

// Create errors (and writes that DOS refuses): code 5 or above " Access
// Denied ", 3 or below " Path not found ", 4 " Too many Files ".
[[noreturn]] void raise_create_error(uint16_t dos_error);
// Open errors when loading or merging: 5 " Access Denied ", above 5 " Invalid
// access ", 3 or below " File not found ", 4 " Too many Files ".
[[noreturn]] void raise_open_error(uint16_t dos_error);
// A failed or short read while loading, a short write or failed close while
// saving: " Error writing or closing file " is printed, then error 8 I.
[[noreturn]] void raise_transfer_error();

class ProgramReader {
  public:
    explicit ProgramReader(const std::string& name);
    ~ProgramReader();
    ProgramReader(const ProgramReader&) = delete;
    ProgramReader& operator=(const ProgramReader&) = delete;

    // The next byte, or -1 at the end of the file.
    int next_byte();
    // Exactly n bytes; fewer is a transfer error.
    void read_exact(uint8_t* into, uint32_t n);
    // Back to the first byte.
    void rewind();
    void close();

  private:
    void fill();

    uint16_t handle_ = 0;
    bool open_ = false;
    uint16_t at_ = 0, size_ = 0;
    int fills_ = 0;  // buffer fills since the file's first byte
    uint8_t buffer_[4096];
};

class ProgramWriter {
  public:
    explicit ProgramWriter(const std::string& name);
    ~ProgramWriter();
    ProgramWriter(const ProgramWriter&) = delete;
    ProgramWriter& operator=(const ProgramWriter&) = delete;

    void write(const uint8_t* bytes, uint32_t n);
    // Closes the file, making it the file of that name.
    void commit();
    uint16_t handle() const { return handle_; }

  private:
    uint16_t handle_ = 0;
    bool open_ = false;
};

// The free-space check before a tokenised save or an image: the drive from
// the name ("A:" gives 1, none the default 0), then " Bad drive " when DOS
// cannot tell and " Not enough disc space " when fewer than `paragraphs`
// are free.
void check_free_space(const std::string& name, uint32_t paragraphs);

}  // namespace files
