// tarvik-early: the early edition, version 0.30.
#include "host/command_line.hpp"

int main(int argc, char** argv) { return host::run(argc, argv, editions::kEarly); }
