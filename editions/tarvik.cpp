// tarvik: the interpreter, version 1.31.
#include "host/command_line.hpp"

int main(int argc, char** argv) { return host::run(argc, argv, editions::kInterpreter); }
