// The string functions on typed expressions, evaluated straight from the
// line buffer: results at the edges of counts and positions, string
// arguments that survive the numeric arguments after them, nesting deeper
// than the ring of four buffers, the control stack left as it was found,
// and EVAL leaving the text that called it alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/control_stack.hpp"
#include "core/errors.hpp"
#include "core/execution.hpp"
#include "program/tokenizer.hpp"
#include "tests/support/session.hpp"
#include "values/evaluator.hpp"

namespace {

using namespace values;

// Holds either a value with error at -1 or an empty text with the number of the error raised.
// Equality compares both fields, so an expected {"AB"} also demands that no error occurred, and an
// expected error demands an empty text.
struct Outcome {
    std::string text;  // the string, or the number in decimal
    int error = -1;
    bool operator==(const Outcome&) const = default;
};
// googletest finds this operator by argument lookup and uses it to print both sides of a failed
// comparison.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "\"" << o.text << "\" error " << o.error;
}

class Strings : public ::testing::Test {
protected:
    // Runs once per test, not per table row, so the rows of a table share one interpreter and
    // follow each other in its state.
    void SetUp() override { test::fresh_interpreter(host_); }

    // Tokenises "A$=expr" (or "A%=expr") and evaluates the expression in the
    // line buffer, checking that it is consumed and the stack balanced.
    Outcome evaluate_typed(const std::string& expr, bool string) {
        std::string line = (string ? "A$=" : "A%=") + expr + "\r";
        program::tokenize_line(reinterpret_cast<const uint8_t*>(line.c_str()));
        // Both prefixes are three characters long, so one offset of 8 reaches the expression in
        // either form; a longer variable name would move it.
        const uint8_t* p = core::line_buffer() + 4 + 3 + 1;
        const uint16_t depth = core::stack_depth();
        try {
            Outcome o;
            if (string) {
                EXPECT_TRUE(evaluate_string(p));
                // Copied out by length at once, because a later evaluation may reuse the current
                // string.
                o.text.assign(reinterpret_cast<const char*>(current_string().chars), current_string().length);
            } else {
                o.text = std::to_string(result_as_integer(evaluate(p, kTypeInteger)));
            }
            // 0x0D is the carriage return appended to the line above; stopping earlier would mean
            // part of the expression was left unread.
            EXPECT_EQ(*p, 0x0D) << expr;
            EXPECT_EQ(core::stack_depth(), depth) << expr;
            return o;
        } catch (const core::BasicError& e) {
            // An error skips the end-of-line and stack checks, so those hold only for expressions
            // that yield a value.
            return {"", e.number};
        }
    }
    Outcome str(const std::string& expr) { return evaluate_typed(expr, true); }
    Outcome num(const std::string& expr) { return evaluate_typed(expr, false); }

    test::ScriptHost host_;
};

TEST_F(Strings, StringFunctionTable) {
    // Two copies of s127 make 254 characters and fit, while s128 is refused even for one copy, yet
    // gives an empty string for none. abc85 is 85 * 3 = 255 characters; an 86th copy would make
    // 258.
    const std::string s127(127, 'x'), s128(128, 'x');
    std::string abc85;
    for (int i = 0; i < 85; ++i) abc85 += "ABC";
    // Counts and positions are taken modulo 256: 257 acts as 1, 256 as 0 and -1 as 255, which is
    // why LEFT$ with -1 returns the whole string. In the last row the inner MID$ gives "BC",
    // length 2, the next "BCDEFG", length 6, and the outer one starts at 6 to give "FG".
    struct Case {
        std::string expr;
        Outcome expect;
    } cases[] = {
        {"LEFT$(\"ABC\",2)", {"AB"}},
        {"LEFT$(\"ABC\",3)", {"ABC"}},
        {"LEFT$(\"ABC\",257)", {"A"}},
        {"LEFT$(\"ABC\",-1)", {"ABC"}},
        {"RIGHT$(\"ABC\",2)", {"BC"}},
        {"RIGHT$(\"ABC\",256)", {""}},
        {"RIGHT$(\"\",3)", {""}},
        {"MID$(\"ABCDE\",2,3)", {"BCD"}},
        {"MID$(\"ABCDE\",5)", {"E"}},
        {"MID$(\"ABCDE\",6,1)", {""}},
        {"MID$(\"ABCDE\",0)", {"ABCDE"}},
        {"MID$(\"ABCDE\",256,2)", {"AB"}},
        {"MID$(\"ABCDE\",3,0)", {""}},
        {"STRING$(3,\"AB\")", {"ABABAB"}},
        {"STRING$(2,\"" + s127 + "\")", {s127 + s127}},
        {"STRING$(1,\"" + s128 + "\")", {"", core::kErrStringTooLong}},
        {"STRING$(0,\"" + s128 + "\")", {""}},
        {"STRING$(86,\"ABC\")", {"", core::kErrStringTooLong}},
        {"STRING$(85,\"ABC\")", {abc85}},
        {"CHR$(256+66)", {"B"}},
        {"STR$(-7)", {"-7"}},
        {"STR$~(-2)", {"FFFFFFFE"}},
        // Arguments evaluated after a string must not overwrite it.
        {"LEFT$(\"HELLO\",LEN(\"ABC\"))", {"HEL"}},
        {"MID$(\"HELLO\",INSTR(\"HELLO\",\"L\"),LEN(\"AB\"))", {"LL"}},
        {"RIGHT$(\"HELLO\",-(\"A\"=\"A\"))", {"O"}},
        {"LEFT$(\"HELLO\",VAL(\"4\"))+RIGHT$(\"WORLD\",ASC(\"A\")-63)", {"HELLLD"}},
        // Deeper than the four buffers of the ring.
        {"LEFT$(LEFT$(LEFT$(LEFT$(LEFT$(LEFT$(\"ABCDEFG\",6),5),4),3),2),1)+\"!\"", {"A!"}},
        {"\"<\"+MID$(\"ABCDEFG\",LEN(MID$(\"ABCDEFG\",LEN(MID$(\"ABC\",2)))))", {"<FG"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(str(c.expr), c.expect);
    }
}

TEST_F(Strings, NumericFunctionTable) {
    // Start positions wrap as well, so 257 searches from 1. Doubled quotes put a quote inside the
    // EVAL text, so a nested EVAL sees "2" and the row gives 2 * 3 = 6.
    struct Case {
        std::string expr;
        Outcome expect;
    } cases[] = {
        {"ASC(\"\")", {"-1"}},
        {"ASC(\"\xFF\")", {"255"}},
        {"LEN(\"\")+LEN(\"abc\")", {"3"}},
        {"INSTR(\"HELLO\",\"L\")", {"3"}},
        {"INSTR(\"HELLO\",\"L\",4)", {"4"}},
        {"INSTR(\"HELLO\",\"L\",6)", {"0"}},
        {"INSTR(\"HELLO\",\"\")", {"0"}},
        {"INSTR(\"HELLO\",\"HELLO!\")", {"0"}},
        {"INSTR(\"HELLO\",\"O\",257)", {"5"}},
        {"INSTR(\"ABCABC\",LEFT$(\"BCX\",2),LEN(STR$(10)))", {"2"}},
        {"VAL(\"12abc\")", {"12"}},
        {"VAL(\"-1.5E2\")", {"-150"}},
        {"EVAL(\"2*3+1\")", {"7"}},
        {"EVAL(\"EVAL(\"\"2\"\")*3\")", {"6"}},
        {"EVAL(\"LEN(\"\"abc\"\")+1\")+1", {"5"}},
        {"EVAL(\"2*(3\")", {"", core::kErrSyntax}},
        {"EVAL(\"\")", {"", core::kErrSyntax}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(num(c.expr), c.expect);
    }
}

TEST_F(Strings, EvalLeavesTheTextThatCalledItAlone) {
    // Cleared first so that the flag tested at the end must have been set by this test.
    core::g_run_flags = 0;
    const std::string long_expression = "1.5+2.5+3.5+4.5+5.5+6.5";
    std::string line = "A%=EVAL(\"" + long_expression + "\")+1\r";
    program::tokenize_line(reinterpret_cast<const uint8_t*>(line.c_str()));
    // Taken after tokenising and over 256 bytes, so that changes beyond the end of the line show
    // up too.
    const std::vector<uint8_t> before(core::line_buffer(), core::line_buffer() + 256);
    const uint8_t* p = core::line_buffer() + 8;
    // The six terms sum to 24, and the +1 after the closing bracket can only be added if the outer
    // text is still readable once EVAL returns.
    EXPECT_EQ(result_as_integer(evaluate(p, kTypeInteger)), 25);
    EXPECT_EQ(*p, 0x0D);
    EXPECT_EQ(std::vector<uint8_t>(core::line_buffer(), core::line_buffer() + 256), before);
    // The flag is expected even though the bytes compare equal, so it does not by itself mean that
    // the contents differ.
    EXPECT_TRUE(core::g_run_flags & core::kRunLineBufferOverwritten);
}

}  // namespace
