// PRINT. So far one item (a number or a string) with ";" and "~"; the print
// items, separators, TAB( and INPUT build on it.
#include "statements/print_input.hpp"

#include "core/errors.hpp"
#include "core/execution.hpp"
#include "core/workspace.hpp"
#include "program/tokens.hpp"
#include "screen/vdu.hpp"
#include "values/evaluator.hpp"
#include "values/number_format.hpp"

namespace statements {
namespace {

constexpr uint8_t kCodeSemicolon = 0x4B, kCodeTilde = 0x6E, kCodeColon = 0x4A;

bool at_end(const uint8_t* p) { return *p == 0x0D || *p == kCodeColon || *p == program::tokens::kElse; }

int statement_print(uint16_t position) {
    const uint8_t* p = core::g_text + position;
    values::g_number_flags.unpadded = false;
    bool newline = true;
    while (!at_end(p)) {
        if (*p == kCodeSemicolon) {
            values::g_number_flags.unpadded = true;
            ++p;
            if (at_end(p)) newline = false;
            continue;
        }
        if (*p == kCodeTilde) {
            values::g_number_flags.hexadecimal = true;
            ++p;
            continue;
        }
        if (values::evaluate_string(p)) {
            const values::StringValue& s = values::current_string();
            screen::print_text(reinterpret_cast<const char*>(s.chars), s.length);
            continue;
        }
        values::ValueType t = values::evaluate(p, values::kTypeInteger);
        if (t == values::kTypeNone) core::raise_error(core::kErrSyntax);
        char text[values::kNumberTextSize];
        uint32_t at = core::at_percent();
        int n = t == values::kTypeReal
                    ? values::print_real_text(values::g_acc.real, at, values::g_number_flags.unpadded,
                                              text)
                    : values::print_integer_text(values::g_acc.integer, at,
                                                 values::g_number_flags.unpadded,
                                                 values::g_number_flags.hexadecimal, text);
        values::g_number_flags.hexadecimal = false;
        screen::print_text(text, n);
    }
    if (newline) screen::newline();
    return int(p - core::g_text);
}

}  // namespace

void install_print_input() { core::install_statement(program::tokens::kPrint, statement_print); }

}  // namespace statements
