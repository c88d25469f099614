// Data files through channels: OPENIN, OPENOUT, OPENUP and the open-channel
// table, CLOSE#, BPUT#, BGET#, EOF#, EXT#, PTR#, the typed records of PRINT#
// and INPUT#, the text records of WRITE# and READ#, and PRECISION.
//
// A channel number is the DOS handle of the file (platform/dos_files.hpp);
// channels 0 to 4 are the standard devices and never in the table. The table
// (24 entries, 0 for a free one) bounds the files open at once and lets
// CLOSE# 0 and RUN close them all.
//
// Typed record, one per item of PRINT#:
//
//   0x00        length L, then L characters     string
//   0x40        4 bytes, two's complement       integer
//   0x41..0x4F  (type AND 15) bytes             integer, zero-extended (read only)
//   0xF7        8 bytes: the real               real, PRECISION 8 (and 0)
//   0xFF        5 bytes (real_forms.hpp)        real, PRECISION 5 or 7
//   0x20/0x21/0x2C  size S (16), S bytes        whole integer / real / string
//                   of the array block; a string array then has its string
//                   store's size T (16) and T bytes
//
// Text record (WRITE#, READ#): fields separated by "," and the line ended by
// 13 10; a field that holds "," or a double quote is written in double quotes
// with each double quote doubled.
//
// The first serial port (COM1, channel 3 for BPUT#) and the I/O ports
// (negative channels) are not part of these files: there those forms run the
// "not yet written" handler.
#pragma once

#include <cstdint>

namespace files {

constexpr int kChannelTableSize = 24;

// CLOSE# 0 and RUN: every channel in the table is closed. False when the
// system refused to close one (its entry is freed all the same).
bool close_all_channels();

// PRINT# and INPUT#: the PRINT and INPUT statements hand over when the
// channel marker follows their token. `position` is that of the marker.
int statement_print_channel(uint16_t position);
int statement_input_channel(uint16_t position);

// Installs the channel statements and functions, closes any file left open
// and empties the table (start-up). From then on a transfer that waits on a
// pipe or device stops at Escape.
void install_channel_statements();

}  // namespace files
