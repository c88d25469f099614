// The tokenizer: typed text against the tokenised bytes it stores, for the
// constants, operators, variable references and every class routine; the
// statement-start rules, the errors and where tokenising stops; the modes and
// the early edition; and the EVAL entry.
//
// Variable records created by a typed line start at offset 278, so the first
// new variable is referred to as 279 (field 1); each case starts from a fresh
// workspace, and later records follow by the record lengths (12 for a real
// scalar of one letter, 9 for a% or A$, 8 for an array A(). A% to Z% and @%
// are resident records.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "core/execution.hpp"
#include "editions/edition.hpp"
#include "program/tokenizer.hpp"
#include "program/tokens.hpp"
#include "tests/support/session.hpp"

namespace {

using namespace program::tokens;
using Bytes = std::vector<uint8_t>;

// Internal codes.
constexpr uint8_t kOption = 0x30, kPling = 0x31, kHash = 0x33, kDollar = 0x34, kHex = 0x36,
                  kQuote = 0x37, kOpen = 0x38, kClose = 0x39, kTimes = 0x3A, kPlus = 0x3B,
                  kComma = 0x3C, kMinus = 0x3D, kSlash = 0x3F, kLessEqual = 0x47,
                  kNotEqual = 0x48, kGreaterEqual = 0x49, kColon = 0x4A, kSemicolon = 0x4B,
                  kLess = 0x4C, kEq = 0x4D, kGreater = 0x4E, kQuery = 0x4F, kPower = 0x5E,
                  kBraceOpen = 0x6B, kBar = 0x6C, kBraceClose = 0x6D, kTilde = 0x6E;

// Offsets of resident records (field 1).
constexpr uint16_t kHimemAt = 1, kLomemAt = 13, kPageAt = 25, kAtPercentAt = 36;
// A% is at 45 and the steps are 9 bytes, so C% is at 45 + 18 = 63 and Z% at 45 + 225 = 270. The
// next step would give 279, which is where the first new record is referred to. A letter outside A
// to Z gives an offset that belongs to no resident letter.
constexpr uint16_t resident(char letter) { return uint16_t(45 + 9 * (letter - 'A')); }

// A piece of expected output: one byte or a run of bytes.
struct Part {
    // Both constructors are left implicit so that a braced list can mix single codes, characters
    // and whole runs, as in seq({str(279), kEq, 0x0C, 3, 'A'}). The int form keeps the low eight
    // bits, so a value above 255 would be cut without a warning; use word() or line() for those.
    Bytes bytes;
    Part(int b) : bytes{uint8_t(b)} {}
    Part(Bytes b) : bytes(std::move(b)) {}
};
// Joins the pieces in the order given and adds nothing between them, so each expected list must
// spell out separators, closing brackets and inserted tokens itself.
Bytes seq(std::initializer_list<Part> parts) {
    Bytes out;
    for (const Part& p : parts) out.insert(out.end(), p.bytes.begin(), p.bytes.end());
    return out;
}
// The offset is stored low byte first: 279 is 0x0117, so real(279) is 0x11, 0x17, 0x01. The code
// byte carries the type of the variable: 0x10 for integer, 0x11 for real and 0x1C for string.
Bytes ref(uint8_t code, uint16_t at) { return {code, uint8_t(at), uint8_t(at >> 8)}; }
Bytes real(uint16_t at) { return ref(0x11, at); }
Bytes integer(uint16_t at) { return ref(0x10, at); }
Bytes str(uint16_t at) { return ref(0x1C, at); }
Bytes routine(uint16_t at) { return ref(0x10, at); }  // a PROC name
// An array element's reference and subscript count; subscripts follow.
Bytes element(uint8_t code, uint16_t at, uint8_t count) {
    // Array codes are the scalar codes plus 0x10: 0x20 integer, 0x21 real, 0x2C string. No opening
    // bracket is stored, because the count byte takes its place, but the closing one is and must
    // be added by the caller. X(1,2) is therefore real_array(279, 2), byte(1), kComma, byte(2),
    // kClose.
    return {code, uint8_t(at), uint8_t(at >> 8), count};
}
Bytes real_array(uint16_t at, uint8_t count) { return element(0x21, at, count); }
Bytes byte(uint8_t n) { return {0x01, n}; }
Bytes word(uint16_t n) { return {0x02, uint8_t(n), uint8_t(n >> 8)}; }
// A line number has its own code and takes three bytes whatever its size, so line(10) is 0x03, 10,
// 0 whereas the ordinary constant byte(10) is 0x01, 10. Many cases below differ only in which of
// the two is expected.
Bytes line(uint16_t n) { return {0x03, uint8_t(n), uint8_t(n >> 8)}; }
// Takes the bit pattern of a double and not its value, and stores it low byte first after the code
// 0x07. For 1.5 the pattern is 0x3FF8000000000000, so the last two bytes are 0xF8 and 0x3F. Giving
// bits makes the comparison exact to the last place.
Bytes real_constant(uint64_t bits) {
    Bytes b{0x07};
    for (int i = 0; i < 8; ++i) b.push_back(uint8_t(bits >> (8 * i)));
    return b;
}
// The length is a single byte that counts the stored characters, so s must not exceed 255
// characters. A doubled quote in the typed text counts once here.
Bytes text(const std::string& s) {
    Bytes b{0x0C, uint8_t(s.size())};
    b.insert(b.end(), s.begin(), s.end());
    return b;
}
// For text that is stored as it stands, with neither a code nor a length before it, as after REM,
// DATA and a star command.
Bytes raw(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Tokenises text (a 13 is added); the line buffer from byte 0 up to the
// bytes written.
Bytes tokenized(const std::string& typed) {
    // The tokenizer gets a bare pointer with no length, so the 13 is what marks the end of the
    // text. The copy t must outlive the call.
    std::string t = typed + '\r';
    program::tokenize_line(reinterpret_cast<const uint8_t*>(t.c_str()));
    const uint8_t* lb = core::line_buffer();
    // The line buffer is shared and the next call overwrites it, so the bytes are copied out
    // before returning. An error leaves through the exception and skips this copy; tests that want
    // the partial output read the buffer themselves.
    return Bytes(lb, lb + program::g_tokenized_length);
}
// The statements of the tokenised line (without the header and the 13).
Bytes statements(const std::string& typed) {
    Bytes b = tokenized(typed);
    // Drops the four header bytes and the final 13. An empty line still yields five bytes, so the
    // range is valid and the result is simply empty. The line number is lost here, so header
    // checks use tokenized() instead.
    return Bytes(b.begin() + 4, b.end() - 1);
}
// The error the text raises, or -1.
int error_of(const std::string& typed) {
    // Turns the exception into a number that can be compared. Exceptions of other types are not
    // caught and make the test fail. The tokenizer's globals, such as the stop position and the
    // written length, keep their values for the caller to inspect afterwards.
    try {
        tokenized(typed);
    } catch (const core::BasicError& e) {
        return e.number;
    }
    return -1;
}

// The expected bytes leave out the header and the 13, to match what statements() returns.
struct Case {
    const char* typed;
    Bytes expected;
};
struct ErrorCase {
    const char* typed;
    int error;
};

// Fixture for the tests below. The interpreter state is global, so the offsets in the expected
// bytes hold only after fresh(). SetUp calls it once per test, while check() and check_errors()
// call it again before each row; tests with bare EXPECT lines share one workspace and see the
// records made by earlier lines.
class Tokenizer : public ::testing::Test {
protected:
    void SetUp() override { fresh(); }
    void TearDown() override {
        // The edition and the tokenizer mode are globals that outlive a test, and fresh() leaves
        // the mode as it was set, which the mode tests rely on. Without this reset a test that
        // selects the early edition or another mode would change the results of those run after
        // it.
        editions::select(editions::kInterpreter);
        program::g_tokenizer_mode = program::kModeNormal;
    }
    void fresh() { test::fresh_interpreter(host_); }

    // Each case on a fresh workspace: its statements against the expected bytes.
    void check(const std::vector<Case>& cases) {
        // The exception is caught inside the loop so that one refused row is reported with its
        // error number and stop position and the remaining rows still run. The trace adds the
        // typed text to a failure message, since all rows share the same line of source.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.typed);
            fresh();
            try {
                EXPECT_EQ(statements(c.typed), c.expected);
            } catch (const core::BasicError& e) {
                ADD_FAILURE() << "error " << e.number << " at " << program::g_tokenizer_stop;
            }
        }
    }
    void check_errors(const std::vector<ErrorCase>& cases) {
        for (const ErrorCase& c : cases) {
            SCOPED_TRACE(c.typed);
            fresh();
            EXPECT_EQ(error_of(c.typed), c.error);
        }
    }

    test::ScriptHost host_;
};

// ---- The line header.

TEST_F(Tokenizer, LineHeaderHoldsDigitCountNumberAndLength) {
    EXPECT_EQ(tokenized("10 PRINT"), Bytes({2, 10, 0, 5, kPrint, 13}));
    EXPECT_EQ(tokenized("PRINT"), Bytes({0, 0, 0, 5, kPrint, 13}));
    EXPECT_EQ(tokenized("   00010 END"), Bytes({5, 10, 0, 5, kEnd, 13}));
    EXPECT_EQ(tokenized("65279 STOP"), Bytes({5, 0xFF, 0xFE, 5, kStop, 13}));
    EXPECT_EQ(tokenized("0"), Bytes({1, 0, 0, 4, 13}));
    EXPECT_EQ(tokenized(""), Bytes({0, 0, 0, 4, 13}));
    EXPECT_EQ(tokenized("    "), Bytes({0, 0, 0, 4, 13}));
    EXPECT_EQ(program::g_tokenized_length, 5);
}

// The highest line number is 65279, which is 0xFEFF, so a stored number has no high byte of 0xFF.
// The row with eleven digits goes past 32 bits as well, so the check has to hold while digits are
// being gathered and must not depend on a wrapped value.
TEST_F(Tokenizer, LineNumbersFrom65280AreTooBig) {
    check_errors({{"65280 STOP", core::kErrTooBig},
                  {"65535", core::kErrTooBig},
                  {"65536 STOP", core::kErrTooBig},
                  {"99999999999 STOP", core::kErrTooBig}});
}

// ---- Constants.

TEST_F(Tokenizer, NumericLiteralsAreStoredByTheirValue) {
    const Bytes x = seq({real(279), kEq});
    auto assign = [&](Bytes value) { return seq({x, value}); };
    // The rows sit on both sides of each change of form: one byte up to 255, two up to 65535, four
    // up to 2147483647, then a real. A point or an exponent makes a real, as in 12. and 1E5, yet
    // "0." is stored as the byte 0. The pattern for 1.2 ends in 34, one unit above the nearest
    // double (ending in 33), so the bits cannot be replaced by a C++ literal. Hexadecimal
    // constants keep a marker before them and stay integers up to &FFFFFFFF.
    check({
        {"X=0", assign(byte(0))},
        {"X=255", assign(byte(255))},
        {"X=256", assign(word(256))},
        {"X=300", assign({0x02, 0x2C, 0x01})},
        {"X=65535", assign(word(65535))},
        {"X=65536", assign({0x04, 0x00, 0x00, 0x01, 0x00})},
        {"X=70000", assign({0x04, 0x70, 0x11, 0x01, 0x00})},
        {"X=2147483647", assign({0x04, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"X=2147483648", assign(real_constant(0x41E0000000000000))},
        {"X=1.5", assign(real_constant(0x3FF8000000000000))},
        {"X=.5", assign(real_constant(0x3FE0000000000000))},
        {"X=12.", assign(real_constant(0x4028000000000000))},
        {"X=0.", assign(byte(0))},
        {"X=1.2", assign(real_constant(0x3FF3333333333334))},
        {"X=1E5", assign(real_constant(0x40F86A0000000000))},
        // "+" is no exponent sign: the E is taken, the + is an operator.
        {"X=1E+3", assign(seq({real_constant(0x3FF0000000000000), kPlus, byte(3)}))},
        {"X=&FF", assign({kHex, 0x01, 0xFF})},
        {"X=&100", assign({kHex, 0x02, 0x00, 0x01})},
        {"X=&12345", assign({kHex, 0x04, 0x45, 0x23, 0x01, 0x00})},
        {"X=&FFFFFFFF", assign({kHex, 0x04, 0xFF, 0xFF, 0xFF, 0xFF})},
    });
}

TEST_F(Tokenizer, StringLiteralsStoreOneQuoteForTwo) {
    // The outer quotes are not stored, and inside them two quotes stand for one. Four quotes in a
    // row are thus an opening one, a pair and a closing one, which gives length 1. Blanks and
    // colons within the quotes are kept and do not end the statement.
    check({
        {"A$=\"A\"\"B\"", seq({str(279), kEq, 0x0C, 3, 'A', '"', 'B'})},
        {"A$=\"\"", seq({str(279), kEq, 0x0C, 0})},
        {"A$=\"\"\"\"", seq({str(279), kEq, 0x0C, 1, '"'})},
        {"A$=\" a:b \"", seq({str(279), kEq, text(" a:b ")})},
    });
}

// ---- Expressions.

TEST_F(Tokenizer, OperatorsAndTheirCodes) {
    const Bytes x = seq({real(279), kEq});
    // A comparison written with two characters becomes a single code, and blanks around operators
    // leave no trace. A sign before an operand has the same code as the binary operator, and the
    // "=" of a comparison the same as that of the assignment, so only the position tells them
    // apart.
    check({
        {"X=1+2*3-4/5^6", seq({x, byte(1), kPlus, byte(2), kTimes, byte(3), kMinus, byte(4),
                               kSlash, byte(5), kPower, byte(6)})},
        {"X=1<2", seq({x, byte(1), kLess, byte(2)})},
        {"X=1<=2", seq({x, byte(1), kLessEqual, byte(2)})},
        {"X=1<>2", seq({x, byte(1), kNotEqual, byte(2)})},
        {"X=1>=2", seq({x, byte(1), kGreaterEqual, byte(2)})},
        {"X=1>2", seq({x, byte(1), kGreater, byte(2)})},
        {"X=1=2", seq({x, byte(1), kEq, byte(2)})},
        {"X=7 MOD 2 DIV 1", seq({x, byte(7), kMod, byte(2), kDiv, byte(1)})},
        {"X=1 AND 2 OR 3 EOR 4", seq({x, byte(1), kAnd, byte(2), kOr, byte(3), kEor, byte(4)})},
        {"X=NOT 1", seq({x, kNot, byte(1)})},
        {"X=-1", seq({x, kMinus, byte(1)})},
        {"X=+1", seq({x, kPlus, byte(1)})},
        {"X=-(1+2)", seq({x, kMinus, kOpen, byte(1), kPlus, byte(2), kClose})},
        {"X = 1 + 2", seq({x, byte(1), kPlus, byte(2)})},
    });
}

TEST_F(Tokenizer, PrefixIndirectionBracketsItsOperand) {
    const Bytes x = seq({real(279), kEq});
    // The added brackets enclose a single operand, so !Y+1 is stored as !(Y)+1 and the addition
    // lies outside. Brackets that were typed are used as they are and not doubled, and nested
    // prefixes close once for each level. Y is at 291 because the record of X, 12 bytes long, is
    // created first.
    check({
        {"X=?Y", seq({x, kQuery, kOpen, real(291), kClose})},
        {"X=!Y+1", seq({x, kPling, kOpen, real(291), kClose, kPlus, byte(1)})},
        {"X=?(Y+1)", seq({x, kQuery, kOpen, real(291), kPlus, byte(1), kClose})},
        {"X=??Y", seq({x, kQuery, kOpen, kQuery, kOpen, real(291), kClose, kClose})},
        // Infix indirection and the | operator are not bracketed.
        {"X=Y?1", seq({x, real(291), kQuery, byte(1)})},
        {"X=Y!1", seq({x, real(291), kPling, byte(1)})},
        {"X=|Y", seq({x, kBar, real(291)})},
        {"X=Y|2", seq({x, real(291), kBar, byte(2)})},
    });
}

TEST_F(Tokenizer, ResidentVariablesAndPseudoVariables) {
    const Bytes x = seq({real(279), kEq});
    // In an expression HIMEM, LOMEM and PAGE are stored as integer references to resident records,
    // while TIME and DATE keep keyword tokens. In PAGE=X the X is at 279, since naming a resident
    // variable creates no new record.
    check({
        {"X=HIMEM+LOMEM+PAGE", seq({x, integer(kHimemAt), kPlus, integer(kLomemAt), kPlus,
                                    integer(kPageAt)})},
        {"X=A%+Z%+@%", seq({x, integer(resident('A')), kPlus, integer(resident('Z')), kPlus,
                            integer(kAtPercentAt)})},
        {"X=TIME", seq({x, kTime})},
        {"X=DATE", seq({x, kDate})},
        // At a statement start they are statements of their own.
        {"HIMEM=1", seq({kHimem, kEq, byte(1)})},
        {"PAGE=X", seq({kPage, kEq, real(279)})},
        {"TIME=0", seq({kTime, kEq, byte(0)})},
        {"DATE=1", seq({kDate, kEq, byte(1)})},
    });
}

TEST_F(Tokenizer, StringComparisonsAreNumericOperands) {
    // X at 279; A$ at 291 and B$ at 300 (string records are 9 bytes).
    const Bytes x = seq({real(279), kEq});
    // A string operand is accepted where a number is wanted if a comparison follows, because the
    // result of the comparison is numeric. The whole string expression comes before the
    // comparison, so "A"+A$="AB" joins first. In that row Y is at 300, the place B$ has in others,
    // since records follow the order in which names are met.
    check({
        {"X=A$<B$", seq({x, str(291), kLess, str(300)})},
        {"X=A$<>\"\"", seq({x, str(291), kNotEqual, text("")})},
        {"X=\"A\"+A$=\"AB\" AND Y", seq({x, text("A"), kPlus, str(291), kEq, text("AB"), kAnd,
                                       real(300)})},
        {"X=(A$)=B$", seq({x, kOpen, str(291), kClose, kEq, str(300)})},
        {"X=1+(A$>=B$)", seq({x, byte(1), kPlus, kOpen, str(291), kGreaterEqual, str(300), kClose})},
        {"X=-(A$=\"\")", seq({x, kMinus, kOpen, str(291), kEq, text(""), kClose})},
        {"X=$Y=\"A\"", seq({x, kDollar, kOpen, real(291), kClose, kEq, text("A")})},
    });
}

// String expressions take + and brackets, and $X is bracketed like the numeric prefixes. In the
// last row B$( is an array, so its reference code is 0x2C and the subscript inside it is a numeric
// expression.
TEST_F(Tokenizer, StringExpressions) {
    // A$ at 279, B$ at 288, C$ at 297, X at 288 when it comes second.
    check({
        {"A$=B$+\"X\"+C$", seq({str(279), kEq, str(288), kPlus, text("X"), kPlus, str(297)})},
        {"A$=$X", seq({str(279), kEq, kDollar, kOpen, real(288), kClose})},
        {"A$=(B$+\"X\")", seq({str(279), kEq, kOpen, str(288), kPlus, text("X"), kClose})},
        {"A$=B$(1)", seq({str(279), kEq, element(0x2C, 288, 1), byte(1), kClose})},
    });
}

// ---- Functions: the argument forms of their classes.

TEST_F(Tokenizer, OneArgumentFunctionsAlwaysBracketTheirArgument) {
    const Bytes x = seq({real(279), kEq});  // X at 279, Y at 291
    // Without a typed bracket the argument is one operand, so ABS Y*2 means ABS(Y)*2 and differs
    // from ABS(Y*2). The stored form is the same whether the brackets were typed or added, which
    // leaves one form to evaluate. Nested calls close one after another: SIN RAD 30 ends in two
    // closing brackets.
    check({
        {"X=ABS Y*2", seq({x, kAbs, kOpen, real(291), kClose, kTimes, byte(2)})},
        {"X=ABS(Y)*2", seq({x, kAbs, kOpen, real(291), kClose, kTimes, byte(2)})},
        {"X=ABS(Y*2)", seq({x, kAbs, kOpen, real(291), kTimes, byte(2), kClose})},
        {"X=ABS (Y)", seq({x, kAbs, kOpen, real(291), kClose})},
        {"X=SIN RAD 30", seq({x, kSin, kOpen, kRad, kOpen, byte(30), kClose, kClose})},
        {"X=SQR &10", seq({x, kSqr, kOpen, kHex, 0x01, 0x10, kClose})},
        {"X=INT PI", seq({x, kInt, kOpen, kPi, kClose})},
        {"X=SGN HIMEM", seq({x, kSgn, kOpen, integer(kHimemAt), kClose})},
        {"X=USR 100", seq({x, kUsr, kOpen, byte(100), kClose})},
        {"X=ABS LEN A$", seq({x, kAbs, kOpen, kLen, kOpen, str(291), kClose, kClose})},
        {"X=ADVAL 1.5", seq({x, kAdval, kOpen, real_constant(0x3FF8000000000000), kClose})},
        // STR$, CHR$ and SPC give strings; STR$ may have ~ before its argument.
        {"A$=STR$~Y", seq({str(279), kEq, kStrS, kTilde, kOpen, real(288), kClose})},
        {"A$=STR$ Y", seq({str(279), kEq, kStrS, kOpen, real(288), kClose})},
        {"A$=CHR$ 65+B$", seq({str(279), kEq, kChrS, kOpen, byte(65), kClose, kPlus, str(288)})},
        {"A$=SPC(3)", seq({str(279), kEq, kSpc, kOpen, byte(3), kClose})},
    });
}

TEST_F(Tokenizer, StringArgumentFunctionsBracketTheirString) {
    const Bytes x = seq({real(279), kEq});  // A$ at 291, B$ at 300
    // After a string operand a "+" is ambiguous, so what follows it decides. In LEN A$+1 a number
    // follows, the argument ends and the + is numeric; in LEN A$+B$ it joins the strings inside
    // the brackets.
    check({
        {"X=LEN A$", seq({x, kLen, kOpen, str(291), kClose})},
        {"X=LEN(A$)", seq({x, kLen, kOpen, str(291), kClose})},
        // "+" continues the argument only when a string follows.
        {"X=LEN A$+1", seq({x, kLen, kOpen, str(291), kClose, kPlus, byte(1)})},
        {"X=LEN A$+B$", seq({x, kLen, kOpen, str(291), kPlus, str(300), kClose})},
        {"X=ASC\"A\"", seq({x, kAsc, kOpen, text("A"), kClose})},
        {"X=VAL(\"1\"+A$)", seq({x, kVal, kOpen, text("1"), kPlus, str(291), kClose})},
        {"X=EVAL A$", seq({x, kEval, kOpen, str(291), kClose})},
    });
}

TEST_F(Tokenizer, FunctionsWithTheirArgumentLists) {
    const Bytes x = seq({real(279), kEq});
    const Bytes a = seq({str(279), kEq});
    // For functions that need a bracket the opening one is part of the name and is not stored,
    // while the closing one is: INKEY(10) is the token, byte(10), kClose. RND can stand alone, so
    // its opening bracket is stored to show that an argument follows. VARPTR(A$(2)) ends in two
    // closing brackets, one for the subscript and one for the function; MATDET has just that of
    // its array element.
    check({
        {"X=RND", seq({x, kRnd})},
        {"X=RND(6)", seq({x, kRnd, kOpen, byte(6), kClose})},
        {"X=INKEY(10)", seq({x, kInkey, byte(10), kClose})},
        {"A$=INKEY$(0)", seq({a, kInkeyS, byte(0), kClose})},
        {"X=INSTR(A$,\"B\",2)", seq({x, kInstr, str(291), kComma, text("B"), kComma, byte(2), kClose})},
        {"X=INSTR(A$,\"B\")", seq({x, kInstr, str(291), kComma, text("B"), kClose})},
        {"X=POINT(1,2)", seq({x, kPoint, byte(1), kComma, byte(2), kClose})},
        {"A$=LEFT$(B$,2)+RIGHT$(B$,1)", seq({a, kLeftS, str(288), kComma, byte(2), kClose, kPlus,
                                             kRightS, str(288), kComma, byte(1), kClose})},
        {"A$=MID$(B$,2)", seq({a, kMidS, str(288), kComma, byte(2), kClose})},
        {"A$=MID$(B$,2,3)", seq({a, kMidS, str(288), kComma, byte(2), kComma, byte(3), kClose})},
        {"A$=STRING$(3,\"AB\")", seq({a, kStringS, byte(3), kComma, text("AB"), kClose})},
        {"X=VARPTR(Y)", seq({x, kVarptr, real(291), kClose})},
        {"X=VARPTR(A$(2))", seq({x, kVarptr, element(0x2C, 291, 1), byte(2), kClose, kClose})},
        {"X=GET+COUNT+POS+VPOS+ERR+ERL+TRUE+FALSE",
         seq({x, kGet, kPlus, kCount, kPlus, kPos, kPlus, kVpos, kPlus, kErr, kPlus, kErl, kPlus,
              kTrue, kPlus, kFalse})},
        {"A$=GET$+CGET$", seq({a, kGetS, kPlus, kCgetS})},
        {"X=MATDET A(1)", seq({x, kMatDet, real_array(291, 1), byte(1), kClose})},
    });
}

TEST_F(Tokenizer, ChannelFunctions) {
    const Bytes x = seq({real(279), kEq});
    // The # must be typed but is not stored, because the token already implies a channel. PRINT,
    // INPUT and READ differ: they are valid without a channel and so store kHash.
    check({
        {"X=EOF#Y", seq({x, kEof, real(291)})},
        {"X=BGET#C%", seq({x, kBget, integer(resident('C'))})},
        {"X=EXT#C%+PTR#C%", seq({x, kExt, integer(resident('C')), kPlus, kPtr, integer(resident('C'))})},
        {"X=EOF#C(1)", seq({x, kEof, real_array(291, 1), byte(1), kClose})},
    });
}

// The type of the function comes from the suffix of its name, and that decides whether the call is
// a number or a string: FNs$="X" assigned to X is a comparison. The name takes all the letters
// that follow, so FNPRINT is a function called PRINT. Blanks between FN, the name and its bracket
// are dropped.
TEST_F(Tokenizer, FunctionCallsByName) {
    // FNf's record [FN f] is a real name at 291; FNs$ a string name at 288.
    check({
        {"X=FNf(1,2)", seq({real(279), kEq, kFn, real(291), kOpen, byte(1), kComma, byte(2), kClose})},
        {"X=FNf", seq({real(279), kEq, kFn, real(291)})},
        {"X=FNa%+1", seq({real(279), kEq, kFn, integer(291), kPlus, byte(1)})},
        {"A$=FNs$+\"X\"", seq({str(279), kEq, kFn, str(288), kPlus, text("X")})},
        {"X=FNs$=\"X\"", seq({real(279), kEq, kFn, str(291), kEq, text("X")})},
        {"X=FN x", seq({real(279), kEq, kFn, real(291)})},
        {"X=FNPRINT", seq({real(279), kEq, kFn, real(291)})},
        // As LIST writes it: a blank after a real function's name.
        {"X=FN f (1)", seq({real(279), kEq, kFn, real(291), kOpen, byte(1), kClose})},
    });
}

TEST_F(Tokenizer, SearchWithItsOptions) {
    const Bytes x = seq({real(279), kEq});  // the array at 291
    // The options come after the closing bracket and are stored as plain letters, not as variable
    // references, so U and X create no records. Blanks before an option letter are dropped.
    check({
        {"X=SEARCH(A(0),5)", seq({x, kSearch, real_array(291, 1), byte(0), kClose, kComma, byte(5), kClose})},
        {"X=SEARCH(N$(1),\"P\")", seq({x, kSearch, element(0x2C, 291, 1), byte(1), kClose, kComma,
                                        text("P"), kClose})},
        {"X=SEARCH(N$(1),\"P\"),U", seq({x, kSearch, element(0x2C, 291, 1), byte(1), kClose,
                                          kComma, text("P"), kClose, kComma, 'U'})},
        {"X=SEARCH(N$(1),\"P\"),U,X", seq({x, kSearch, element(0x2C, 291, 1), byte(1), kClose,
                                            kComma, text("P"), kClose, kComma, 'U', kComma, 'X'})},
        {"X=SEARCH(N$(1),\"P\"), S", seq({x, kSearch, element(0x2C, 291, 1), byte(1), kClose,
                                           kComma, text("P"), kClose, kComma, 'S'})},
    });
}

// ---- Variables.

TEST_F(Tokenizer, VariableReferencesAndArrayElements) {
    // The record of an array is created before its subscripts are read, so in X(Y(1)) the outer X(
    // is at 279 and Y( at 287. In X=X(X) the scalar comes first at 279, the array at 291, and the
    // last X finds the scalar again.
    check({
        {"X(1,2)=3", seq({real_array(279, 2), byte(1), kComma, byte(2), kClose, kEq, byte(3)})},
        {"A%(1)=2", seq({element(0x20, 279, 1), byte(1), kClose, kEq, byte(2)})},
        {"A$(1)=\"X\"", seq({element(0x2C, 279, 1), byte(1), kClose, kEq, text("X")})},
        {"X(Y(1))=2", seq({real_array(279, 1), real_array(287, 1), byte(1), kClose, kClose, kEq, byte(2)})},
        {"Xy_`@9=1", seq({real(279), kEq, byte(1)})},
        {"total=1", seq({real(279), kEq, byte(1)})},
        {"A%=1", seq({integer(resident('A')), kEq, byte(1)})},
        // A scalar and an array with the same letters are different records.
        {"X=X(X)", seq({real(279), kEq, real_array(291, 1), real(279), kClose})},
        // A name takes every letter, keywords inside it included.
        {"XAND1=2", seq({real(279), kEq, byte(2)})},
        {"A =1", seq({real(279), kEq, byte(1)})},
        {"A=A", seq({real(279), kEq, real(279)})},
    });
}

// ---- Statements by class.

TEST_F(Tokenizer, AssignmentsAndTheirForms) {
    // Assignments through an address use the same bracketing as in expressions, and in X?2=3 the
    // infix form stays unbracketed. Q5% is not one of the resident single letters, so it gets a
    // new record at 279, whereas X% does not. A leading "=" is a statement of its own, and empty
    // statements between colons are kept.
    check({
        {"LET X=1", seq({kLet, real(279), kEq, byte(1)})},
        {"LET A$=\"A\"", seq({kLet, str(279), kEq, text("A")})},
        {"?X=1", seq({kQuery, kOpen, real(279), kClose, kEq, byte(1)})},
        {"!(X+4)=1", seq({kPling, kOpen, real(279), kPlus, byte(4), kClose, kEq, byte(1)})},
        {"$X=\"A\"", seq({kDollar, kOpen, real(279), kClose, kEq, text("A")})},
        {"LET ?X=1", seq({kLet, kQuery, kOpen, real(279), kClose, kEq, byte(1)})},
        {"X?2=3", seq({real(279), kQuery, byte(2), kEq, byte(3)})},
        {"X%!4=3", seq({integer(resident('X')), kPling, byte(4), kEq, byte(3)})},
        {"Q5%!4=3", seq({integer(279), kPling, byte(4), kEq, byte(3)})},
        {"=X*2", seq({kEq, real(279), kTimes, byte(2)})},
        {"=A$", seq({kEq, str(279)})},
        {"::", {kColon, kColon}},
        {"X=1:Y=2", seq({real(279), kEq, byte(1), kColon, real(291), kEq, byte(2)})},
    });
}

TEST_F(Tokenizer, RemDataAndStarCommandsKeepTheirText) {
    // REM and DATA keep what follows unchanged, colons and blanks included. The exception is a REM
    // whose text starts with a star: the blanks before the star are dropped and the command word
    // is put in capitals, as for a star command itself. Only that first word changes; "x y" after
    // CAT keeps its case.
    check({
        {"REM  hello", seq({kRem, raw("  hello")})},
        {"REM", {kRem}},
        {"REM:PRINT", seq({kRem, raw(":PRINT")})},
        {"REM   *fx 1,2", seq({kRem, raw("*FX 1,2")})},
        {"DATA 1, abc,\"x\"", seq({kData, raw(" 1, abc,\"x\"")})},
        {"*cat x y", seq({0x6F, raw("CAT x y")})},
        {"  *fx  1", seq({0x6F, raw("FX  1")})},
        {"*", {0x6F}},
    });
}

TEST_F(Tokenizer, KeywordsAndAbbreviations) {
    // Keywords are matched at the start of the text without needing a blank after them, so PRINTX
    // is PRINT followed by X. END without a dot is complete, so "END." has to stand for a longer
    // word and gives ENDPROC. ENDWHILE and WEND share one token, as do COLOR and COLOUR.
    check({
        {"PRINT", {kPrint}},
        {"P.", {kPrint}},
        {"PR.", {kPrint}},
        {"PRI.", {kPrint}},
        {"PRINTX", seq({kPrint, real(279)})},
        {"END", {kEnd}},
        {"END.", {kEndproc}},
        {"ENDPROC", {kEndproc}},
        {"ENDWHILE", {kWend}},
        {"ENDW.", {kWend}},
        {"WEND", {kWend}},
        {"COLOR 1", {kColour, 0x01, 1}},
        {"COLOUR 1", {kColour, 0x01, 1}},
        {"CLS:CLG:REPORT:RETURN:STOP:REPEAT", {kCls, kColon, kClg, kColon, kReport, kColon, kReturn,
                                               kColon, kStop, kColon, kRepeat}},
    });
}

TEST_F(Tokenizer, StatementsWithoutArgumentsMayBeFollowedDirectly) {
    // No separator is inserted between such a statement and the next: CLS PRINT becomes two
    // adjacent tokens, and the colon appears only where it was typed.
    check({
        {"CLS PRINT", {kCls, kPrint}},
        {"REPEAT X=1", seq({kRepeat, real(279), kEq, byte(1)})},
        {"CLEAR CLS", {kClear, kCls}},
        {"ENDIF", {kEndif}},
        {"ENDIF:CLS", {kEndif, kColon, kCls}},
    });
}

TEST_F(Tokenizer, RunAndTheJumps) {
    // A literal target is stored as a line number even when it would fit in one byte, so GOTO 255
    // is line(255). A target that starts with a variable or a bracket is an ordinary expression,
    // and its constants take the ordinary forms, such as byte(10) in X*10. After a literal target
    // another statement may follow directly.
    check({
        {"RUN", {kRun}},
        {"RUN 100", seq({kRun, line(100)})},
        {"RUN X", seq({kRun, real(279)})},
        {"RUN:CLS", {kRun, kColon, kCls}},
        {"GOTO 255", seq({kGoto, line(255)})},
        {"GOTO 65279", seq({kGoto, line(65279)})},
        {"GOTO X*10", seq({kGoto, real(279), kTimes, byte(10)})},
        {"GOTO 10 PRINT", seq({kGoto, line(10), kPrint})},
        {"GOSUB 10", seq({kGosub, line(10)})},
        {"GOSUB (X)", seq({kGosub, kOpen, real(279), kClose})},
        {"RESTORE", {kRestore}},
        {"RESTORE 100", seq({kRestore, line(100)})},
        {"RESTORE X+1", seq({kRestore, real(279), kPlus, byte(1)})},
    });
}

TEST_F(Tokenizer, IfThenElse) {
    const Bytes if_x = seq({kIf, real(279)});
    // A missing THEN is inserted before a keyword, and a colon before ELSE unless one was typed. A
    // number directly after THEN or ELSE is a line number. WHILE and UNTIL take a condition too
    // but get no THEN. Before an assignment THEN must be typed, which the syntax error for "IF X
    // Y=1" covers.
    check({
        {"IF X THEN 100 ELSE 200", seq({if_x, kThen, line(100), kColon, kElse, line(200)})},
        {"IF X PRINT \"Y\"", seq({if_x, kThen, kPrint, text("Y")})},
        {"IF X THEN PRINT 1 ELSE PRINT 2", seq({if_x, kThen, kPrint, byte(1), kColon, kElse, kPrint, byte(2)})},
        {"IF X PRINT 1 ELSE PRINT 2", seq({if_x, kThen, kPrint, byte(1), kColon, kElse, kPrint, byte(2)})},
        {"IF X THEN", seq({if_x, kThen})},
        {"IF X THEN Y=1", seq({if_x, kThen, real(291), kEq, byte(1)})},
        {"IF X THEN100", seq({if_x, kThen, line(100)})},
        {"IF X ELSE 20", seq({if_x, kThen, kColon, kElse, line(20)})},
        {"IF X THEN PRINT:ELSE PRINT", seq({if_x, kThen, kPrint, kColon, kElse, kPrint})},
        // The byte before ELSE is the constant 74 (0x4A), not a separator.
        {"IF X THEN PRINT 74 ELSE 9", seq({if_x, kThen, kPrint, byte(74), kColon, kElse, line(9)})},
        {"IF A$=\"Y\" END", seq({kIf, str(279), kEq, text("Y"), kThen, kEnd})},
        {"IF X=1 AND Y THEN STOP", seq({if_x, kEq, byte(1), kAnd, real(291), kThen, kStop})},
        {"IF X IF Y PRINT", seq({if_x, kThen, kIf, real(291), kThen, kPrint})},
        {"WHILE X<3:WEND", seq({kWhile, real(279), kLess, byte(3), kColon, kWend})},
        {"WHILE X PRINT", seq({kWhile, real(279), kPrint})},
        {"UNTIL X", seq({kUntil, real(279)})},
    });
}

TEST_F(Tokenizer, ElseAtALineStartGetsNoSeparator) {
    // At the start of a line, or after a typed colon, there is nothing to separate, so ELSE is
    // written alone. After CLS on the same line the colon is inserted as it is within an IF.
    EXPECT_EQ(tokenized("40 ELSE"), Bytes({2, 40, 0, 5, kElse, 13}));
    EXPECT_EQ(statements("::ELSE"), Bytes({kColon, kColon, kElse}));
    EXPECT_EQ(statements("CLS ELSE"), Bytes({kCls, kColon, kElse}));
}

TEST_F(Tokenizer, OnGotoGosubAndOnError) {
    // Literal targets are stored as line numbers until the first one that is not a literal. From
    // there on the list holds ordinary constants, so the 30 after Y is byte(30). ELSE after the
    // targets gets the same inserted colon as in an IF.
    check({
        {"ON X GOTO 10,20", seq({kOn, real(279), kGoto, line(10), kComma, line(20)})},
        // After a target that is no literal, N separated by "," or ";".
        {"ON X GOSUB 10,Y;30", seq({kOn, real(279), kGosub, line(10), kComma, real(291), kSemicolon,
                                    byte(30)})},
        {"ON X GOTO 10 ELSE 20", seq({kOn, real(279), kGoto, line(10), kColon, kElse, line(20)})},
        {"ON X GOTO 10,20 ELSE PRINT 5", seq({kOn, real(279), kGoto, line(10), kComma, line(20),
                                              kColon, kElse, kPrint, byte(5)})},
        {"ON ERROR OFF", {kOn, kError, kOff}},
        {"ON ERROR PRINT ERR", {kOn, kError, kPrint, kErr}},
        {"ON ERROR GOTO 100", seq({kOn, kError, kGoto, line(100)})},
    });
}

// A PROC name is stored with the integer code 0x10 although it has no suffix, while an FN name
// takes the code of its type. Y% is resident and adds no record, so Z follows X directly at 292 +
// 12 = 304. Blanks around names and brackets change nothing in the stored bytes.
TEST_F(Tokenizer, DefProcAndFn) {
    // PROCa's record [PROC a] is 13 bytes: X follows at 292, Z at 304.
    check({
        {"DEF PROCa", seq({kDef, kProc, routine(279)})},
        {"DEF PROCa(X,RETURN Y%,Z)", seq({kDef, kProc, routine(279), kOpen, real(292), kComma,
                                          kReturn, integer(resident('Y')), kComma, real(304),
                                          kClose})},
        {"DEF PROCa:PRINT", seq({kDef, kProc, routine(279), kColon, kPrint})},
        // [FN s q] is 14 bytes: X at 293.
        {"DEF FNsq(X)=X*X", seq({kDef, kFn, real(279), kOpen, real(293), kClose, kEq, real(293),
                                 kTimes, real(293)})},
        {"DEF FNs$=\"X\"", seq({kDef, kFn, str(279), kEq, text("X")})},
        {"DEF FN sq (X )=X *X ", seq({kDef, kFn, real(279), kOpen, real(293), kClose, kEq,
                                      real(293), kTimes, real(293)})},
        {"PROCa", seq({kProc, routine(279)})},
        {"PROC a(1,\"X\")", seq({kProc, routine(279), kOpen, byte(1), kComma, text("X"), kClose})},
        {"PROCa:PROCa", seq({kProc, routine(279), kColon, kProc, routine(279)})},
        {"LOCAL X,A$", seq({kLocal, real(279), kComma, str(291)})},
    });
}

TEST_F(Tokenizer, GraphicsAndSoundStatements) {
    // Negative arguments are not folded into the constant: -15 is stored as kMinus and byte(15).
    // The colon and the end of the line close a list, but for VDU a trailing comma or semicolon is
    // kept because it is part of the meaning.
    check({
        {"DRAW 1,2", seq({kDraw, byte(1), kComma, byte(2)})},
        {"MOVE X,Y", seq({kMove, real(279), kComma, real(291)})},
        {"GCOL 0,1", seq({kGcol, byte(0), kComma, byte(1)})},
        {"PLOT 4,1,2", seq({kPlot, byte(4), kComma, byte(1), kComma, byte(2)})},
        {"SOUND 1,-15,53,20", seq({kSound, byte(1), kComma, kMinus, byte(15), kComma, byte(53),
                                   kComma, byte(20)})},
        {"ENVELOPE 1,2", seq({kEnvelope, byte(1), kComma, byte(2)})},
        {"MODE 3", seq({kMode, byte(3)})},
        {"WIDTH 0", seq({kWidth, byte(0)})},
        {"PRECISION 5", seq({kPrecision, byte(5)})},
        {"VDU 7", seq({kVdu, byte(7)})},
        // A separator may end the list: VDU 65; sends a 16-bit value.
        {"VDU 65;", seq({kVdu, byte(65), kSemicolon})},
        {"VDU 23,1,0;0;", seq({kVdu, byte(23), kComma, byte(1), kComma, byte(0), kSemicolon, byte(0),
                               kSemicolon})},
        {"VDU 1,", seq({kVdu, byte(1), kComma})},
    });
}

TEST_F(Tokenizer, InputForms) {
    const uint16_t c = resident('C');
    // A semicolon is inserted before the closing brace, so {"X";Y} is stored as if Y were followed
    // by one. LINE(5) stores its opening bracket because LINE may stand without one; TAB( implies
    // its own. An array named with empty brackets has the count 0 and still ends in kClose.
    check({
        {"INPUT A", seq({kInput, real(279)})},
        {"INPUT A,B$", seq({kInput, real(279), kComma, str(291)})},
        {"INPUT \"N\";N$", seq({kInput, text("N"), kSemicolon, str(279)})},
        {"INPUT \"N\",N$", seq({kInput, text("N"), kComma, str(279)})},
        {"INPUT ,A", seq({kInput, kComma, real(279)})},
        {"INPUT LINE A$", seq({kInput, kLine, str(279)})},
        {"INPUT LINE(5) A$", seq({kInput, kLine, kOpen, byte(5), kClose, str(279)})},
        {"INPUT TAB(1,2)\"N\";N$", seq({kInput, kTab, byte(1), kComma, byte(2), kClose, text("N"),
                                       kSemicolon, str(279)})},
        {"INPUT {\"X\";Y}Z", seq({kInput, kBraceOpen, text("X"), kSemicolon, real(279), kSemicolon,
                                  kBraceClose, real(291)})},
        // With a channel a whole array may be named with empty brackets.
        {"INPUT #C%,A,B$()", seq({kInput, kHash, integer(c), kComma, real(279), kComma,
                                  element(0x2C, 291, 0), kClose})},
    });
}

TEST_F(Tokenizer, PrintForms) {
    const uint16_t c = resident('C');
    // Blanks between two items are stored as one kOption byte, but a blank before a minus does not
    // start a new item: A -1 is a subtraction just like A-1. Two literals with no blank between
    // them are one string with a quote inside, so the blank in "A"  "B" decides the result.
    check({
        {"PRINT \"HI\"", seq({kPrint, text("HI")})},
        {"PRINT A;B,C'~D", seq({kPrint, real(279), kSemicolon, real(291), kComma, real(303), kQuote,
                                kTilde, real(315)})},
        {"PRINT TAB(5);X", seq({kPrint, kTab, byte(5), kClose, kSemicolon, real(279)})},
        {"PRINT TAB(5,6)", seq({kPrint, kTab, byte(5), kComma, byte(6), kClose})},
        {"PRINT A$=B$", seq({kPrint, str(279), kEq, str(288)})},
        {"PRINT A-1", seq({kPrint, real(279), kMinus, byte(1)})},
        {"PRINT A -1", seq({kPrint, real(279), kMinus, byte(1)})},
        // Items typed with blanks between them keep one blank (0x30).
        {"PRINT A B", seq({kPrint, real(279), kOption, real(291)})},
        {"PRINT \"A\"  \"B\"", seq({kPrint, text("A"), kOption, text("B")})},
        {"PRINT \"A\"\"B\"", seq({kPrint, 0x0C, 3, 'A', '"', 'B'})},
        {"PRINT \"A\";\"B\"", seq({kPrint, text("A"), kSemicolon, text("B")})},
        {"PRINT 1;", seq({kPrint, byte(1), kSemicolon})},
        {"PRINT SPC 3", seq({kPrint, kSpc, kOpen, byte(3), kClose})},
        {"PRINT#C%,X,A()", seq({kPrint, kHash, integer(c), kComma, real(279), kComma,
                                real_array(291, 0), kClose})},
        {"PRINT #C%", seq({kPrint, kHash, integer(c)})},
        {"PRINT X:PRINT", seq({kPrint, real(279), kColon, kPrint})},
    });
}

TEST_F(Tokenizer, ReadAndChannelStatements) {
    const uint16_t c = resident('C');
    // CLOSE is written with its full qualification because the kClose defined at the top of this
    // file, the closing bracket, hides the token of that name; a plain kClose would compile and
    // expect the wrong byte. OPENIN and its relatives get no added brackets, unlike the string
    // functions, and typed ones are kept.
    check({
        {"READ A,B$", seq({kRead, real(279), kComma, str(291)})},
        {"READ LINE A$", seq({kRead, kLine, str(279)})},
        {"READ#C%,A$,B$()", seq({kRead, kHash, integer(c), kComma, str(279), kComma,
                                element(0x2C, 288, 0), kClose})},
        {"CLOSE#X", seq({program::tokens::kClose, real(279)})},
        {"CLOSE#0", seq({program::tokens::kClose, byte(0)})},
        {"PTR#C%=5", seq({kPtr, integer(c), kEq, byte(5)})},
        {"BPUT#C%,65", seq({kBput, integer(c), kComma, byte(65)})},
        {"WRITE#C%,1,\"A\"", seq({kWrite, integer(c), kComma, byte(1), kComma, text("A")})},
        {"F%=OPENIN \"X\"", seq({integer(resident('F')), kEq, kOpenin, text("X")})},
        {"F%=OPENOUT A$", seq({integer(resident('F')), kEq, kOpenout, str(279)})},
        {"LET F%=OPENUP(\"X\")", seq({kLet, integer(resident('F')), kEq, kOpenup, kOpen, text("X"), kClose})},
    });
}

TEST_F(Tokenizer, FileStatements) {
    // The option after the comma is stored as a plain letter, and a number after P as a line
    // number. COMPLETE and COMMON are keywords and become tokens. The file name can be any string
    // expression, as in "X"+A$.
    check({
        {"CHAIN \"X\"", seq({kChain, text("X")})},
        {"CH.\"X\"", seq({kChain, text("X")})},
        {"SAVE \"X\"", seq({kSave, text("X")})},
        {"SAVE \"X\",T", seq({kSave, text("X"), kComma, 'T'})},
        {"SAVE \"X\",P 100", seq({kSave, text("X"), kComma, 'P', line(100)})},
        {"SAVE \"X\",COMPLETE", seq({kSave, text("X"), kComma, kComplete})},
        {"LOAD A$,COMMON", seq({kLoad, str(279), kComma, kCommon})},
        {"MERGE \"X\"+A$", seq({kMerge, text("X"), kPlus, str(279)})},
        {"EXEC A$", seq({kExec, str(279)})},
    });
}

TEST_F(Tokenizer, LoopsAndTheirVariables) {
    // TO may follow a digit without a blank, as in 1TO N. After a variable the blank is needed,
    // since a name takes every letter that follows: without it A TO B would be read as one name.
    // I% is resident, but i% is a different variable and gets a new record.
    check({
        {"FOR I=1 TO 10 STEP 2", seq({kFor, real(279), kEq, byte(1), kTo, byte(10), kStep, byte(2)})},
        {"FOR I%=1TO N", seq({kFor, integer(resident('I')), kEq, byte(1), kTo, real(279)})},
        {"FOR i%=1 TO 2", seq({kFor, integer(279), kEq, byte(1), kTo, byte(2)})},
        {"FOR I=A TO B", seq({kFor, real(279), kEq, real(291), kTo, real(303)})},
        {"NEXT", {kNext}},
        {"NEXT I,J", seq({kNext, real(279), kComma, real(291)})},
        {"NEXT:NEXT", {kNext, kColon, kNext}},
    });
}

TEST_F(Tokenizer, ResumeTraceErrorAndCall) {
    // The number after RESUME and TRACE is a line number, while that after ERROR is an ordinary
    // constant. Each TRACE option is stored as kOption and its letter, even where it was typed
    // without a blank, as in ONS.
    check({
        {"RESUME", {kResume}},
        {"RESUME NEXT", {kResume, kNext}},
        {"RESUME THIS", {kResume, kThis}},
        {"RESUME 100", seq({kResume, line(100)})},
        {"RESUME X", seq({kResume, real(279)})},
        {"TRACE ON", {kTrace, kOn}},
        {"TRACE OFF", {kTrace, kOff}},
        {"TRACE 100 P S", seq({kTrace, line(100), kOption, 'P', kOption, 'S'})},
        {"TRACE ONS", {kTrace, kOn, kOption, 'S'}},
        {"ERROR 5", seq({kError, byte(5)})},
        {"ERROR X+1", seq({kError, real(279), kPlus, byte(1)})},
        {"CALL X,Y,A$", seq({kCall, real(279), kComma, real(291), kComma, str(303)})},
        {"CALL &1000", seq({kCall, kHex, 0x02, 0x00, 0x10})},
    });
}

TEST_F(Tokenizer, DimArraysAndByteBlocks) {
    // A( is 8 bytes: B%( follows at 287.
    check({
        {"DIM A(10),B%(2,3)", seq({kDim, real_array(279, 1), byte(10), kClose, kComma,
                                   element(0x20, 287, 2), byte(2), kComma, byte(3), kClose})},
        {"DIM X 100", seq({kDim, real(279), byte(100)})},
        {"DIM X%100", seq({kDim, integer(resident('X')), byte(100)})},
        {"DIM A$(N)", seq({kDim, element(0x2C, 279, 1), real(288), kClose})},
    });
}

TEST_F(Tokenizer, MatStatementsAndSort) {
    // The second operand of a MAT statement may be an array or a number in brackets, and the
    // bracket is stored in the latter case. The SORT options R and S are plain letters and create
    // no record, so the first array is still at 279; after N$( with its 9 bytes, P( is at 288.
    check({
        {"MATPLUS A(1),B(1)", seq({kMatPlus, real_array(279, 1), byte(1), kClose, kComma,
                                   real_array(287, 1), byte(1), kClose})},
        {"MATMULT A%(1),(2)", seq({kMatMult, element(0x20, 279, 1), byte(1), kClose, kComma, kOpen,
                                   byte(2), kClose})},
        {"MATMINUS A(1),B%(1)", seq({kMatMinus, real_array(279, 1), byte(1), kClose, kComma,
                                     element(0x20, 287, 1), byte(1), kClose})},
        {"MATINV A(1)", seq({kMatInv, real_array(279, 1), byte(1), kClose})},
        {"MATTRANS A$(1)", seq({kMatTrans, element(0x2C, 279, 1), byte(1), kClose})},
        {"SORT A(0)", seq({kSort, real_array(279, 1), byte(0), kClose})},
        {"SORT R,S,A(0,1),B(0)", seq({kSort, 'R', kComma, 'S', kComma, real_array(279, 2), byte(0),
                                      kComma, byte(1), kClose, kComma, real_array(287, 1), byte(0), kClose})},
        {"SORT S,N$(0),P(0,0)", seq({kSort, 'S', kComma, element(0x2C, 279, 1), byte(0), kClose, kComma,
                                     real_array(288, 2), byte(0), kComma, byte(0), kClose})},
        // R and S followed by a bracket are array names.
        {"SORT R(0)", seq({kSort, real_array(279, 1), byte(0), kClose})},
    });
}

TEST_F(Tokenizer, CommandsAndTheirLineNumbers) {
    // A minus between line numbers is stored as a comma, so 10-50 and 10,50 give the same bytes. A
    // missing first number is shown by the comma alone in LIST, but DELETE stores byte(0) in its
    // place. The text after LIST's IF is stored untokenised, which is why "PRINT" appears there as
    // letters.
    check({
        {"LIST", {kList}},
        {"LIST 10,50", seq({kList, line(10), kComma, line(50)})},
        {"LIST 10-50", seq({kList, line(10), kComma, line(50)})},
        {"LIST 100-", seq({kList, line(100), kComma})},
        {"LIST ,100", seq({kList, kComma, line(100)})},
        {"LIST IF X=1", seq({kList, kIf, raw("X=1")})},
        {"LIST 10,50 IF PRINT", seq({kList, line(10), kComma, line(50), kIf, raw("PRINT")})},
        {"L.", {kList}},
        {"AUTO", {kAuto}},
        // The commands check their own ranges: numbers up to 65535 are taken.
        {"AUTO 65300,5", seq({kAuto, line(65300), kComma, line(5)})},
        {"RENUMBER 100,10", seq({kRenumber, line(100), kComma, line(10)})},
        {"DELETE", seq({kDelete, byte(0)})},
        {"DELETE 100", seq({kDelete, line(100)})},
        {"DELETE 100,65535", seq({kDelete, line(100), kComma, line(65535)})},
        {"DELETE 10-20", seq({kDelete, line(10), kComma, line(20)})},
        {"DELETE ,200", seq({kDelete, byte(0), kComma, line(200)})},
        {"NEW", {kNew}},
        {"CONT", {kCont}},
        {"LOAD \"X\"", seq({kLoad, text("X")})},
    });
}

// ---- Statement-start rules.

TEST_F(Tokenizer, WhereKeywordsMayStartAStatement) {
    struct Row {
        const char* typed;
        bool accepted;
    };
    // The rows fall into groups. LIST is taken only as the first statement of a line without a
    // number, and CONT and NEW are refused in numbered lines. ENDIF and star commands need the
    // start of a line, with or without a number. SAVE is accepted in a numbered line and after a
    // colon. Words such as TO, THEN and ABS do not start a statement at all here.
    const Row rows[] = {
        {"LIST", true},        {"10 LIST", false},     {"PRINT:LIST", false},
        {"CLS LIST", false},   {"10 CONT", false},     {"10 NEW", false},
        {"10 SAVE \"X\"", true}, {"10 DELETE 100", true}, {"PRINT:SAVE \"X\"", true},
        {"10 ENDIF", true},    {"PRINT:ENDIF", false}, {"10 *CAT", true},
        {"PRINT:*CAT", false}, {"10 ERROR 1", true},   {"10 MATINV A(1)", true},
        {"TO", false},         {"THEN", false},        {"AND 1", false},
        {"STEP 1", false},     {"LINE", false},        {"COMMON \"X\"", false},
        {"ABS 1", false},      {"FNa", false},         {"TAB(1)", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed);
        fresh();
        EXPECT_EQ(error_of(r.typed), r.accepted ? -1 : core::kErrSyntax);
    }
}

// ---- Errors and where tokenising stops.

TEST_F(Tokenizer, SyntaxErrors) {
    // Several rows are close neighbours of valid text. TOTAL=1 is refused because TO is recognised
    // first, while total=1 is an ordinary variable. A lower-case e or hexadecimal digit is not
    // part of a number. Assigning a string to a number is a syntax error, not a type mismatch, and
    // 1E1024 is a syntax error although 1E309 is reported as too big.
    const int s = core::kErrSyntax;
    check_errors({
        {"TOTAL=1", s},        {"print", s},          {"A$=1", s},
        {"A$=B", s},           {"X=\"A\"", s},        {"X=A$", s},
        {"X=1+\"A\"", s},      {"PRINT \"A", s},      {"X=1 2", s},
        {"X=1e5", s},          {"X=&", s},            {"X=&ff", s},
        {"X=1=<2", s},         {"X=1=>2", s},         {"X=1><2", s},
        {"X=ABS -1", s},       {"X=ABS \"A\"", s},    {"X=LEN 1", s},
        {"X=1E1024", s},       {"A %=1", s},          {"X", s},
        {"FOR I=1", s},        {"FOR A$=1 TO 2", s},  {"FOR A(1)=1 TO 2", s},
        {"IF X Y=1", s},       {"IF X:PRINT", s},     {"IF X", s},
        {"GOTO", s},           {"GOTO 100+X", s},     {"GOSUB PRINT", s},
        {"TRACE X", s},        {"ON X PROCa", s},     {"ON X GOTO", s},
        {"DRAW 1", s},         {"PLOT 4", s},         {"INPUT \"X\"", s},
        {"READ#C%,A", s},      {"INPUT#X,A", s},      {"DIM A$ 10", s},
        {"DIM A()", s},        {"LOCAL A(1)", s},     {"NEXT A$", s},
        {"NEXT A(1)", s},      {"MATINV A$(1)", s},   {"MATPLUS A,B", s},
        {"MATPLUS A(1)", s},   {"SORT A(1)", s},      {"SORT A(0),B(1)", s},
        {"SORT A", s},         {"SORT A(0.0)", s},    {"X=OPENIN \"X\"", s},
        {"F%=1+OPENIN \"X\"", s}, {"PRINT OPENIN \"X\"", s}, {"F%(1)=OPENIN \"X\"", s},
        {"PTR#C%", s},         {"PRINT A()", s},      {"X=A()", s},
        {"CHAIN \"X\",T", s},  {"SAVE \"X\",Q", s},   {"SAVE \"X\",", s},
        {"X=TO", s},           {"X=PRINT", s},        {"X=TAB(1)", s},
               {"PRINT X THEN", s},
        {"PROC1", s},          {"DEF X", s},          {"DEF PROCa(A(1))", s},
        {"X=(1", s},           {"X(1=2", s},          {"X=FNa (1", s},
        {"VDU", s},            {"CLOSE#\"A\"", s},    {"X=SEARCH(A,1)", s},
        {"ENDW", s},           {"LIST 10 20", s},     {"DELETE 10,", s},
    });
}

TEST_F(Tokenizer, OtherErrors) {
    // A type mismatch is raised when one side of a comparison is a string and the other a number;
    // the syntax errors above cover other misplaced operands. The limits differ by statement: GOTO
    // refuses 65280, while DELETE takes numbers up to 65535 and refuses 65536.
    check_errors({
        {"IF \"A\"=1", core::kErrTypeMismatch},
        {"PRINT \"A\"<2", core::kErrTypeMismatch},
        {"X=\"A\"=1+2", core::kErrTypeMismatch},
        {"X=A$=B", core::kErrTypeMismatch},
        {"GOTO 65280", core::kErrTooBig},
        {"GOTO 65536", core::kErrTooBig},
        {"ON X GOTO 10,70000", core::kErrTooBig},
        {"X=1E309", core::kErrTooBig},
        {"DELETE 65536", core::kErrTooBig},
    });
}

TEST_F(Tokenizer, WhereTokenisingStops) {
    struct Row {
        const char* typed;
        int stop;
    };
    // The stop is an index from 0 into the typed text, with the line number and blanks counted. In
    // "TRACE X" it is 6, the X itself. In "STOP X" it is also 6, but there X at index 5 has been
    // read as the start of an assignment and the "=" is missing after it. A stop equal to the
    // length means that the text ended too early.
    const Row rows[] = {
        {"TRACE X", 6},       {"10 CONT", 7},         {"10 PRINT:CONT", 13},
        {"STOP X", 6},        {"PRINT X THEN", 8},    {"X=1+", 4},
        {"PRINT \"ABC", 10},  {"TOTAL=1", 2},         {"GOTO", 4},
        {"IF X Y=1", 5},      {"10 Q", 4},            {"FOR I=1 STEP 2", 8},
        {"   )", 3},          {"X=1 2", 4},
        // A keyword refused at a statement start is written first: the stop
        // is after it and its blanks.
        {"PRINT 1:NEW", 11},  {"X=1:PRINT 1:ENDIF", 17}, {"PRINT 1:LIST   2", 15},
        {"ABS 1", 4},         {"10 LIST", 7},         {"P.:ENDIF", 8},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed);
        fresh();
        EXPECT_EQ(error_of(r.typed), core::kErrSyntax);
        EXPECT_EQ(program::g_tokenizer_stop, r.stop);
    }
}

TEST_F(Tokenizer, RecordsCreatedBeforeAnErrorStay) {
    // The text fails after the +, when both names have been looked up and created. There must be
    // no fresh() between the two lines: Z at 303 = 279 + 12 + 12 shows that the two earlier
    // records are still there.
    EXPECT_EQ(error_of("X=Y+"), core::kErrSyntax);
    // X and Y now exist; Z comes after them.
    EXPECT_EQ(statements("Z=Y+X"), seq({real(303), kEq, real(291), kPlus, real(279)}));
}

// ---- Output length.

TEST_F(Tokenizer, OutputOfMoreThan255BytesIsLineTooLong) {
    // 50 assignments of 4 characters: 7 bytes each.
    std::string line;
    // Each "A=1:" becomes a 3-byte reference, "=", a 2-byte constant and a colon, so 50 of them
    // need 350 bytes. The typed text is just 200 characters, which shows that the limit tested is
    // that of the output and not of the input.
    for (int i = 0; i < 50; ++i) line += "A=1:";
    EXPECT_EQ(line.size(), 200u);
    EXPECT_EQ(error_of(line), core::kErrLineTooLong);
    EXPECT_LE(program::g_tokenized_length, 255);

    // A line of exactly 255 bytes fits; one more byte does not.
    fresh();
    // 4 header bytes + 1 token + 249 letters + the 13 = 255. The header then holds 254, which
    // still fits its single byte; that byte is the reason an output of this size is the limit.
    std::string rem = "REM" + std::string(249, 'x');
    EXPECT_EQ(tokenized(rem).size(), 255u);
    EXPECT_EQ(core::line_buffer()[3], 254);
    EXPECT_EQ(error_of(rem + "x"), core::kErrLineTooLong);

    // Text without a 13 within 256 characters.
    std::string long_text(300, ' ');
    // The 13 that tokenized() adds comes after 300 blanks, so it lies beyond the range that is
    // searched. Blanks produce no output, so the error comes from the length of the text alone.
    EXPECT_EQ(error_of(long_text), core::kErrLineTooLong);
}

TEST_F(Tokenizer, LineTooLongIsNotStoredWhenTyped) {
    std::string line = "10 ";
    for (int i = 0; i < 50; ++i) line += "A=1:";
    std::string shown = test::run_typed(line + "\nRUN\n");
    EXPECT_NE(shown.find("Line too long"), std::string::npos);
    // Nothing was stored, so RUN does nothing.
    const std::string end = "\nLine too long \n>RUN\n>";
    // Checked with ASSERT because the next line subtracts the sizes: with a shorter output the
    // unsigned difference would wrap and substr would throw.
    ASSERT_GE(shown.size(), end.size());
    EXPECT_EQ(shown.substr(shown.size() - end.size()), end);
}

// ---- Modes.

TEST_F(Tokenizer, TextLoadingAndListIfLiftTheStartRules) {
    for (uint8_t mode : {program::kModeTextLoad, program::kModeListIf}) {
        SCOPED_TRACE(int(mode));
        // Set before fresh(), which leaves the mode alone, so that it is still in force for the
        // lines below. TearDown puts the normal mode back.
        program::g_tokenizer_mode = mode;
        fresh();
        EXPECT_EQ(statements("10 LIST"), Bytes({kList}));
        EXPECT_EQ(statements("PRINT:*FX"), Bytes({kPrint, kColon, 0x6F, 'F', 'X'}));
        EXPECT_EQ(statements("PRINT:ENDIF"), Bytes({kPrint, kColon, kEndif}));
        EXPECT_EQ(statements("ABS 1"), Bytes({kAbs, kOpen, 0x01, 1, kClose}));
        // The modes lift the rules about where a statement may start, but a word that has no
        // statement form is still refused, so this remains a syntax error in both.
        EXPECT_EQ(error_of("TO"), core::kErrSyntax);
    }
}

TEST_F(Tokenizer, AfterAnErrorTheLineBufferHoldsWhatWasWritten) {
    program::g_tokenizer_mode = program::kModeListIf;
    // The pattern of a LIST IF search is what was written before the error.
    const uint8_t* lb = core::line_buffer();
    // No 13 has been written when the error is raised, so the comparison runs from byte 4 up to
    // the written length. In "GOTO 10," the comma is refused before it is stored, and in the
    // second row the string is complete. The pointer lb is taken once and used after each fresh(),
    // so the buffer must stay at the same address.
    const Case cases[] = {
        {"X TO", seq({real(279)})},
        {"PRINT \"A\" TO", seq({kPrint, text("A")})},
        // TO may start a statement here: its token is written before its
        // class refuses it.
        {"TO", {kTo}},
        {"GOTO 10,", seq({kGoto, line(10)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        fresh();
        EXPECT_EQ(error_of(c.typed), core::kErrSyntax);
        EXPECT_EQ(Bytes(lb + 4, lb + program::g_tokenized_length), c.expected);
    }
}

TEST_F(Tokenizer, WholeArraysOnlyInChannelItemLists) {
    // An empty pair of brackets is accepted only in the item lists of PRINT#, INPUT# and READ#;
    // WRITE# refuses it too. The permission is a bit in the tokenizer mode, which is why the mode
    // is compared afterwards.
    EXPECT_EQ(error_of("INPUT A()"), core::kErrSyntax);
    EXPECT_EQ(error_of("READ A()"), core::kErrSyntax);
    EXPECT_EQ(error_of("WRITE#C%,A()"), core::kErrSyntax);
    // Nor inside a subscript of a channel item.
    EXPECT_EQ(error_of("PRINT#C%,A(B())"), core::kErrSyntax);
    // The bit is cleared again after the list, also after an error.
    EXPECT_EQ(program::g_tokenizer_mode, program::kModeNormal);
    // A() is valid here and the error comes from B() after the colon, so this shows that the
    // permission ends with the list and does not last for the rest of the line.
    EXPECT_EQ(error_of("PRINT#C%,A():X=B()"), core::kErrSyntax);
    EXPECT_EQ(program::g_tokenizer_mode, program::kModeNormal);
}

// ---- The early edition.

TEST_F(Tokenizer, EarlyEditionKeywords) {
    // The selection stays in force through each fresh() in check(), so all the rows run under this
    // edition. Here X=OPENIN "A" is accepted with a real variable and within PRINT, both of which
    // the default edition refuses, and the function takes one string operand, so the +1 lies
    // outside it.
    editions::select(editions::kEarly);
    check({
        {"WEND", {kWend}},
        {"END.", {kEndproc}},
        {"X=OPENIN \"A\"", seq({real(279), kEq, kOpenin, text("A")})},
        {"F%=OPENUP \"A\"+1", seq({integer(resident('F')), kEq, kOpenup, text("A"), kPlus, byte(1)})},
        {"PRINT OPENOUT A$", seq({kPrint, kOpenout, str(279)})},
        {"F%=OPENIN \"A\"", seq({integer(resident('F')), kEq, kOpenin, text("A")})},
    });
    // ENDWHILE is END followed by WHILE, which lacks its condition; ENDW. is
    // END followed by W. (WIDTH).
    check_errors({{"ENDWHILE", core::kErrSyntax}, {"ENDW.", core::kErrSyntax}});
    fresh();
    EXPECT_EQ(statements("ENDWHILE X"), seq({kEnd, kWhile, real(279)}));
}

// ---- EVAL's numeric expression.

Bytes eval_bytes(const std::string& s, int capacity = 256) {
    uint8_t out[256];
    // This entry takes an explicit length, so the text needs no final 13, and it writes to the
    // caller's buffer instead of the line buffer. The capacity passed on must not exceed the 256
    // bytes of out. The result is the number of bytes written, with the closing 13 included.
    int n = program::tokenize_numeric_expression(reinterpret_cast<const uint8_t*>(s.data()),
                                                 int(s.size()), out, capacity);
    return Bytes(out, out + n);
}
int eval_error(const std::string& s, int capacity = 256) {
    try {
        eval_bytes(s, capacity);
    } catch (const core::BasicError& e) {
        return e.number;
    }
    return -1;
}

TEST_F(Tokenizer, EvalExpressionIsBracketedAndEnded) {
    // These lines share one workspace and their order matters: X is created at 279 by the second,
    // so A$ in the third is at 291. The added brackets and the 13 make the result a complete
    // operand with its own end, which is why there is no line header.
    EXPECT_EQ(eval_bytes("2*3+1"), seq({kOpen, byte(2), kTimes, byte(3), kPlus, byte(1), kClose, 13}));
    EXPECT_EQ(eval_bytes("  X  "), seq({kOpen, real(279), kClose, 13}));
    EXPECT_EQ(eval_bytes("A$=\"B\""), seq({kOpen, str(291), kEq, text("B"), kClose, 13}));
    // A 13 inside the string ends the text.
    EXPECT_EQ(eval_bytes(std::string("1\r+2")), seq({kOpen, byte(1), kClose, 13}));
    // The brackets that are added do not make up for one that is missing in the text. The whole
    // text must be a single numeric expression, so an empty string, a string value, a second item
    // and a colon are refused.
    for (const char* bad : {"2*(3", "", "1 2", "PRINT", "A$", "1:2"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(eval_error(bad), core::kErrSyntax);
    }
    EXPECT_EQ(eval_error("\"A\"=1"), core::kErrTypeMismatch);
    // 123456 needs the opening bracket, 5 bytes for a four-byte constant, the closing bracket and
    // the 13, which is 8 bytes. A capacity of 5 is therefore too small, and the next line shows
    // that exactly 8 is enough.
    EXPECT_EQ(eval_error("123456", 5), core::kErrLineTooLong);
    EXPECT_EQ(eval_bytes("123456", 8).size(), 8u);
}

TEST_F(Tokenizer, EvalOfLongTextsStaysInItsBuffers) {
    // 255 letters: a name too long for a record is refused, not stored.
    EXPECT_EQ(eval_error(std::string(255, 'a')), core::kErrSyntax);
    // 63 terms of 4 characters, 10 output bytes each: far past 255 bytes.
    std::string terms;
    // Each term is a real constant of 9 bytes and a plus, so the output would need about 630 bytes
    // although the text has only 253 characters. The check on the output has to work while
    // writing, since the length of the text gives no warning.
    for (int i = 0; i < 63; ++i) terms += "9E9+";
    terms += "1";
    EXPECT_EQ(eval_error(terms), core::kErrLineTooLong);
    EXPECT_EQ(eval_error(std::string(300, '1')), core::kErrLineTooLong);
}

// ---- No input leaves the buffers or loops for ever.

bool tokenizer_error(int n) {
    // The errors that random text may cause. No space is among them because the text creates
    // variables and can fill the block that holds them. Any other number means that a failure of a
    // different kind has come through.
    return n == core::kErrSyntax || n == core::kErrTypeMismatch || n == core::kErrTooBig ||
           n == core::kErrLineTooLong || n == core::kErrNoSpace;
}

TEST_F(Tokenizer, RandomTextNeverBreaksTheOutputFormat) {
    const std::string alphabet = "AXPRINTOFEDLS$%(),;:.\"#&!?|*=<>+-/^'~{}0159 axz_@`E";
    // The seed is fixed, so a failing round repeats on the next run, and the trace shows its text.
    // The alphabet leans towards letters that form keywords and symbols that open brackets,
    // strings and indirection, which gets further into the tokenizer than evenly spread bytes
    // would.
    std::mt19937 random(12345);
    for (int round = 0; round < 4000; ++round) {
        if (round % 200 == 0) fresh();  // the variables block must not fill up
        // One round in ten draws up to 254 characters and the rest up to 99, so both long lines
        // that overflow the output and short ones that can succeed are met.
        int length = int(random() % (round % 10 == 0 ? 255 : 100));
        std::string typed;
        for (int i = 0; i < length; ++i) typed += alphabet[random() % alphabet.size()];
        SCOPED_TRACE(typed);
        try {
            Bytes b = tokenized(typed);
            ASSERT_LE(b.size(), 255u);
            // The stored length leaves out the 13, so it is one less than the size. Together with
            // the two neighbouring checks this is the format that code walking over stored lines
            // depends on.
            ASSERT_EQ(b[3] + 1u, b.size());
            ASSERT_EQ(b.back(), 13);
        } catch (const core::BasicError& e) {
            ASSERT_TRUE(tokenizer_error(e.number)) << e.number;
            ASSERT_LE(program::g_tokenized_length, 255);
            // Even after an error the written length must stay within the buffer and the stop
            // within the typed text, because both are used afterwards: one to read the partial
            // output, the other to point at the error.
            ASSERT_LE(program::g_tokenizer_stop, length);
        }
        // Checked after success and after failure alike: a bit left set by an abandoned channel
        // list would change how the next line is read.
        ASSERT_EQ(program::g_tokenizer_mode, program::kModeNormal);
        try {
            // The same text goes through the other entry on the same workspace, so names created
            // by the first call are found again here. On success the result must start with the
            // added bracket and end in the 13.
            Bytes b = eval_bytes(typed);
            ASSERT_LE(b.size(), 255u);
            ASSERT_EQ(b.front(), kOpen);
            ASSERT_EQ(b.back(), 13);
        } catch (const core::BasicError& e) {
            ASSERT_TRUE(tokenizer_error(e.number)) << e.number;
        }
    }
}

}  // namespace
