// Fuzz targets: INPUT# (typed records) and READ# (text records) on
// arbitrary data files. The input is the file; a program reads it to the end
// with every kind of variable, resuming after each error, and must come back
// to the prompt with no sanitizer report.
#include "fuzz/file_fuzz.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_private_directory();
    return 0;
}

namespace {

#if TARVIK_DATA_KIND == 1
// Typed records: a number, a string, an integer, whole arrays, and reals
// read with each precision setting.
constexpr char kProgram[] =
    "10 A%=OPENIN \"D\":K%=0:DIM S$(2),N(1,2),I%(3)\n"
    "20 ON ERROR IF EOF#A% THEN CLOSE#A%:END ELSE RESUME 40\n"
    "40 IF EOF#A% THEN CLOSE#A%:END\n"
    "50 K%=(K%+1) MOD 8\n"
    "60 IF K%=0 THEN INPUT#A%,X\n"
    "70 IF K%=1 THEN INPUT#A%,Y$\n"
    "80 IF K%=2 THEN INPUT#A%,Z%\n"
    "90 IF K%=3 THEN INPUT#A%,S$()\n"
    "100 IF K%=4 THEN INPUT#A%,N()\n"
    "110 IF K%=5 THEN INPUT#A%,I%()\n"
    "120 IF K%=6 THEN PRECISION 7:INPUT#A%,X,Y$:PRECISION 5\n"
    "130 IF K%=7 THEN INPUT#A%,X:PRINT X,Y$,Z%\n"
    "140 GOTO 40\n"
    "RUN\n"
    "PRINT X,Y$,Z%,S$(1),N(1,1),I%(2)\n";
#elif TARVIK_DATA_KIND == 2
// Text records: one, two and three fields at a time.
constexpr char kProgram[] =
    "10 A%=OPENIN \"D\":K%=0\n"
    "20 ON ERROR IF EOF#A% THEN CLOSE#A%:END ELSE RESUME 40\n"
    "40 IF EOF#A% THEN CLOSE#A%:END\n"
    "50 K%=(K%+1) MOD 4\n"
    "60 IF K%=0 THEN READ#A%,X$:PRINT X$\n"
    "70 IF K%=1 THEN READ#A%,X$,Y$\n"
    "80 IF K%=2 THEN READ#A%,X$,Y$,Z$:PRINT LEN(X$)\n"
    "100 GOTO 40\n"
    "RUN\n"
    "PRINT X$,Y$,Z$\n";
#else
#error "TARVIK_DATA_KIND"
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 70000) return 0;
    fuzz::write_file("D", data, size);
    fuzz::run_session(kProgram, 200);
    return 0;
}
