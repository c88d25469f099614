// Fuzz target: EVAL of arbitrary strings. The first byte picks the edition;
// the rest (up to 255 bytes, any values) becomes A$, built by typed lines,
// and is evaluated in immediate mode and from a running program, beside
// variables, arrays, indirection targets and FN definitions it can reach.
// Every evaluation must end at the prompt (errors are expected), with no
// sanitizer report.
#include <string>
#include <vector>

#include "editions/edition.hpp"
#include "fuzz/fuzz_host.hpp"

namespace {

// The program the expressions can reach: functions of each result type,
// recursion, LOCAL, a nested EVAL, and the evaluations from a running
// program, each line under an error handler that resumes at the next one.
const char* const kProgram[] = {
    "10 DIM B%(3),C(2,2),D$(2),M% 31",
    "20 B%(1)=7:C(1,1)=1.5:D$(1)=\"HI\":S$=\"STR\":I%=3:R=2.5:E$=\"\":N%=-1",
    "30 $M%=\"AB\":M%!8=&12345678:M%?16=255:Z=0:Y%=2147483647:T=1E-38",
    "40 END",
    "200 ON ERROR RESUME 210",
    "205 X=EVAL(A$):PRINT X",
    "210 ON ERROR RESUME 220",
    "215 X%=EVAL(A$):PRINT X%",
    "220 ON ERROR RESUME 230",
    "225 PRINT FNe(A$):PRINT 1+EVAL(A$)*2",
    "230 ON ERROR RESUME 240",
    "235 PRINT STR$(EVAL(A$))+S$",
    "240 ON ERROR RESUME 260",
    "250 FOR K%=1 TO 2:IF EVAL(A$) THEN PRINT \"Y\" ELSE PRINT \"N\"",
    "255 NEXT",
    "260 ON ERROR OFF:END",
    "1000 DEF FNsq(x)=x*x",
    "1010 DEF FNs$(a$)=a$+\"!\"",
    "1020 DEF FNr(n%):IF n%<1 THEN =0 ELSE =n%+FNr(n%-1)",
    "1030 DEF FNe(t$)=EVAL(t$)",
    "1040 DEF FNl(x):LOCAL y:y=x*2:=y+1",
    "1050 DEF FNi%(a%,b%)=a% DIV (b% OR 1)",
    "1060 DEF FNw:LOCAL k%:REPEAT k%=k%+1:UNTIL k%>3:=k%",
};

void type_line(std::vector<uint8_t>& keys, const std::string& line) {
    keys.insert(keys.end(), line.begin(), line.end());
    keys.push_back(13);
}

// Lines that leave the bytes in A$: printable runs as literals, every
// other byte (and the quote) as CHR$, each line well inside the editor's
// limit.
void type_string(std::vector<uint8_t>& keys, const uint8_t* data, size_t size) {
    type_line(keys, "A$=\"\"");
    std::string line;
    bool in_literal = false;
    auto flush = [&] {
        if (in_literal) line += '"';
        in_literal = false;
        if (!line.empty()) type_line(keys, "A$=A$" + line);
        line.clear();
    };
    for (size_t i = 0; i < size; ++i) {
        const uint8_t c = data[i];
        if (line.size() > 180) flush();
        if (c >= 32 && c < 127 && c != '"') {
            if (!in_literal) line += "+\"";
            in_literal = true;
            line += char(c);
        } else {
            if (in_literal) line += '"';
            in_literal = false;
            line += "+CHR$" + std::to_string(c);
        }
    }
    flush();
}

std::vector<uint8_t> session(const uint8_t* data, size_t size) {
    std::vector<uint8_t> keys;
    for (const char* line : kProgram) type_line(keys, line);
    type_line(keys, "RUN");
    type_string(keys, data, size);
    type_line(keys, "PRINT EVAL(A$)");
    type_line(keys, "X=EVAL(A$):PRINT X");
    type_line(keys, "PRINT LEN(A$);EVAL(A$)");
    type_line(keys, "GOTO 200");
    type_line(keys, "PRINT EVAL(\"I%+1\")");
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_private_directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 256) return -1;
    editions::select(data[0] & 1 ? editions::kEarly : editions::kInterpreter);
    fuzz::FuzzHost host(session(data + 1, size - 1));
    fuzz::run_interpreter(host);
    editions::select(editions::kInterpreter);
    return 0;
}
