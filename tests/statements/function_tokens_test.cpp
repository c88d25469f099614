// Every function token reaches the answer the function-token list gives it:
// an example of each is run, and a token meant to have a handler must not
// end in "Not yet written", while the no-action ones must.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/session.hpp"
#include "values/functions_other.hpp"

namespace {

using values::FunctionAnswer;

// One use of each token, typed at the prompt (GET and GET$ take the key
// typed after the line).
const std::map<int, std::string> kExamples = {
    {0xB2, "PRINT TAB(3);1"},
    {0xB5, "DIM A(2),B(2):MATPLUS A(0),B(0)"},
    {0xB6, "DIM A(2),B(2):MATMINUS A(0),(2)"},
    {0xB7, "DIM A(2),B(2):MATMULT A(0),B(0)"},
    {0xB8, "DIM A(2):MATINV A(0)"},
    {0xB9, "DIM A$(2):MATTRANS A$(0)"},
    {0xBA, "PRINT ATN(1)"},
    {0xBB, "PRINT ABS(-1)"},
    {0xBC, "PRINT ACS(1)"},
    {0xBD, "PRINT ADVAL(0)"},
    {0xBE, "PRINT ASC(\"A\")"},
    {0xBF, "PRINT ASN(1)"},
    {0xC1, "PRINT COS(0)"},
    {0xC2, "PRINT COUNT"},
    {0xC3, "PRINT DEG(1)"},
    {0xC5, "PRINT ERL"},
    {0xC6, "PRINT ERR"},
    {0xC7, "PRINT EVAL(\"1+1\")"},
    {0xC8, "PRINT EXP(1)"},
    {0xCA, "PRINT FALSE"},
    {0xCB, "PRINT GET\nA"},
    {0xCC, "PRINT INKEY(0)"},
    {0xCD, "PRINT INSTR(\"AB\",\"B\")"},
    {0xCE, "PRINT INT(1.5)"},
    {0xCF, "PRINT LEN(\"AB\")"},
    {0xD0, "PRINT LN(2)"},
    {0xD1, "PRINT LOG(2)"},
    {0xD2, "DIM A(2):PRINT MATDET A(0)"},
    {0xD3, "PRINT NOT 0"},
    {0xD7, "PRINT PI"},
    {0xD9, "PRINT POS"},
    {0xDA, "PRINT RAD(1)"},
    {0xDB, "PRINT RND(1)"},
    {0xDC, "DIM A(2):PRINT SEARCH(A(0),0)"},
    {0xDD, "PRINT SGN(-2)"},
    {0xDE, "PRINT SIN(1)"},
    {0xDF, "PRINT SQR(4)"},
    {0xE0, "PRINT TAN(1)"},
    {0xE1, "FOR I=1 TO 2:NEXT"},
    {0xE2, "PRINT TRUE"},
    {0xE4, "PRINT VAL(\"2\")"},
    {0xE5, "PRINT VPOS"},
    {0xE6, "PRINT VARPTR(A%)"},
    {0xE7, "10 DEF FNa=1\nPRINT FNa"},
    {0xE8, "PRINT CHR$(65)"},
    {0xE9, "PRINT GET$\nA"},
    {0xEA, "PRINT INKEY$(0)"},
    {0xEB, "PRINT LEFT$(\"AB\",1)"},
    {0xEC, "PRINT MID$(\"ABC\",2,1)"},
    {0xED, "PRINT RIGHT$(\"AB\",1)"},
    {0xEE, "PRINT SPC(2)"},
    {0xEF, "PRINT STR$(1)"},
    {0xF0, "PRINT STRING$(2,\"A\")"},
    {0xE3, "DIM M% 1:?M%=203:PRINT USR M%"},
    {0xF1, "PRINT CGET$"},
};

// Searched for anywhere in the output, so the echoed line and the prompt around it do not matter.
constexpr const char* kNotYetWritten = "Not yet written - nothing done ";

TEST(FunctionTokens, EachTokenGetsItsAnswer) {
    // The table of tokens drives the loop, not the examples, so a token newly added to it fails
    // until it has an example or is marked pending.
    for (const values::FunctionToken& f : values::kFunctionTokens) {
        if (f.answer == FunctionAnswer::kPending) {
            // A pending token must have no example, which forces the two lists to be changed
            // together. It is not run at all.
            EXPECT_EQ(kExamples.count(f.token), 0u) << f.keyword << " is pending: no example yet";
            continue;
        }
        auto example = kExamples.find(f.token);
        // This has to be an ASSERT, since the iterator is used on the next line and must not be
        // the end. It stops the whole test, so the tokens after it are not tried.
        ASSERT_NE(example, kExamples.end()) << "no example for " << f.keyword;
        // The added line end enters the last line of the example. Some examples hold more than one
        // line: the one for FN first types a program line, and the one for GET supplies the key A
        // after the statement that waits for it.
        std::string shown = test::run_typed(example->second + "\n");
        bool not_written = shown.find(kNotYetWritten) != std::string::npos;
        // Only a syntax error or a wrong "Not yet written" fails here. The values printed are not
        // compared, so this test shows that a token reaches its handler, not that its result is
        // right.
        EXPECT_EQ(shown.find("Syntax error"), std::string::npos) << f.keyword << ":\n" << shown;
        if (f.answer == FunctionAnswer::kNoAction)
            EXPECT_TRUE(not_written) << f.keyword << ":\n" << shown;
        else
            EXPECT_FALSE(not_written) << f.keyword << ":\n" << shown;
    }
}

}  // namespace
