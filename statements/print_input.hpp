// PRINT and INPUT and the console formatting they share.
#pragma once

namespace statements {

void install_print_input();
// RUN resets the Escape repeat count of the key functions.
void reset_print_input();

}  // namespace statements
