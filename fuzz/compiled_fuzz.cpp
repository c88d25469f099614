// Fuzz target: compiled expressions against the evaluator. The input becomes
// a short program whose numeric expressions run on four passes of a loop, so
// that the second and later passes use compiled steps: in assignments to an
// integer and a real, IF, REPEAT and WHILE conditions, PRINT, FN and PROC
// arguments and results (one body serving an integer and a real FN),
// subscripts, counts and positions of string functions in string
// assignments and comparisons, and at the bottom of FN and PROC recursion, under error
// handlers that print ERR and resume at the next statement or at a line.
// The session runs once with compiling and once without, each on a fresh
// interpreter; what the screen shows (real results down to their bits) must
// be the same, unless either run had to be stopped by Escape.
//
// Input: byte 0 picks the edition (bit 0) and the order of the program's
// four parts (bit 1); bytes 1-4 two values each for I%, J%, X and Y, and
// byte 5 the pass on which each changes to its second; byte 6 the pass on
// which u and v% are first assigned, and their values; byte 7 the depth of
// the recursion; byte 8 the value of N%. The rest, cut in three, gives the
// three expressions, each read by a small grammar of operands and operators
// that keeps the text one the tokenizer accepts.
#include <cstdio>
#include <string>
#include <vector>

#include "editions/edition.hpp"
#include "fuzz/fuzz_host.hpp"
#include "values/compiled_expressions.hpp"

namespace {

constexpr size_t kHeader = 9;
constexpr size_t kMaxInput = 600;
// Polls (a tick of 1 ms, and every GOTO) one command may take before the host
// presses Escape; the programs need far fewer.
constexpr int kPollBudget = 2000;

// Values the variables take on a pass; the first seven are subscripts
// within the arrays' bounds.
const char* const kIntegers[16] = {
    "0", "1",     "2",     "3",          "4",         "1",       "3",  "-1",
    "7", "65536", "46341", "2147483647", "&80000000", "1000000", "-5", "-2147483647"};
const char* const kReals[16] = {
    "0",   "0.5",   "1.5",     "3",     "2.5",          "1",          "4.75", "-0.5",
    "0.1", "1E300", "-1E-300", "1E-38", "2147483647.5", "4294967296", "1E38", "65536.5"};

// A piece of expression text and about how many bytes it takes tokenised.
struct Piece {
    const char* text;
    int cost;
};

// Operands that need no evaluation of their own (and LEN and ASC of the
// string parts the steps build), the commoner ones more
// than once; the first is what an exhausted input gives.
const Piece kLeaves[] = {
    {"I%", 3},        {"J%", 3},        {"X", 3},          {"Y", 3},          {"I%", 3},
    {"J%", 3},        {"X", 3},         {"Y", 3},          {"N%", 3},         {"K%", 3},
    {"R", 3},         {"u", 3},         {"v%", 3},         {"P%", 3},         {"0", 2},
    {"1", 2},         {"2", 2},         {"3", 2},          {"7", 2},          {"255", 2},
    {"256", 3},       {"65535", 3},     {"70000", 5},      {"2147483647", 5}, {"&FF", 3},
    {"&7FFFFFFF", 6}, {"&80000000", 6}, {"&FFFFFFFF", 6},  {"0.5", 9},        {"0.1", 9},
    {"1E300", 9},     {"1E-300", 9},    {"2.5", 9},        {"1E10", 9},       {"4294967296", 9},
    {"E%(I%)", 8},    {"E%(J%)", 8},    {"E%(J%+1)", 11},  {"E%(I%-J%)", 12}, {"E%(2)", 7},
    {"E%(X)", 8},     {"E%(300)", 8},   {"E%(I%+J%)", 12}, {"E%(v%)", 8},     {"F(I%)", 8},
    {"F(J%)", 8},     {"F(J%-1)", 11},  {"F(Y)", 8},       {"F(4)", 7},       {"F(u)", 8},
    {"G%(I%,2)", 11},  {"LEN(S$)", 5},   {"ASC(W$)", 5},    {"LEN(MID$(W$,I%)+S$)", 12},
    {"ASC(MID$(W$,J%,1))", 12}, {"LEN(V$(I%))", 9},
};

// Operands the steps never do, which leave the rest to the evaluator or to
// the steps of the brackets inside.
const Piece kOthers[] = {
    {"ERR", 1},         {"LEN(\"XY\"+STRING$(2,S$))", 9}, {"M%?3", 5}, {"!M%", 4},   {"RND(7)", 4},
    {"(S$=\"XY\")", 9}, {"G%(1,2)", 9}, {"TRUE", 1}, {"FALSE", 1},
};

const Piece kOperators[] = {
    {"+", 1},  {"-", 1},     {"*", 1},     {"/", 1},     {"+", 1},    {"-", 1},     {"*", 1},
    {"^", 1},  {" MOD ", 1}, {" DIV ", 1}, {" AND ", 1}, {" OR ", 1}, {" EOR ", 1}, {"=", 1},
    {"<>", 1}, {"<", 1},     {">", 1},     {"<=", 1},    {">=", 1},   {"/", 1},
};

// Operands around a bracketed expression: the functions the steps do, then
// FN calls and elements with a subscript that is an expression, which they
// leave to the evaluator.
const Piece kFunctions[] = {
    {"SQR(", 2}, {"LN(", 2},   {"LOG(", 2}, {"EXP(", 2}, {"SIN(", 2}, {"COS(", 2},
    {"TAN(", 2}, {"ATN(", 2},  {"ASN(", 2}, {"ACS(", 2}, {"DEG(", 2}, {"RAD(", 2},
    {"INT(", 2}, {"ABS(", 2},  {"SGN(", 2}, {"INT(", 2}, {"ABS(", 2}, {"SGN(", 2},
    {"FNr(", 6}, {"FNi%(", 7}, {"E%(", 4},  {"F(", 4},
};

template <typename T, size_t N>
constexpr size_t count_of(const T (&)[N]) {
    return N;
}

// Expression text from bytes: operands and operators by the grammar,
// bounded in nesting and in tokenised length so that every line keeps
// within the editor's limits.
class Grammar {
public:
    Grammar(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    std::string expression() {
        std::string s;
        expression(s, 3);
        return s;
    }

private:
    static constexpr int kMaxCost = 90;

    uint8_t take() { return next_ < size_ ? data_[next_++] : 0; }
    bool full() const { return cost_ >= kMaxCost; }
    void add(std::string& s, const Piece& piece) {
        s += piece.text;
        cost_ += piece.cost;
    }

    void expression(std::string& s, int depth) {
        operand(s, depth);
        for (int more = next_ < size_ ? take() % 5 : 0; more > 0 && !full(); --more) {
            add(s, kOperators[take() % count_of(kOperators)]);
            operand(s, depth);
        }
    }

    void operand(std::string& s, int depth) {
        const uint8_t b = take();
        if (depth == 0 || full() || b < 100) {
            add(s, kLeaves[b % count_of(kLeaves)]);
            return;
        }
        switch (b % 8) {
            case 0:
            case 1:
                add(s, {"(", 1});
                expression(s, depth - 1);
                add(s, {")", 1});
                return;
            case 2:
                add(s, {"-", 1});
                operand(s, depth - 1);
                return;
            case 3:
                add(s, {"NOT ", 1});
                operand(s, depth - 1);
                return;
            case 4:
            case 5:
            case 6:
                add(s, kFunctions[take() % count_of(kFunctions)]);
                expression(s, depth - 1);
                add(s, {")", 1});
                return;
            default:
                if (take() & 1)
                    add(s, {"PI", 1});
                else
                    add(s, kOthers[take() % count_of(kOthers)]);
                return;
        }
    }

    const uint8_t* data_;
    size_t size_;
    size_t next_ = 0;
    int cost_ = 0;
};

// Prints the bits of R in hexadecimal.
const std::string kBitsOfR = ":V%=VARPTR(R):PRINT ~!V%;\" \";~!(V%+4)";

std::vector<std::string> program(const uint8_t* h, const std::string e[3]) {
    std::vector<std::string> lines = {
        "10 DIM E%(4),F(4),G%(2,2),W%(8),W(8),M% 15,V$(4)",
        "20 E%(0)=3:E%(1)=-2:E%(2)=2147483647:E%(3)=0:E%(4)=65536:T$=\"\"",
        "25 F(0)=0.5:F(1)=-3:F(2)=1E300:F(3)=0:F(4)=7",
        std::string("30 G%(1,2)=50:$M%=\"ABCDEFGHIJKLMNO\":S$=\"XY\":W$=\"ABCDEFGHIJKLMNOPQRSTUVWXYZ\":R=0:K%=0:D%=") +
            std::to_string(h[7] & 31) + ":N%=" + kIntegers[h[8] & 15],
        h[0] & 2 ? "40 ON S% GOTO 4000,3000,2000,1000" : "40 ON S% GOTO 1000,2000,3000,4000",
        "50 END",
    };
    // The values of each pass: I%, J%, X and Y each change once, on the
    // pass their two bits of h[5] give (0: from the first on).
    for (int pass = 0; pass < 4; ++pass) {
        auto value = [&](int v, const char* const (&table)[16]) {
            return table[pass >= (h[5] >> (2 * v) & 3) ? h[1 + v] >> 4 : h[1 + v] & 15];
        };
        lines.push_back(std::to_string(100 + pass) + " IF P%=" + std::to_string(pass) +
                        " THEN I%=" + value(0, kIntegers) + ":J%=" + value(1, kIntegers) +
                        ":X=" + value(2, kReals) + ":Y=" + value(3, kReals));
    }
    lines.push_back("104 IF P%=" + std::to_string(h[6] % 5) + " THEN u=" + kReals[h[6] >> 4] +
                    ":v%=" + kIntegers[h[6] >> 4]);
    lines.push_back("105 PRINT \"P\";P%:RETURN");

    const std::string parts[] = {
        // Every error resumes at the next statement, which cannot go on
        // when an operand waited on the stack.
        "1000 ON ERROR PRINT \"E\";ERR;\" \";:RESUME NEXT",
        "1010 P%=0",
        "1020 GOSUB 100",
        "1030 K%=" + e[0] + ":PRINT K%",
        "1040 R=" + e[1] + kBitsOfR,
        "1050 IF " + e[2] + " THEN PRINT \"T\" ELSE PRINT \"F\"",
        "1060 PRINT " + e[0],
        "1070 R=" + e[2] + kBitsOfR,
        "1080 K%=" + e[1] + ":PRINT K%",
        "1085 R=" + e[0] + kBitsOfR,
        "1086 T$=T$+CHR$(" + e[0] + ")+MID$(W$," + e[1] + "," + e[2] + ")+STR$(" + e[2] + "):PRINT T$",
        "1087 U$=LEFT$(W$," + e[0] + ")+\"-\"+RIGHT$(T$," + e[1] + ")+MID$(W$," + e[2] + "):PRINT U$",
        "1088 V$(I%)=MID$(W$," + e[0] + ")+V$(J%):IF V$(J%)+CHR$(" + e[1] + ")>=MID$(V$(I%)," + e[2] +
            ") THEN PRINT \"G\"",
        "1090 P%=P%+1:IF P%<4 THEN 1020",
        "1095 END",
        // Every error ends the pass.
        "2000 ON ERROR PRINT \"L\";ERR;\" \";ERL:RESUME 2090",
        "2010 P%=0",
        "2020 GOSUB 100",
        "2030 PRINT FNr(" + e[0] + ")",
        "2035 PRINT FNi%(" + e[1] + ")",
        "2040 PROCp(" + e[2] + ")",
        "2045 PRINT W%((" + e[1] + ") AND 7)",
        "2050 PRINT W%(" + e[1] + ")",
        "2055 W(" + e[0] + ")=P%:PRINT W(1)",
        "2057 W%(2)=" + e[2] + ":PRINT W%(2)",
        "2058 W(3)=" + e[1] + ":PRINT W(3)",
        // Left by GOTO after two rounds, the frame staying on the stack.
        "2060 C%=0:REPEAT:C%=C%+1:IF C%>2 THEN 2065",
        "2062 UNTIL " + e[2],
        "2065 PRINT C%",
        "2070 PRINT FNd(D%)",
        "2080 T$=STRING$(200,\"a\")+T$:T$=T$+MID$(W$," + e[0] + ")+STR$(" + e[1] + "):PRINT LEN(T$)",
        "2090 P%=P%+1:IF P%<4 THEN 2020",
        "2095 END",
        // Each pass changes handlers half way.
        "3000 P%=0",
        "3010 ON ERROR PRINT \"N\";ERR;\" \";:RESUME NEXT",
        "3020 GOSUB 100",
        "3030 R=FNq(P%)" + kBitsOfR,
        "3040 K%=FNk%(P%):PRINT K%",
        "3050 ON ERROR PRINT \"L\";ERR;\" \";:RESUME 3080",
        "3060 C%=0:WHILE " + e[1] + ":C%=C%+1:IF C%<2 THEN WEND",
        "3065 PRINT C%",
        "3070 IF " + e[0] + " THEN PRINT \"T\" ELSE PRINT \"F\"",
        "3075 PRINT " + e[2],
        "3077 PRINT STR$(" + e[1] + ")",
        "3078 K%=FNa%(0)+FNa%(0):R=FNb(0)+FNb(0):PRINT K%" + kBitsOfR,
        "3080 P%=P%+1:IF P%<4 THEN 3010",
        "3090 END",
        // Deeper in the stack, inside procedures.
        "4000 ON ERROR PRINT \"E\";ERR;\" \";:RESUME NEXT",
        "4010 P%=0",
        "4020 GOSUB 100:PROCn(D% MOD 8)",
        "4030 P%=P%+1:IF P%<4 THEN 4020",
        "4040 END",
        "5000 DEF FNr(a)=a",
        "5010 DEF FNi%(a%)=a%",
        "5020 DEF PROCp(a):PRINT a:ENDPROC",
        "5030 DEF FNd(n%):IF n%>0 THEN =FNd(n%-1)+(" + e[1] + ")",
        "5035 =" + e[0],
        "5040 DEF FNq(a)=" + e[0],
        "5050 DEF FNk%(a)=" + e[2],
        "5060 DEF PROCn(n%):IF n%>0 THEN PROCn(n%-1):ENDPROC",
        "5065 LOCAL t:t=" + e[0] + ":V%=VARPTR(t):PRINT ~!V%;\" \";~!(V%+4)",
        "5070 K%=" + e[1] + ":PRINT K%",
        "5075 IF " + e[2] + " THEN PRINT \"T\"",
        "5080 ENDPROC",
        // One body for an integer and a real result: the same text wanted in
        // both types.
        "5090 DEF FNa%(a):GOTO 5100",
        "5095 DEF FNb(a):GOTO 5100",
        "5100 =" + e[2],
    };
    lines.insert(lines.end(), std::begin(parts), std::end(parts));
    for (int part = 1; part <= 4; ++part) lines.push_back("S%=" + std::to_string(part) + ":RUN");
    return lines;
}

std::vector<uint8_t> session(const uint8_t* data, size_t size) {
    const uint8_t* rest = data + kHeader;
    const size_t n = size - kHeader;
    std::string e[3];
    for (size_t i = 0; i < 3; ++i) {
        const size_t from = n * i / 3, to = n * (i + 1) / 3;
        e[i] = Grammar(rest + from, to - from).expression();
    }
    std::vector<uint8_t> keys;
    for (const std::string& line : program(data, e)) {
        keys.insert(keys.end(), line.begin(), line.end());
        keys.push_back(13);
    }
    return keys;
}

// What one run of the session shows, and whether Escape had to stop it.
std::string shown(const std::vector<uint8_t>& keys, bool compiling, bool& stopped) {
    values::compiled::set_enabled(compiling);
    fuzz::FuzzHost host(keys, kPollBudget);
    host.keep_shown();
    fuzz::run_interpreter(host);
    stopped = host.pressed_escape();
    return host.shown();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_private_directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeader || size > kMaxInput) return -1;
    editions::select(data[0] & 1 ? editions::kEarly : editions::kInterpreter);
    const std::vector<uint8_t> keys = session(data, size);
    bool stopped_with = false, stopped_without = false;
    const std::string with = shown(keys, true, stopped_with);
    const std::string without = shown(keys, false, stopped_without);
    values::compiled::set_enabled(true);
    editions::select(editions::kInterpreter);
    if (stopped_with || stopped_without || with == without) return 0;
    std::fprintf(stderr, "--- compiled\n%s\n--- evaluated\n%s\n", with.c_str(), without.c_str());
    __builtin_trap();
}
