// Compiled string assignments: making the parts of a string expression and
// building its value from them (see compiled_strings.hpp).
#include "values/compiled_strings.hpp"

#include <cstring>
#include <vector>

#include "core/control_stack.hpp"
#include "core/execution.hpp"
#include "core/workspace.hpp"
#include "program/program_store.hpp"
#include "program/tokens.hpp"
#include "values/compiled_expressions.hpp"
#include "values/evaluator.hpp"
#include "values/number_format.hpp"
#include "values/variables.hpp"

namespace values::compiled_strings {
namespace {

namespace tok = program::tokens;
using namespace codes;
using platform::get16;

constexpr uint8_t kComma = 0x3C, kColon = 0x4A, kEndOfLine = 0x0D;

enum Kind : uint8_t { kConstant, kScalar, kChr, kStr, kLeft, kMid, kRight };

struct Part {
    Kind kind;
    bool last;        // the expression's last operand
    uint8_t length;   // a constant's
    uint16_t at;      // a constant's first character in the text, or a string scalar's record
    uint16_t margin;  // the highest margin of its steps
    uint32_t code;    // the steps of CHR$'s or STR$'s operand, or of the count or position
    uint32_t count;   // MID$'s count (kNotCompiled when there is none)
};

// Parts never move: room is made once. A new text generation starts the
// store afresh; lists of the old one are not run again.
constexpr size_t kPartLimit = 1 << 16;
std::vector<Part> g_parts;
uint32_t g_generation = 0;

// The numeric argument at q wanted as an integer: its steps, q moved past
// it and the margin raised to the steps'.
uint32_t numeric(const uint8_t*& q, uint16_t& margin) {
    CompiledEntry e{};
    bool calls = false;
    const uint32_t code = compiled::compile_for_statement(q, kTypeInteger, e, false, calls);
    if (code <= kSeenOnce) return code;
    q += e.length;
    if (e.margin > margin) margin = e.margin;
    return code;
}

bool is_scalar_reference(const uint8_t* q) {
    return q[0] == kStringVar && get16(q + 1) < core::block_used(core::kVariablesBlock);
}

// The characters of an assigned string scalar, as the evaluator reads them;
// false when the record is not one.
inline bool scalar_chars(uint16_t ref, const uint8_t*& chars, int& n) {
    const uint8_t* vars = core::block_ptr(core::kVariablesBlock);
    const uint8_t* type = vars + uint16_t(ref + vars[ref]);
    if ((*type & (kTypeAssigned | kTypeScalar | kKindMask)) != (kTypeAssigned | kTypeScalar | kKindString))
        return false;
    n = type[2];
    chars = n ? core::block_ptr(core::kStringHeapBlock, get16(type + 3)) : type;
    return true;
}

// The value of numeric steps as the evaluator's integer arguments take it.
inline bool integer_of(uint32_t code, int32_t& v) {
    const ValueType t = compiled::run(code);
    if (!t) return false;
    v = result_as_integer(t);
    return true;
}

// The evaluator saves the next ring buffer for a function operand, and the
// string argument of LEFT$, MID$ and RIGHT$ while it reads the numbers after
// it; each save grows the stack when its top is at the margin, and so do
// steps that cannot run there. The parts make no saves, so they go on only
// while none of those would grow it.
inline bool room_for(int top, int margin) { return top > margin; }
constexpr int kSaveMargin = core::kMarginStringSave;

}  // namespace

uint32_t compile(const uint8_t* p, const uint8_t*& end) {
    constexpr int kMostParts = 32;
    Part parts[kMostParts];
    int n = 0;
    for (;;) {
        if (n == kMostParts) return kNotCompiled;
        Part& part = parts[n++];
        part = Part{};
        const uint8_t c = p[0];
        if (c == kStringLiteral) {
            part.kind = kConstant;
            part.length = p[1];
            part.at = uint16_t(p + 2 - core::g_text);
            p += 2 + p[1];
        } else if (is_scalar_reference(p)) {
            part.kind = kScalar;
            part.at = get16(p + 1);
            p += 3;
        } else if ((c == tok::kChrS || c == tok::kStrS) && p[1] == kOpen) {
            // One bracketed operand (STR$~ is not made here).
            const uint8_t* q = p + 2;
            part.kind = c == tok::kChrS ? kChr : kStr;
            part.code = numeric(q, part.margin);
            if (part.code <= kSeenOnce) return part.code;
            if (*q != kClose) return kNotCompiled;
            p = q + 1;
        } else if ((c == tok::kLeftS || c == tok::kMidS || c == tok::kRightS) && is_scalar_reference(p + 1) &&
                   p[4] == kComma) {
            const uint8_t* q = p + 5;
            part.kind = c == tok::kLeftS ? kLeft : c == tok::kMidS ? kMid : kRight;
            part.at = get16(p + 2);
            part.code = numeric(q, part.margin);
            if (part.code <= kSeenOnce) return part.code;
            if (part.kind == kMid && *q == kComma) {
                ++q;
                part.count = numeric(q, part.margin);
                if (part.count <= kSeenOnce) return part.count;
            }
            if (*q != kClose) return kNotCompiled;
            p = q + 1;
        } else {
            return kNotCompiled;
        }
        if (*p != kPlus) break;
        ++p;
    }
    if (*p != kColon && *p != kEndOfLine) return kNotCompiled;
    parts[n - 1].last = true;

    const uint32_t generation = program::g_text_generation + 1;
    if (g_generation != generation) {
        if (g_parts.capacity() < kPartLimit) g_parts.reserve(kPartLimit);
        g_parts.clear();
        g_parts.resize(2);  // index 0 and 1 are marks, not parts
        g_generation = generation;
    }
    if (g_parts.size() + size_t(n) > kPartLimit) return kNotCompiled;
    const uint32_t at = uint32_t(g_parts.size());
    g_parts.insert(g_parts.end(), parts, parts + n);
    end = p;
    return at;
}

bool assign(uint32_t code, uint16_t ref) {
    const Part* part = g_parts.data() + code;
    const int top = core::g_stack_top;
    const uint16_t target = uint16_t(ref + core::block_ptr(core::kVariablesBlock)[ref]);
    if ((core::block_ptr(core::kVariablesBlock)[target] & (kTypeScalar | kKindMask)) != (kTypeScalar | kKindString))
        return false;
    StringValue& into = current_string();
    int length = 0;
    for (;; ++part) {
        const uint8_t* chars;
        int n;
        uint8_t one;
        char text[kNumberTextSize];
        switch (part->kind) {
            case kConstant:
                chars = core::g_text + part->at;
                n = part->length;
                break;
            case kScalar:
                if (!scalar_chars(part->at, chars, n)) return false;
                break;
            case kChr: {
                int32_t v;
                if (!room_for(top, kSaveMargin) || !room_for(top - nested_save_size(), part->margin) ||
                    !integer_of(part->code, v))
                    return false;
                one = uint8_t(v);
                chars = &one;
                n = 1;
                break;
            }
            case kStr: {
                if (!room_for(top, kSaveMargin) || !room_for(top - nested_save_size(), part->margin)) return false;
                const ValueType t = compiled::run(part->code);
                if (!t) return false;
                n = t == kTypeInteger ? str_integer_text(g_acc.integer, core::at_percent(), false, text)
                                      : str_real_text(g_acc.real, core::at_percent(), text);
                g_number_flags.hexadecimal = false;
                chars = reinterpret_cast<const uint8_t*>(text);
                break;
            }
            default: {
                // LEFT$, MID$ and RIGHT$ of a scalar: counts and positions
                // are the low 8 bits of their values.
                int32_t v;
                if (!scalar_chars(part->at, chars, n)) return false;
                const int kept = top - nested_save_size();
                if (!room_for(top, kSaveMargin) || !room_for(kept, kSaveMargin) ||
                    !room_for(kept - (n + 2), part->margin) || !integer_of(part->code, v))
                    return false;
                int count = uint8_t(v);
                if (part->kind == kLeft) {
                    if (count < n) n = count;
                } else if (part->kind == kRight) {
                    if (count < n) {
                        chars += n - count;
                        n = count;
                    }
                } else {
                    int position = count ? count : 1;
                    count = 255;
                    if (part->count) {
                        if (!integer_of(part->count, v)) return false;
                        count = uint8_t(v);
                    }
                    if (position > n) {
                        n = 0;
                    } else {
                        chars += position - 1;
                        n = n - position + 1 < count ? n - position + 1 : count;
                    }
                }
                break;
            }
        }
        if (length + n > 255) return false;  // the evaluator raises String too long
        std::memcpy(into.chars + length, chars, size_t(n));
        length += n;
        if (part->last) break;
    }
    into.length = uint8_t(length);
    assign_string(Location{core::kVariablesBlock, core::kStringHeapBlock, uint16_t(target + 1), target}, into.chars,
                  length);
    return true;
}

}  // namespace values::compiled_strings
