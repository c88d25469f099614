// TRUE, FALSE, ERR and ERL, and the list of every function token with the
// way the evaluator answers it.
//
// The evaluator reaches a function through one handler per token; a token
// whose handler has not been installed gives "Not yet written - nothing
// done ". kFunctionTokens says, for each function token, whether it should
// have a handler of its own by now, is a statement word that only shares
// the token range, is answered by the no-action handler on purpose, or
// waits for work not yet done (file channels, graphics, machine code). A
// test runs an example of every token against this list.
#pragma once

#include <cstdint>
#include <string_view>

#include "program/keywords.hpp"

namespace values {

enum class FunctionAnswer : uint8_t {
    kHandler,    // a function handler of its own
    kStatement,  // not a function: a statement or a word inside one
    kNoAction,   // the no-action handler, by design
    kPending,    // the no-action handler until its subject is built
};

struct FunctionToken {
    uint8_t token;
    std::string_view keyword;
    FunctionAnswer answer;
};

// Tokens 0xB2 and 0xB5 to 0xF1, in order; each keyword as the keyword table
// spells it (checked below).
inline constexpr FunctionToken kFunctionTokens[] = {
    {0xB2, "TAB(", FunctionAnswer::kStatement},
    {0xB5, "MATPLUS", FunctionAnswer::kNoAction},
    {0xB6, "MATMINUS", FunctionAnswer::kNoAction},
    {0xB7, "MATMULT", FunctionAnswer::kNoAction},
    {0xB8, "MATINV", FunctionAnswer::kNoAction},
    {0xB9, "MATTRANS", FunctionAnswer::kNoAction},
    {0xBA, "ATN", FunctionAnswer::kHandler},
    {0xBB, "ABS", FunctionAnswer::kHandler},
    {0xBC, "ACS", FunctionAnswer::kHandler},
    {0xBD, "ADVAL", FunctionAnswer::kNoAction},
    {0xBE, "ASC", FunctionAnswer::kHandler},
    {0xBF, "ASN", FunctionAnswer::kHandler},
    {0xC0, "BGET#", FunctionAnswer::kPending},
    {0xC1, "COS", FunctionAnswer::kHandler},
    {0xC2, "COUNT", FunctionAnswer::kHandler},
    {0xC3, "DEG", FunctionAnswer::kHandler},
    {0xC4, "EOF#", FunctionAnswer::kPending},
    {0xC5, "ERL", FunctionAnswer::kHandler},
    {0xC6, "ERR", FunctionAnswer::kHandler},
    {0xC7, "EVAL", FunctionAnswer::kHandler},
    {0xC8, "EXP", FunctionAnswer::kHandler},
    {0xC9, "EXT#", FunctionAnswer::kPending},
    {0xCA, "FALSE", FunctionAnswer::kHandler},
    {0xCB, "GET", FunctionAnswer::kHandler},
    {0xCC, "INKEY(", FunctionAnswer::kHandler},
    {0xCD, "INSTR(", FunctionAnswer::kHandler},
    {0xCE, "INT", FunctionAnswer::kHandler},
    {0xCF, "LEN", FunctionAnswer::kHandler},
    {0xD0, "LN", FunctionAnswer::kHandler},
    {0xD1, "LOG", FunctionAnswer::kHandler},
    {0xD2, "MATDET", FunctionAnswer::kNoAction},
    {0xD3, "NOT", FunctionAnswer::kHandler},
    {0xD4, "OPENIN", FunctionAnswer::kPending},
    {0xD5, "OPENOUT", FunctionAnswer::kPending},
    {0xD6, "OPENUP", FunctionAnswer::kPending},
    {0xD7, "PI", FunctionAnswer::kHandler},
    {0xD8, "POINT(", FunctionAnswer::kPending},
    {0xD9, "POS", FunctionAnswer::kHandler},
    {0xDA, "RAD", FunctionAnswer::kHandler},
    {0xDB, "RND", FunctionAnswer::kHandler},
    {0xDC, "SEARCH(", FunctionAnswer::kHandler},
    {0xDD, "SGN", FunctionAnswer::kHandler},
    {0xDE, "SIN", FunctionAnswer::kHandler},
    {0xDF, "SQR", FunctionAnswer::kHandler},
    {0xE0, "TAN", FunctionAnswer::kHandler},
    {0xE1, "TO", FunctionAnswer::kStatement},
    {0xE2, "TRUE", FunctionAnswer::kHandler},
    {0xE3, "USR", FunctionAnswer::kHandler},
    {0xE4, "VAL", FunctionAnswer::kHandler},
    {0xE5, "VPOS", FunctionAnswer::kHandler},
    {0xE6, "VARPTR(", FunctionAnswer::kHandler},
    {0xE7, "FN", FunctionAnswer::kHandler},
    {0xE8, "CHR$", FunctionAnswer::kHandler},
    {0xE9, "GET$", FunctionAnswer::kHandler},
    {0xEA, "INKEY$(", FunctionAnswer::kHandler},
    {0xEB, "LEFT$(", FunctionAnswer::kHandler},
    {0xEC, "MID$(", FunctionAnswer::kHandler},
    {0xED, "RIGHT$(", FunctionAnswer::kHandler},
    {0xEE, "SPC", FunctionAnswer::kHandler},
    {0xEF, "STR$", FunctionAnswer::kHandler},
    {0xF0, "STRING$(", FunctionAnswer::kHandler},
    {0xF1, "CGET$", FunctionAnswer::kHandler},
};

constexpr bool function_tokens_in_order() {
    int expected = 0xB5;
    if (kFunctionTokens[0].token != 0xB2) return false;
    for (size_t i = 1; i < sizeof kFunctionTokens / sizeof kFunctionTokens[0]; ++i)
        if (kFunctionTokens[i].token != expected++) return false;
    return expected == 0xF2;
}
static_assert(function_tokens_in_order(), "one row for 0xB2 and for each of 0xB5 to 0xF1");

constexpr bool function_tokens_match_keywords() {
    for (const FunctionToken& f : kFunctionTokens) {
        bool found = false;
        for (const program::Keyword& k : program::kKeywords)
            if (k.token == f.token && k.spelling == f.keyword) found = true;
        if (!found) return false;
    }
    return true;
}
static_assert(function_tokens_match_keywords(), "each row names its token's keyword");

// TRUE (0xE2), FALSE (0xCA), ERR (0xC6), ERL (0xC5).
void install_other_functions();

}  // namespace values
