// The codes of tokenised expression text that the evaluator and the compiled
// expressions both read, the precedence of each binary operator, and the
// integer operations with their range checks.
#pragma once

#include <cstdint>

#include "core/errors.hpp"

namespace values {
namespace codes {

enum Code : uint8_t {
    kLineNumber = 0x03,
    kStringLiteral = 0x0C,
    kIntVar = 0x10,
    kRealVar = 0x11,
    kStringVar = 0x1C,
    kIntArray = 0x20,
    kRealArray = 0x21,
    kStringArray = 0x2C,
    kPling = 0x31,
    kDollar = 0x34,
    kHex = 0x36,
    kOpen = 0x38,
    kClose = 0x39,
    kTimes = 0x3A,
    kPlus = 0x3B,
    kMinus = 0x3D,
    kSlash = 0x3F,
    kLessEqual = 0x47,
    kNotEqual = 0x48,
    kGreaterEqual = 0x49,
    kLess = 0x4C,
    kEqual = 0x4D,
    kGreater = 0x4E,
    kQuery = 0x4F,
    kPower = 0x5E,
    kFn = 0xE7,
    kFirstStringFunction = 0xE8,
    kLastStringFunction = 0xF1,
    kNot = 0xD3,
    kMod = 0xF2,
    kDiv = 0xF3,
    kAnd = 0xF4,
    kEor = 0xF5,
    kOr = 0xF6,
};

}  // namespace codes

// Precedence of each binary operator code, lowest 1; 0 for everything else.
//   1 OR EOR   2 AND   3 = <> < > <= >=   4 + -   5 * / MOD DIV   6 ^ ? !
struct OperatorLevels {
    uint8_t level[256] = {};
    constexpr OperatorLevels() {
        using namespace codes;
        level[kOr] = level[kEor] = 1;
        level[kAnd] = 2;
        level[kEqual] = level[kNotEqual] = level[kLess] = level[kGreater] = level[kLessEqual] =
            level[kGreaterEqual] = 3;
        level[kPlus] = level[kMinus] = 4;
        level[kTimes] = level[kSlash] = level[kMod] = level[kDiv] = 5;
        level[kPower] = level[kQuery] = level[kPling] = 6;
    }
};
inline constexpr OperatorLevels kLevels;

// Whether a comparison holds for an order c of -1, 0 or 1: bit c + 1 of the
// operator's mask.
struct ComparisonMasks {
    uint8_t mask[8] = {};
    constexpr ComparisonMasks() {
        using namespace codes;
        mask[kEqual & 7] = 2;
        mask[kNotEqual & 7] = 5;
        mask[kLess & 7] = 1;
        mask[kGreater & 7] = 4;
        mask[kLessEqual & 7] = 3;
        mask[kGreaterEqual & 7] = 6;
    }
};
inline constexpr ComparisonMasks kComparisonMasks;
inline bool comparison_holds(uint8_t op, int c) {
    return (kComparisonMasks.mask[op & 7] >> (c + 1)) & 1;
}

// Integer +, - and * give "Too big" beyond 32 bits.
inline int32_t checked_add(int32_t a, int32_t b) {
    int32_t r;
    if (__builtin_add_overflow(a, b, &r)) core::raise_error(core::kErrTooBig);
    return r;
}
inline int32_t checked_sub(int32_t a, int32_t b) {
    int32_t r;
    if (__builtin_sub_overflow(a, b, &r)) core::raise_error(core::kErrTooBig);
    return r;
}
// The 64-bit product of the magnitudes must stay below 2^31.
inline int32_t checked_mul(int32_t a, int32_t b) {
    uint64_t ma = a < 0 ? 0 - uint64_t(int64_t(a)) : uint64_t(a);
    uint64_t mb = b < 0 ? 0 - uint64_t(int64_t(b)) : uint64_t(b);
    uint64_t m = ma * mb;
    if (m >= 0x80000000ull) core::raise_error(core::kErrTooBig);
    return (a < 0) != (b < 0) ? -int32_t(m) : int32_t(m);
}

// DIV and MOD on integers.
inline int32_t divide_integers(uint8_t op, int32_t a, int32_t b) {
    if (b == 0) core::raise_error(core::kErrDivisionByZero);
    if (b == -1)  // the host's divide faults on -2^31 / -1
        return op == codes::kDiv ? int32_t(0u - uint32_t(a)) : 0;
    return op == codes::kDiv ? a / b : a % b;
}

}  // namespace values
