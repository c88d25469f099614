// TRUE, FALSE, ERR and ERL: integers delivered in the wanted type.
#include "values/functions_other.hpp"

#include "core/errors.hpp"
#include "program/tokens.hpp"
#include "values/evaluator.hpp"

namespace values {
namespace {

ValueType function_true(const uint8_t*&, ValueType wanted) { return deliver_integer(-1, wanted); }
ValueType function_false(const uint8_t*&, ValueType wanted) { return deliver_integer(0, wanted); }

// The number and the line recorded by the last error.
ValueType function_err(const uint8_t*&, ValueType wanted) {
    return deliver_integer(core::g_error.number, wanted);
}
ValueType function_erl(const uint8_t*&, ValueType wanted) {
    return deliver_integer(core::g_error.line, wanted);
}

}  // namespace

void install_other_functions() {
    namespace tok = program::tokens;
    install_numeric_function(tok::kTrue, function_true);
    install_numeric_function(tok::kFalse, function_false);
    install_numeric_function(tok::kErr, function_err);
    install_numeric_function(tok::kErl, function_erl);
}

}  // namespace values
