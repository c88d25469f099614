// DOS file services on host files: create, open, close, read, write, move
// the file pointer, input status and free disk space (INT 21h functions 3Ch,
// 3Dh, 3Eh, 3Fh, 40h, 42h, 4406h and 36h), with DOS handles and DOS error
// codes.
//
// A handle is what BASIC programs see as a channel number. Handles 0 to 4 are
// the standard devices (console input, console output, error output, the
// auxiliary device, the printer); files get the lowest free handle from 5 up.
// Behind each handle sits a host file descriptor that never leaves this file.
//
// Names are DOS names taken as host paths: a drive prefix such as "A:" is
// dropped, "\" separates directories as "/" does, and each part of the path
// that does not exist as written finds an entry whose name differs only in
// case (DOS names are not case-sensitive). A name ends at its first zero
// byte, as DOS's ASCIIZ names do; its code-page characters above 127 become
// their UTF-8 form on the host. Nothing here passes a name to a shell.
//
// One host addition: a replacement file. create_replacement() writes into a
// new file beside the one named; closing it makes it the named file in one
// rename, only after every byte was written and flushed. Discarding it, or
// any failure on the way, leaves the old file exactly as it was. A name that
// is a device or a named pipe has nothing to replace: it is written in place.
//
// A full disc, a pipe whose reader has gone and the host's file-size limit
// are failed or short writes, never the end of the process. A read or write
// on a pipe or device that has to wait runs the wait hook every tenth of a
// second, so that the interpreter can give up on a transfer that never ends.
#pragma once

#include <cstdint>
#include <string>

namespace platform::dos {

// DOS error codes, as the services return them in AX with the carry set.
enum ErrorCode : uint16_t {
    kNoError = 0,
    kFileNotFound = 2,
    kPathNotFound = 3,
    kTooManyOpenFiles = 4,
    kAccessDenied = 5,
    kInvalidHandle = 6,
    kInvalidAccess = 12,
};

// Access codes of open (function 3Dh, AL).
enum AccessMode : uint8_t {
    kReadOnly = 0,
    kWriteOnly = 1,
    kReadWrite = 2,
};

// Origins of the file-pointer move (function 42h, AL).
enum SeekOrigin : uint8_t {
    kFromStart = 0,
    kFromCurrent = 1,
    kFromEnd = 2,
};

enum StandardHandle : uint16_t {
    kConsoleIn = 0,
    kConsoleOut = 1,
    kErrorOut = 2,
    kAuxiliary = 3,
    kPrinter = 4,
    kFirstFileHandle = 5,
};

// The size of the handle table (the standard handles included).
constexpr int kHandleCount = 40;

// What a service returns: an error code (0 for success) and, on success, its
// value (a handle, a byte count, a file position, a status).
struct Result {
    uint16_t error = kNoError;
    uint32_t value = 0;
    bool ok() const { return error == kNoError; }
};

// 3Ch: creates (or truncates) the file for reading and writing.
Result create(const char* name);
// 3Dh: opens an existing file with the access code.
Result open(const char* name, uint8_t access);
// 3Eh. Closing a replacement file commits it (see above).
Result close(uint16_t handle);
// 3Fh: value = bytes read; 0 at the end of the file.
Result read(uint16_t handle, uint8_t* buffer, uint16_t count);
// 40h: value = bytes written, fewer than asked when the disc is full.
Result write(uint16_t handle, const uint8_t* buffer, uint16_t count);
// 42h: value = the new position, counted from the start. A position beyond
// 2^31 - 1 is refused (kInvalidAccess) rather than sought.
Result seek(uint16_t handle, int32_t offset, uint8_t origin);
// 4406h: value 0xFF while input is available, 0 at the end of a file.
Result input_status(uint16_t handle);

// 36h. drive 0 is the default drive, 1 is A: and so on; every drive is the
// host file system, asked about the directory where `name` would be made.
// sectors_per_cluster is 0xFFFF when the drive cannot be asked.
struct DiskFree {
    uint16_t sectors_per_cluster;
    uint16_t free_clusters;
    uint16_t bytes_per_sector;
    uint16_t total_clusters;
};
DiskFree disk_free(uint8_t drive, const char* name);

// Host addition: a new file that replaces `name` when closed (above).
// Errors as for create.
Result create_replacement(const char* name);
// Host addition: closes a replacement without committing it and removes the
// new file; for an ordinary handle it is close().
void discard(uint16_t handle);

// The host path that the DOS name finds (the name with its case matched
// against the directories that exist).
std::string host_path(const char* name);

// Start of the machine: every file handle is closed (replacements are
// discarded) and the table holds only the standard devices.
void reset();

// Runs while a transfer on a pipe or device waits for the other end; it may
// throw to abandon the transfer (bytes already moved stay moved). None: the
// transfer waits as long as it takes.
void set_wait_hook(void (*hook)());

// Failures on demand, for tests: after write_room more bytes have gone to
// files every write is short, as on a full disc (negative: no limit); with
// close_fails set, closing a file (which is closed all the same) reports a
// failure.
struct Faults {
    int64_t write_room = -1;
    bool close_fails = false;
};
void set_faults(const Faults& faults);

}  // namespace platform::dos
