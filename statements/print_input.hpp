// PRINT and INPUT and the console formatting they share.
#pragma once

namespace statements {

void install_print_input();

}  // namespace statements
