// Compiled lines: making a line's list of prepared statements, and running
// lists as the statement loop runs statements (see compiled_lines.hpp).
#include "core/compiled_lines.hpp"

#include <cstring>
#include <vector>

#include "core/control_stack.hpp"
#include "core/errors.hpp"
#include "core/keyboard_input.hpp"
#include "core/workspace.hpp"
#include "program/text_scan.hpp"
#include "program/tokens.hpp"
#include "statements/procedures.hpp"
#include "values/compiled_expressions.hpp"
#include "values/number_format.hpp"
#include "values/variables.hpp"

namespace core::lines {

LineEntry g_entries[1 << kEntryBits];

namespace {

namespace tok = program::tokens;
using platform::get16;
using values::ValueType;

constexpr uint8_t kCodeLineNumber = 0x03, kCodeColon = 0x4A, kCodeEquals = 0x4D,
                  kCodeEndOfLine = 0x0D, kCodeIntVar = 0x10, kCodeRealVar = 0x11,
                  kCodeIntArray = 0x20, kCodeRealArray = 0x21;
constexpr uint8_t kUpward = 0x3E;

enum Kind : uint8_t {
    kLetInteger,  // an integer scalar = e
    kLetReal,     // a real scalar = e
    kIf,          // IF e THEN n, the line ending there
    kIfThen,      // IF e THEN and statements, with no ELSE or IF after it
    kGoto,        // GOTO n
    kLetElement,  // an element of a numeric one-dimensional array = e
    kNext,        // NEXT, or NEXT and a scalar
    kGosub,       // GOSUB n
    kReturn,      // RETURN
    kRepeat,      // REPEAT
    kUntil,       // UNTIL e
    kResult,      // = e, the result of a numeric function
    kHandOver,    // a statement the loop runs itself
};

// One statement of a list. Positions are in the program text; `after` is
// where its handler would return (at a ":" or the next line's 13).
struct Statement {
    Kind kind;
    bool last;            // the line's last statement: the next line follows
    uint8_t offset;       // from the line's start
    bool real;            // an element's kind: a real one
    bool named;           // NEXT with its scalar
    bool calls;           // the expression calls FN
    uint16_t ref;         // the scalar assigned, or NEXT's
    uint16_t margin;      // the expression's steps run when the stack top is above this
    uint16_t after;
    uint16_t target;      // the line number jumped to
    uint32_t code;        // the expression's steps (for "=", wanted as an integer)
    uint32_t code_real;   // for "=", wanted as a real
};

// The store of lists. It holds at most kStoreLimit statements, room made
// once, so that lists never move: while an FN called from a list runs, the
// lists outside stay where they are, and none is forgotten.
constexpr size_t kStoreLimit = 1 << 16;
std::vector<Statement> g_store;
uint32_t g_store_generation = 0;

inline uint32_t address_of(uint16_t line) { return uint32_t(g_text + line - platform::g_ram); }

// The list for the line at `line` of the program text, in the store: its
// index; kNoCode when its first statement is none the list can do, kSeenOnce
// when it may be made later.
uint32_t make_list(uint16_t line) {
    const uint8_t* text = g_text;
    const uint8_t length = text[line + 3];
    const uint32_t generation = program::g_text_generation + 1;
    Statement list[128];
    int n = 0;
    uint16_t offset = 4;
    bool ended = false;  // the last statement ends the line or always jumps
    while (n < 127 && !ended) {
        const uint8_t* p = text + line + offset;
        Statement s{};
        s.offset = uint8_t(offset);
        values::CompiledEntry e{};
        const uint8_t* end = nullptr;
        if ((p[0] == kCodeIntVar || p[0] == kCodeRealVar) && p[3] == kCodeEquals) {
            const uint16_t ref = get16(p + 1);
            const uint8_t* vars = block_ptr(kVariablesBlock);
            if (ref >= block_used(kVariablesBlock)) break;
            const uint8_t kind = vars[uint16_t(ref + vars[ref])] & values::kKindMask;
            const bool real = p[0] == kCodeRealVar;
            if (kind != (real ? values::kKindReal : values::kKindInteger)) break;
            s.code = values::compiled::compile_for_statement(
                p + 4, real ? values::kTypeReal : values::kTypeInteger, e, true, s.calls);
            if (s.code == values::compiled::kSeenOnce) return kSeenOnce;
            if (s.code == values::compiled::kNotCompiled) break;
            s.kind = real ? kLetReal : kLetInteger;
            s.ref = ref;
            end = p + 4 + e.length;
            if (*end != kCodeColon && *end != kCodeEndOfLine) break;
        } else if (p[0] == tok::kIf) {
            s.code = values::compiled::compile_for_statement(p + 1, values::kTypeInteger, e, true, s.calls);
            if (s.code == values::compiled::kSeenOnce) return kSeenOnce;
            if (s.code == values::compiled::kNotCompiled) break;
            const uint8_t* q = p + 1 + e.length;
            if (q[0] != tok::kThen) break;
            if (q[1] == kCodeLineNumber) {
                if (q[4] != kCodeEndOfLine) break;
                s.kind = kIf;
                s.target = get16(q + 2);
                end = q + 4;
                ended = true;
            } else {
                // Taken, the statements after THEN follow; not taken, the
                // next line, when the rest of the line holds no ELSE to find.
                if (q[1] == kCodeEndOfLine) break;
                const uint8_t* r = q;
                while (*r != kCodeEndOfLine && *r != tok::kIf && *r != tok::kElse && !program::ends_scan(*r))
                    r += program::code_length(r);
                if (*r != kCodeEndOfLine || r != text + line + length) break;
                s.kind = kIfThen;
                s.target = uint16_t(r - text);
                end = q + 1;
            }
        } else if (p[0] == kCodeIntArray || p[0] == kCodeRealArray) {
            const uint8_t* vars = block_ptr(kVariablesBlock);
            const uint16_t ref = get16(p + 1);
            if (ref >= block_used(kVariablesBlock)) break;
            const uint16_t type_offset = uint16_t(ref + vars[ref]);
            const uint8_t type = vars[type_offset];
            const uint8_t kind = type & values::kKindMask;
            // The element as it is now shows where its reference ends.
            const uint8_t* q = p;
            values::Location at;
            if ((type & values::kTypeScalar) || (kind != values::kKindInteger && kind != values::kKindReal) ||
                !values::detail::simple_element(q, vars, type_offset, type, at) || *q != kCodeEquals)
                break;
            s.real = kind == values::kKindReal;
            s.code = values::compiled::compile_for_statement(
                q + 1, s.real ? values::kTypeReal : values::kTypeInteger, e, true, s.calls);
            if (s.code == values::compiled::kSeenOnce) return kSeenOnce;
            if (s.code == values::compiled::kNotCompiled) break;
            s.kind = kLetElement;
            end = q + 1 + e.length;
            if (*end != kCodeColon && *end != kCodeEndOfLine) break;
        } else if (p[0] == tok::kNext) {
            s.kind = kNext;
            s.named = p[1] == kCodeIntVar || p[1] == kCodeRealVar;
            if (s.named) s.ref = get16(p + 2);
            end = p + 1;
            ended = true;
        } else if ((p[0] == tok::kGoto || p[0] == tok::kGosub) && p[1] == kCodeLineNumber &&
                   (p[4] == kCodeColon || p[4] == kCodeEndOfLine)) {
            s.kind = p[0] == tok::kGoto ? kGoto : kGosub;
            s.target = get16(p + 2);
            end = p + 4;
            ended = true;
        } else if (p[0] == kCodeEquals) {
            // The result of a function, in the type the function on top wants.
            values::CompiledEntry real_entry{};
            bool real_calls = false;
            s.code = values::compiled::compile_for_statement(p + 1, values::kTypeInteger, e, true, s.calls);
            if (s.code == values::compiled::kSeenOnce) return kSeenOnce;
            s.code_real = values::compiled::compile_for_statement(p + 1, values::kTypeReal, real_entry, true,
                                                                  real_calls);
            if (s.code_real == values::compiled::kSeenOnce) return kSeenOnce;
            if (s.code == values::compiled::kNotCompiled || s.code_real == values::compiled::kNotCompiled ||
                e.length != real_entry.length)
                break;
            s.calls = s.calls || real_calls;
            if (real_entry.margin > e.margin) e.margin = real_entry.margin;
            s.kind = kResult;
            end = p + 1 + e.length;
            ended = true;
        } else if (p[0] == tok::kReturn) {
            s.kind = kReturn;
            end = p + 1;
            ended = true;
        } else if (p[0] == tok::kRepeat) {
            s.kind = kRepeat;
            end = p + 1;
        } else if (p[0] == tok::kUntil) {
            // Its handler finds the REPEAT after the condition: no calls, so
            // that it can still do the statement when the frame is not there.
            s.code = values::compiled::compile_for_statement(p + 1, values::kTypeInteger, e, false, s.calls);
            if (s.code == values::compiled::kSeenOnce) return kSeenOnce;
            if (s.code == values::compiled::kNotCompiled) break;
            s.kind = kUntil;
            end = p + 1 + e.length;
            if (*end != kCodeColon && *end != kCodeEndOfLine) break;
        } else {
            break;
        }
        s.margin = e.margin;
        s.after = uint16_t(end - text);
        if (s.kind == kNext || s.kind == kReturn || s.kind == kResult) {
            // They jump back, or leave the rest to the loop.
        } else if (s.kind == kIfThen) {
            offset = uint16_t(s.after + (*end == kCodeColon) - line);
        } else if (*end == kCodeEndOfLine) {
            if (s.after != line + length) break;  // a line as no tokeniser makes it
            s.last = true;
            ended = true;
        } else if (!ended) {
            // After a ":", or straight after REPEAT.
            offset = uint16_t(s.after + (*end == kCodeColon) - line);
            if (offset >= length) break;
        }
        list[n++] = s;
    }
    // Compiling may have filled the expression store, which starts afresh
    // under a new generation: the steps of this list are gone then.
    if (program::g_text_generation + 1 != generation) return kSeenOnce;
    if (n == 0) return kNoCode;
    if (!ended) {
        Statement s{};
        s.kind = kHandOver;
        s.offset = uint8_t(offset);
        list[n++] = s;
    }
    const bool full = g_store.size() + size_t(n) > kStoreLimit;
    if (values::compiled::calls_in_progress() && (g_store_generation != generation || full))
        return kSeenOnce;
    if (full) {
        // A new generation, with empty stores: the list is made again later.
        program::text_changed();
        return kSeenOnce;
    }
    if (g_store_generation != generation) {
        if (g_store.capacity() < kStoreLimit) g_store.reserve(kStoreLimit);
        g_store.clear();
        g_store.resize(2);  // index 0 and 1 are marks, not lists
        g_store_generation = generation;
    }
    const uint32_t at = uint32_t(g_store.size());
    g_store.insert(g_store.end(), list, list + n);
    return at;
}

// The list of the line at `line` of the program text, made the second time
// the line starts; null when it has none (yet).
[[gnu::noinline]] const Statement* sight_slow(LineEntry& e, uint32_t address, uint16_t line) {
    const uint32_t generation = program::g_text_generation + 1;
    if (e.key != address + 1 || e.generation != generation) {
        e = LineEntry{address + 1, generation, kSeenOnce};
        return nullptr;
    }
    if (e.code == kSeenOnce) {
        if (!values::compiled::enabled() || !is_running() ||
            g_exec.text_block != block_base(kProgramBlock))
            return nullptr;
        const uint32_t code = make_list(line);
        // make_list may have started a new generation: the line is then seen afresh.
        e = LineEntry{address + 1, program::g_text_generation + 1, code};
    }
    return e.code > kSeenOnce ? g_store.data() + e.code : nullptr;
}
inline const Statement* sight(uint16_t line) {
    const uint32_t address = address_of(line);
    LineEntry& e = entry_of(address);
    if (e.key == address + 1 && e.generation == program::g_text_generation + 1) {
        if (e.code > kSeenOnce) return g_store.data() + e.code;
        if (e.code == kNoCode) return nullptr;
    }
    return sight_slow(e, address, line);
}

// NEXT (of the scalar `ref` when named) when the FOR frame on top is one of
// the handler's quick cases and the loop goes on: the jump back, as the
// handler makes it; kRunHere for everything else, with nothing changed.
inline int next(bool named, uint16_t ref) {
    const uint8_t tag = stack_top_tag();
    const uint8_t* const f = stack_at(g_stack_top);
    uint8_t* const vars = block_ptr(kVariablesBlock);
    const uint8_t* tail;
    if (tag == kTagForInteger) {
        const uint16_t own = get16(f + 2);
        if (named && ref != own) return kRunHere;
        uint8_t* value = vars + own + vars[own] + 1;
        int32_t x;
        if (__builtin_add_overflow(int32_t(platform::get32(value)), 1, &x) ||
            x > int32_t(platform::get32(f + 5)))
            return kRunHere;
        platform::put32(value, uint32_t(x));
        tail = f + 9;
    } else if (tag == kTagForGeneral) {
        const uint16_t own = get16(f + 3);
        if (named && ref != own) return kRunHere;
        uint8_t* value = vars + own + vars[own] + 1;
        if (f[1] == 30) {
            values::Real old_value, step, limit;
            std::memcpy(&old_value.bits, value, 8);  // little-endian host
            std::memcpy(&step.bits, f + 6, 8);
            std::memcpy(&limit.bits, f + 15, 8);
            const values::Real x = values::real_plus(old_value, step);
            const int c = values::real_compare(x, limit);
            tail = f + 23;
            if (tail[0] == kUpward ? c > 0 : c < 0) return kRunHere;
            std::memcpy(value, &x.bits, 8);
        } else if (f[1] == 22) {
            int32_t x;
            if (__builtin_add_overflow(int32_t(platform::get32(value)), int32_t(platform::get32(f + 6)), &x))
                return kRunHere;
            const int32_t limit = int32_t(platform::get32(f + 11));
            tail = f + 15;
            if (tail[0] == kUpward ? x > limit : x < limit) return kRunHere;
            platform::put32(value, uint32_t(x));
        } else {
            return kRunHere;
        }
    } else {
        return kRunHere;
    }
    g_exec.line = get16(tail + 1);
    g_exec.statement_offset = tail[3];
    g_exec.statement_counter = tail[4];
    return continue_at(get16(tail + 5));
}

inline bool truth(ValueType t) {
    return t == values::kTypeReal ? values::g_acc.real.bits != 0 : values::g_acc.integer != 0;
}

}  // namespace

int run_line() {
    uint16_t line = g_exec.line;
    const Statement* s = sight(line);
    if (!s) return kNoList;
    for (;;) {
        int result;
        bool last = s->last;
        g_exec.position = uint16_t(line + s->offset);
        values::g_number_flags.clear();
        switch (s->kind) {
            case kLetInteger:
            case kLetReal: {
                if (g_stack_top <= s->margin) return kRunHere;
                const ValueType t = values::compiled::run(s->code);
                if (!t) return kRunHere;
                uint8_t* const vars = block_ptr(kVariablesBlock);
                uint8_t* const type = vars + uint16_t(s->ref + vars[s->ref]);
                if (s->kind == kLetReal) {
                    const values::Real r = values::result_as_real(t);
                    std::memcpy(type + 1, &r.bits, 8);  // little-endian host
                } else {
                    platform::put32(type + 1, uint32_t(values::result_as_integer(t)));
                }
                *type |= values::kTypeAssigned;
                result = s->after;
                break;
            }
            case kIf: {
                if (g_stack_top <= s->margin) return kRunHere;
                const ValueType t = values::compiled::run(s->code);
                if (!t) return kRunHere;
                result = truth(t) ? goto_line(s->target) : s->after;
                break;
            }
            case kIfThen: {
                if (g_stack_top <= s->margin) return kRunHere;
                const ValueType t = values::compiled::run(s->code);
                if (!t) return kRunHere;
                if (truth(t)) {
                    result = s->after;
                } else {
                    result = s->target;
                    last = true;
                }
                break;
            }
            case kGoto:
                check_escape();
                result = goto_line(s->target);
                break;
            case kLetElement: {
                const uint8_t* p = g_text + g_exec.position;
                const uint8_t* const vars = block_ptr(kVariablesBlock);
                const uint16_t ref = get16(p + 1);
                const uint16_t type_offset = uint16_t(ref + vars[ref]);
                const uint8_t type = vars[type_offset];
                values::Location at;
                if ((type & values::kTypeScalar) ||
                    (type & values::kKindMask) != (s->real ? values::kKindReal : values::kKindInteger) ||
                    !values::detail::simple_element(p, vars, type_offset, type, at))
                    return kRunHere;
                if (g_stack_top <= s->margin) return kRunHere;
                const ValueType t = values::compiled::run(s->code);
                if (!t) return kRunHere;
                if (s->real) {
                    const values::Real r = values::result_as_real(t);
                    std::memcpy(at.value(), &r.bits, 8);  // little-endian host
                } else {
                    platform::put32(at.value(), uint32_t(values::result_as_integer(t)));
                }
                result = s->after;
                break;
            }
            case kNext:
                result = next(s->named, s->ref);
                if (result == kRunHere) return kRunHere;
                if (result != kJumped) return result;  // on in the FOR's line: the loop goes on
                break;
            case kGosub: {
                uint8_t* f = stack_push(kGosubFrameSize, kMarginCall);
                f[0] = kTagGosub;
                write_saved_point(f, s->after);
                result = goto_line(s->target);
                break;
            }
            case kReturn: {
                if (stack_top_tag() != kTagGosub) return kRunHere;
                const uint16_t back = restore_saved_point(stack_at(g_stack_top));
                stack_pop(kGosubFrameSize);
                result = continue_at(back);
                if (result != kJumped) return result;
                break;
            }
            case kRepeat: {
                uint8_t* f = stack_push(kRepeatFrameSize, kMarginRepeat);
                f[0] = kTagRepeat;
                platform::put16(f + 1, s->after);
                platform::put16(f + 3, g_exec.line);
                f[5] = g_exec.statement_offset;
                f[6] = g_exec.statement_counter;
                result = s->after;
                break;
            }
            case kUntil: {
                if (g_stack_top <= s->margin) return kRunHere;
                const ValueType t = values::compiled::run(s->code);
                if (!t || stack_top_tag() != kTagRepeat) return kRunHere;
                // A real condition is tested on its high 16 bits only.
                const bool done = t == values::kTypeReal ? (values::g_acc.real.bits >> 48) != 0
                                                         : values::g_acc.integer != 0;
                const uint8_t* f = stack_at(g_stack_top);
                if (done) {
                    stack_pop(kRepeatFrameSize);
                    result = s->after;
                    break;
                }
                g_exec.line = get16(f + 3);
                g_exec.statement_offset = f[5];
                g_exec.statement_counter = f[6];
                result = continue_at(get16(f + 1));
                if (result != kJumped) return result;
                break;
            }
            case kResult: {
                const ValueType wanted = statements::result_wanted();
                if (wanted == values::kTypeNone || g_stack_top <= s->margin) return kRunHere;
                const ValueType t =
                    values::compiled::run(wanted == values::kTypeInteger ? s->code : s->code_real);
                if (!t) return kRunHere;
                return statements::finish_result(t);
            }
            default: return kRunHere;
        }
        if (result == kJumped) {
            // As the loop starts the statement jumped to; without a list, the
            // loop runs it at once.
            check_escape_if_pressed();
            line = g_exec.line;
            s = sight(line);
            if (!s) return g_exec.statement_offset < g_text[line + 3] ? kRunHere : kJumped;
            continue;
        }
        if (g_run_flags.load(std::memory_order_relaxed) &
            (kRunKeyPressed | kRunTrace | kRunLineBufferOverwritten))
            return result;
        if (!last) {
            // After a call the text may have changed, and this list with it.
            if (s->calls && g_store_generation != program::g_text_generation + 1) return result;
            ++g_exec.statement_counter;
            ++s;
            g_exec.statement_offset = s->offset;
            continue;
        }
        // The next line, as the loop goes on to it.
        const uint8_t counter = uint8_t(g_exec.statement_counter + 1) & kRunning;
        const uint16_t next = uint16_t(result);
        if (!counter || program::is_end_marker(get16(g_text + next + 1))) return result;
        const Statement* following = sight(next);
        g_exec.statement_counter = counter;
        g_exec.line = next;
        g_exec.statement_offset = 4;
        if (!following) return g_text[next + 3] > 4 ? kRunHere : kJumped;
        line = next;
        s = following;
    }
}

}  // namespace core::lines
