// Compiled expressions against the evaluator: the same session with and
// without compiled steps shows the same screen, also when the store of steps
// fills again and again, when one text is wanted in both types, and when
// the store fills while steps wait for the FN they called.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/session.hpp"
#include "values/compiled_expressions.hpp"

namespace {

struct Modes {
    std::string compiled, evaluated;
};

Modes both_ways(const std::string& typed, size_t store_limit = 0) {
    values::compiled::set_store_limit(store_limit);
    Modes m;
    m.compiled = test::run_typed(typed);
    values::compiled::set_enabled(false);
    m.evaluated = test::run_typed(typed);
    values::compiled::set_enabled(true);
    values::compiled::set_store_limit(0);
    return m;
}

// Each pass compiles the expressions of lines 30 to 60 anew into a store
// that holds hardly more than one of them.
const char* const kManyExpressions =
    "10 Y=7:X%=3:DIM A(9)\n"
    "20 FOR N%=1 TO 4\n"
    "30 A(N%)=Y*N%+X%/2-1\n"
    "40 B=(Y+N%)*(Y-N%)/(X%+1)+A(N%)\n"
    "50 C%=X%*N% DIV 2+(N% MOD 3)*Y\n"
    "60 IF B>C% AND A(N%)<100 OR N%=4 THEN PRINT ;N%;\" \";A(N%);\" \";B;\" \";C%\n"
    "70 NEXT\n"
    "RUN\n";

TEST(CompiledExpressions, AFullStoreStartsAfreshWithoutRunningStaleSteps) {
    for (size_t limit : {4, 8, 13, 20, 40}) {
        const Modes m = both_ways(kManyExpressions, limit);
        EXPECT_EQ(m.compiled, m.evaluated) << "store of " << limit << " steps";
        EXPECT_NE(m.compiled.find("\n4 28.5 36.75 13\n"), std::string::npos) << m.compiled;
    }
}

TEST(CompiledExpressions, OneTextWantedAsAnIntegerAndAsARealKeepsBoth) {
    const Modes m = both_ways(
        "10 Y=7\n"
        "20 FOR N%=1 TO 3\n"
        "30 Q=Y*3+1:PRINT Q\n"
        "40 IF N%=2 THEN FOR I%=1 TO 200:A%=FNa%(1)+FNa%(1):B=FNb(1)+FNb(1):NEXT:PRINT A%;B\n"
        "50 NEXT\n"
        "60 END\n"
        "100 DEF FNa%(x):GOTO 120\n"
        "110 DEF FNb(x):GOTO 120\n"
        "120 =Y*2.5+Y*3+Y*4+Y*5\n"
        "RUN\n",
        20);
    EXPECT_EQ(m.compiled, m.evaluated);
    EXPECT_NE(m.compiled.find("\n        22\n       202203\n        22\n"), std::string::npos)
        << m.compiled;
}

// The bodies of the recursive FNs compile their own expressions, which
// would fill the small store while the steps that called them wait: those
// steps must stay as they are until the calls return.
TEST(CompiledExpressions, AStoreFullWhileStepsWaitForTheirCallsKeepsThem) {
    for (size_t limit : {6, 12, 30}) {
        const Modes m = both_ways(
            "10 FOR N%=1 TO 3:PRINT FNf%(N%+8);\" \";FNg(N%);\" \";N%*2+FNf%(3)*FNg(2):NEXT\n"
            "20 END\n"
            "100 DEF FNf%(X%):IF X%<2 THEN =X%\n"
            "110 =FNf%(X%-1)+FNf%(X%-2)\n"
            "120 DEF FNg(X):IF X<1 THEN =1.5\n"
            "130 =X*3+FNg(X-1)/2-1\n"
            "RUN\n",
            limit);
        EXPECT_EQ(m.compiled, m.evaluated) << "store of " << limit << " steps";
        EXPECT_NE(m.compiled.find("\n        89 11.1875 18.75\n"), std::string::npos) << m.compiled;
    }
}

}  // namespace
