// The far end of the first serial port (--com1): a character device or
// pseudo-terminal path opened raw, a pseudo-terminal of our own (--com1=pty,
// its name printed on standard error), or a loopback TCP port that one
// client at a time connects to (--com1=tcp:PORT).
//
// Nothing here waits: bytes are read when they are there and a byte the
// other side cannot take within a moment is dropped, as on a line nobody
// listens to. A far end that fails or closes is reported once on standard
// error; from then on it takes nothing and gives nothing (a TCP port accepts
// the next client).
#pragma once

#include <memory>
#include <string>

#include "platform/uart.hpp"

namespace host {

// The far end `where` names (PATH, pty or tcp:PORT), or null with `error` set (a path that cannot be
// opened, a port that cannot be listened on, an unknown form). `program` is
// the name the reports begin with.
std::unique_ptr<platform::uart::FarEnd> open_serial_far_end(const std::string& where,
                                                            const std::string& program,
                                                            std::string& error);

}  // namespace host
