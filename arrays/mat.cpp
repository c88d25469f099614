// The matrix keywords: the no-action answer for the five statements and the
// function MATDET.
#include "arrays/mat.hpp"

#include "core/execution.hpp"
#include "program/tokens.hpp"
#include "values/evaluator.hpp"

namespace arrays {
namespace {

[[noreturn]] values::ValueType function_matdet(const uint8_t*&, values::ValueType) {
    core::no_action(0);
}

}  // namespace

void install_mat_keywords() {
    namespace tok = program::tokens;
    for (int t = tok::kMatPlus; t <= tok::kMatTrans; ++t) core::install_statement(t, core::no_action);
    values::install_numeric_function(tok::kMatDet, function_matdet);
}

}  // namespace arrays
