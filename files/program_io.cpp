// Program files through the DOS services: the readers and writers of SAVE,
// LOAD, CHAIN and MERGE, their error mappings and the free-space check.
#include "files/program_io.hpp"

#include <cstring>

#include "core/errors.hpp"
#include "platform/dos_files.hpp"
#include "screen/vdu.hpp"

namespace files {

namespace dos = platform::dos;

// Never returns. Codes 5 and above are access denied, 4 is too many files, and what remains, such
// as 3, is path not found.
void raise_create_error(uint16_t dos_error) {
    if (dos_error >= 5) core::raise_error(core::kErrAccessDenied);
    if (dos_error == 4) core::raise_error(core::kErrTooManyFiles);
    core::raise_error(core::kErrPathNotFound);
}

// Unlike creation, opening tells 5 from the codes above it, and codes below 4 mean the file was
// not found. Never returns.
void raise_open_error(uint16_t dos_error) {
    if (dos_error == 5) core::raise_error(core::kErrAccessDenied);
    if (dos_error > 5) core::raise_error(core::kErrInvalidAccess);
    if (dos_error == 4) core::raise_error(core::kErrTooManyFiles);
    core::raise_error(core::kErrFileNotFound);
}

void raise_transfer_error() {
    // Output may still be redirected to the file being saved; it goes back first so that the
    // message does not land in that file.
    screen::redirection_off();
    screen::print_text(core::error_message(core::kErrWritingFile));
    core::raise_error(core::kErrInterpreter, 'I');
}

ProgramReader::ProgramReader(const std::string& name) {
    dos::Result r = dos::open(name.c_str(), dos::kReadOnly);
    if (!r.ok()) raise_open_error(r.error);
    handle_ = uint16_t(r.value);
    open_ = true;
}

ProgramReader::~ProgramReader() {
    close();
}

void ProgramReader::close() {
    if (open_) dos::close(handle_);
    open_ = false;
}

// Called when the buffer is used up. A read of 0 bytes leaves at_ and size_ both 0, which the
// callers take as the end of the file.
void ProgramReader::fill() {
    dos::Result r = dos::read(handle_, buffer_, sizeof buffer_);
    if (!r.ok()) raise_transfer_error();
    at_ = 0;
    size_ = uint16_t(r.value);
    ++fills_;
}

int ProgramReader::next_byte() {
    if (at_ == size_) fill();
    if (size_ == 0) return -1;
    return buffer_[at_++];
}

// For fields whose size is known beforehand: a file that ends before n bytes is a transfer error,
// not a short result. It can start in the middle of the buffer, after next_byte.
void ProgramReader::read_exact(uint8_t* into, uint32_t n) {
    while (n > 0) {
        if (at_ == size_) fill();
        if (size_ == 0) raise_transfer_error();
        uint32_t available = uint32_t(size_ - at_);
        uint32_t take = available < n ? available : n;
        std::memcpy(into, buffer_ + at_, take);
        at_ = uint16_t(at_ + take);
        into += take;
        n -= take;
    }
}

void ProgramReader::rewind() {
    // While the buffer still holds the file from its first byte, going back
    // needs no seek, so that a named pipe, which cannot seek, loads too.
    if (fills_ == 1) {
        at_ = 0;
        return;
    }
    if (!dos::seek(handle_, 0, dos::kFromStart).ok()) raise_transfer_error();
    // An empty buffer makes the next read call fill, and with fills_ at 0 that fill counts as the
    // first again.
    at_ = size_ = 0;
    fills_ = 0;
}

ProgramWriter::ProgramWriter(const std::string& name) {
    dos::Result r = dos::create_replacement(name.c_str());
    if (!r.ok()) raise_create_error(r.error);
    handle_ = uint16_t(r.value);
    open_ = true;
}

ProgramWriter::~ProgramWriter() {
    // A writer destroyed without commit, as when an exception ends the save, drops the unfinished
    // replacement.
    if (open_) dos::discard(handle_);
}

void ProgramWriter::write(const uint8_t* bytes, uint32_t n) {
    while (n > 0) {
        // The count must fit 16 bits, so larger blocks go in pieces: 0xFFF0 bytes are written as
        // 0x8000 and then 0x7FF0.
        uint16_t piece = n > 0x8000 ? uint16_t(0x8000) : uint16_t(n);
        dos::Result r = dos::write(handle_, bytes, piece);
        if (!r.ok()) raise_create_error(r.error);
        // A short count without an error code also ends the save.
        if (r.value != piece) raise_transfer_error();
        bytes += piece;
        n -= piece;
    }
}

void ProgramWriter::commit() {
    // Cleared before the close, so that if the close fails and raises, the destructor does not
    // discard a handle already given up.
    open_ = false;
    if (!dos::close(handle_).ok()) raise_transfer_error();
}

void check_free_space(const std::string& name, uint32_t paragraphs) {
    // The low four bits of the letter number the drive, in either case: A gives 1 and C gives 3. A
    // name without a drive passes 0.
    uint8_t drive = name.size() >= 2 && name[1] == ':' ? uint8_t(name[0] & 15) : 0;
    dos::DiskFree f = dos::disk_free(drive, name.c_str());
    if (f.sectors_per_cluster == 0xFFFF) core::raise_error(core::kErrBadDrive);
    // In 16-bit steps, as DOS's figures are combined, with a 32-bit product.
    uint16_t per_cluster = uint16_t((f.bytes_per_sector / 16) * f.sectors_per_cluster);
    // With 512-byte sectors, 8 to a cluster, per_cluster is 32 * 8 = 256; 1000 free clusters then
    // make 256000 paragraphs, more than 16 bits hold.
    uint32_t free_paragraphs = uint32_t(per_cluster) * f.free_clusters;
    if (free_paragraphs < paragraphs) core::raise_error(core::kErrDiscFull);
}

}  // namespace files
