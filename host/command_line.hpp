// The command line of both programs: options, choosing the host, starting
// the interpreter and turning its end into an exit status.
#pragma once

#include "editions/edition.hpp"

namespace host {

// Runs the interpreter as `edition`; returns the process exit status:
// 0 normal end or *BYE, 1 an untrapped error under --quit, 2 a usage error,
// 3 when the host cannot provide what was asked.
int run(int argc, char** argv, const editions::Edition& edition);

}  // namespace host
