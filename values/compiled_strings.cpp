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

enum Kind : uint8_t { kConstant, kScalar, kElement, kChr, kStr, kLeft, kMid, kRight };

struct Part {
    Kind kind;
    bool last;        // the expression's last operand
    uint8_t length;   // a constant's
    uint16_t at;      // a constant's first character in the text, a string scalar's record, or
                      // an element's reference in the text
    uint8_t op;       // in a comparison's first part: the comparison
    bool element;     // LEFT$, MID$ and RIGHT$: the string is an element, not a scalar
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

// The end of a reference to an element of a one-dimensional string array
// whose subscript has a shape the element can be found from without the
// evaluator (see element_chars); null for any other text.
const uint8_t* element_shape(const uint8_t* q) {
    if (q[0] != kStringArray || get16(q + 1) >= core::block_used(core::kVariablesBlock) || q[3] != 1)
        return nullptr;
    return detail::simple_subscript_shape(q + 4, kClose);
}

// The cell of the element referred to at q, found as the evaluator finds it
// when nothing can go wrong; false (nothing done) when the evaluator must
// find it, and raise the error there is.
inline bool element_cell(const uint8_t* q, Location& at) {
    const uint8_t* vars = core::block_ptr(core::kVariablesBlock);
    const uint16_t ref = get16(q + 1);
    const uint16_t type_offset = uint16_t(ref + vars[ref]);
    const uint8_t type = vars[type_offset];
    const int d = vars[type_offset + 1];
    if ((type & (kTypeScalar | kKindMask)) != kKindString || d < core::kFirstArrayBlock || d >= core::kLastArrayBlock)
        return false;
    const uint8_t* array = core::block_ptr(d);
    q += 4;
    uint16_t s;
    if (array[0] != 1 || !detail::simple_subscript(q, s) || *q != kClose || s > get16(array + 2)) return false;
    at = Location{uint8_t(d), uint8_t(d + 1), uint16_t(4 + 4 * s), type_offset};
    return true;
}

inline bool element_chars(uint16_t position, const uint8_t*& chars, int& n) {
    Location at;
    if (!element_cell(core::g_text + position, at)) return false;
    const uint8_t* cell = at.value();
    n = cell[1];
    chars = n ? core::block_ptr(at.string_store, get16(cell + 2)) : cell;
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

// The string read by LEFT$, MID$ or RIGHT$: a scalar or an element.
bool parse_source(const uint8_t*& p, Part& part) {
    if (is_scalar_reference(p)) {
        part.at = get16(p + 1);
        p += 3;
        return true;
    }
    if (const uint8_t* end = element_shape(p)) {
        part.element = true;
        part.at = uint16_t(p - core::g_text);
        p = end;
        return true;
    }
    return false;
}

inline bool source_chars(const Part& part, const uint8_t*& chars, int& n) {
    return part.element ? element_chars(part.at, chars, n) : scalar_chars(part.at, chars, n);
}

constexpr int kMostParts = 32;
constexpr uint32_t kParsed = 2;

// Parts being made. The numbers of a function part are worked out while the
// evaluator has moved to the next buffer of the ring, which the parts do not
// do: their steps must not use the current buffer (no LEN or ASC).
int g_parsing = 0;
struct Parsing {
    Parsing() { ++g_parsing; }
    ~Parsing() { --g_parsing; }
};

// The parts of the string expression at p, added to parts[n...]: kParsed
// with p moved past it, or kNotCompiled, or kSeenOnce.
uint32_t parse_sum(const uint8_t*& p, Part* parts, int& n) {
    Parsing parsing;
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
        } else if (const uint8_t* end = element_shape(p)) {
            part.kind = kElement;
            part.at = uint16_t(p - core::g_text);
            p = end;
        } else if ((c == tok::kChrS || c == tok::kStrS) && p[1] == kOpen) {
            // One bracketed operand (STR$~ is not made here).
            const uint8_t* q = p + 2;
            part.kind = c == tok::kChrS ? kChr : kStr;
            part.code = numeric(q, part.margin);
            if (part.code <= kSeenOnce) return part.code;
            if (*q != kClose) return kNotCompiled;
            p = q + 1;
        } else if (c == tok::kLeftS || c == tok::kMidS || c == tok::kRightS) {
            const uint8_t* q = p + 1;
            part.kind = c == tok::kLeftS ? kLeft : c == tok::kMidS ? kMid : kRight;
            if (!parse_source(q, part) || *q != kComma) return kNotCompiled;
            ++q;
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
    parts[n - 1].last = true;
    return kParsed;
}

uint32_t store(const Part* parts, int n) {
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
    return at;
}

// The value of the sum whose first part is at `part` (left at its last),
// built in `into` as the evaluator builds it with the stack top at `top`;
// false when the evaluator must do it.
bool build(const Part*& part, int top, uint8_t* into, int& length) {
    length = 0;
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
            case kElement:
                if (!element_chars(part->at, chars, n)) return false;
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
                // LEFT$, MID$ and RIGHT$: counts and positions are the low 8
                // bits of their values.
                int32_t v;
                if (!source_chars(*part, chars, n)) return false;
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
        std::memcpy(into + length, chars, size_t(n));
        length += n;
        if (part->last) return true;
    }
}

// The value of the parts at `code` in the current buffer, assigned to `at`.
inline bool build_and_assign(uint32_t code, const Location& at) {
    const Part* part = g_parts.data() + code;
    StringValue& into = current_string();
    int length;
    if (!build(part, core::g_stack_top, into.chars, length)) return false;
    into.length = uint8_t(length);
    assign_string(at, into.chars, length);
    return true;
}

constexpr bool is_comparison(uint8_t c) {
    return c == kLess || c == kEqual || c == kGreater || c == kLessEqual || c == kNotEqual || c == kGreaterEqual;
}

}  // namespace

uint32_t compile(const uint8_t* p, const uint8_t*& end) {
    Part parts[kMostParts];
    int n = 0;
    const uint32_t parsed = parse_sum(p, parts, n);
    if (parsed != kParsed) return parsed;
    if (*p != kColon && *p != kEndOfLine) return kNotCompiled;
    const uint32_t at = store(parts, n);
    if (at > kSeenOnce) end = p;
    return at;
}

uint32_t compile_comparison(const uint8_t* p, const uint8_t*& end) {
    Part parts[kMostParts];
    int n = 0;
    uint32_t parsed = parse_sum(p, parts, n);
    if (parsed != kParsed) return parsed;
    if (!is_comparison(*p)) return kNotCompiled;
    const uint8_t op = *p++;
    parsed = parse_sum(p, parts, n);
    if (parsed != kParsed) return parsed;
    parts[0].op = op;
    const uint32_t at = store(parts, n);
    if (at > kSeenOnce) end = p;
    return at;
}

bool assign(uint32_t code, uint16_t ref) {
    const uint16_t target = uint16_t(ref + core::block_ptr(core::kVariablesBlock)[ref]);
    if ((core::block_ptr(core::kVariablesBlock)[target] & (kTypeScalar | kKindMask)) != (kTypeScalar | kKindString))
        return false;
    return build_and_assign(code, Location{core::kVariablesBlock, core::kStringHeapBlock, uint16_t(target + 1), target});
}

bool assign_element(uint32_t code, uint16_t position) {
    Location at;
    return element_cell(core::g_text + position, at) && build_and_assign(code, at);
}

const uint8_t* element_reference_end(const uint8_t* p) { return element_shape(p); }

bool making_parts() { return g_parsing != 0; }

uint32_t compile_argument(const uint8_t* p, const uint8_t*& end) {
    Part parts[kMostParts];
    int n = 0;
    const uint32_t parsed = parse_sum(p, parts, n);
    if (parsed != kParsed) return parsed;
    const uint32_t at = store(parts, n);
    if (at > kSeenOnce) end = p;
    return at;
}

int value(uint32_t code, int top) {
    const Part* part = g_parts.data() + code;
    StringValue& into = current_string();
    int length;
    if (!build(part, top, into.chars, length)) return -1;
    into.length = uint8_t(length);
    return length;
}

int holds(uint32_t code) {
    // The left string waits on the stack in an entry while the right one is
    // built; the right one is left in the current buffer.
    const Part* part = g_parts.data() + code;
    const uint8_t op = part->op;
    const int top = core::g_stack_top;
    uint8_t left[255];
    int left_length, right_length;
    if (!build(part, top, left, left_length) || !room_for(top, kSaveMargin)) return -1;
    ++part;
    StringValue& right = current_string();
    if (!build(part, top - (left_length + 2), right.chars, right_length)) return -1;
    right.length = uint8_t(right_length);
    int c = std::memcmp(left, right.chars, size_t(left_length < right_length ? left_length : right_length));
    if (c == 0) c = left_length < right_length ? -1 : left_length > right_length ? 1 : 0;
    switch (op) {
        case kLess: return c < 0;
        case kEqual: return c == 0;
        case kGreater: return c > 0;
        case kLessEqual: return c <= 0;
        case kNotEqual: return c != 0;
        default: return c >= 0;
    }
}

}  // namespace values::compiled_strings
