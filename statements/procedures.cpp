// Procedures and functions: finding the DEF line through the verified
// location cache, calls with their frames and parameters, LOCAL, ENDPROC,
// the result statement, and FN inside expressions as a nested run of the
// statement loop.
#include "statements/procedures.hpp"

#include <array>
#include <cstring>

#include "core/compiled_lines.hpp"
#include "core/control_stack.hpp"
#include "core/errors.hpp"
#include "core/execution.hpp"
#include "core/keyboard_input.hpp"
#include "core/on_error.hpp"
#include "core/workspace.hpp"
#include "editions/edition.hpp"
#include "program/program_store.hpp"
#include "program/tokens.hpp"
#include "values/compiled_expressions.hpp"
#include "values/evaluator.hpp"
#include "values/number_format.hpp"
#include "values/variables.hpp"

namespace statements {
namespace {

namespace tok = program::tokens;
using namespace core;
using platform::get16;
using platform::put16;
using values::ValueType;

constexpr uint8_t kCodeOpen = 0x38, kCodeComma = 0x3C;
constexpr uint8_t kMarkerProc = 0x79, kMarkerIntFn = 0x84, kMarkerRealFn = 0x87,
                  kMarkerStringFn = 0x8C;

uint8_t* vars() { return block_ptr(kVariablesBlock); }
uint16_t type_offset_of(uint16_t ref) { return uint16_t(ref + vars()[ref]); }

// What a byte on the stack is, by table: a call frame's tag, or the marker of
// a LOCAL area (the loops over save items ask once per item).
constexpr uint8_t kCallFrame = 1, kLocalMarker = 2;
constexpr auto kTagClasses = [] {
    std::array<uint8_t, 256> t{};
    for (uint8_t tag : {kTagProc, kTagIntFn, kTagRealFn, kTagStringFn}) t[tag] = kCallFrame;
    for (uint8_t tag : {kMarkerProc, kMarkerIntFn, kMarkerRealFn, kMarkerStringFn}) t[tag] = kLocalMarker;
    return t;
}();

inline bool is_call_frame(uint8_t tag) { return kTagClasses[tag] == kCallFrame; }

// A function frame's marker is its tag less 0x60; a PROC's is its own.
static_assert(kTagIntFn - 0x60 == kMarkerIntFn && kTagRealFn - 0x60 == kMarkerRealFn &&
              kTagStringFn - 0x60 == kMarkerStringFn);
inline uint8_t marker_for(uint8_t frame_tag) {
    return frame_tag == kTagProc ? kMarkerProc : uint8_t(frame_tag - 0x60);
}

int value_size(uint8_t type) { return ((type & 7) + 1) & 0xE; }

// Value bytes of a variable: 4 or 8 from a proper type byte; the other sizes
// come only from a poked one.
inline void copy_value(uint8_t* to, const uint8_t* from, int size) {
    if (size == 4) {
        std::memcpy(to, from, 4);
    } else if (size == 8) {
        std::memcpy(to, from, 8);
    } else {
        std::memmove(to, from, size_t(size));
    }
}
inline void clear_value(uint8_t* to, int size) {
    if (size == 4) {
        std::memset(to, 0, 4);
    } else if (size == 8) {
        std::memset(to, 0, 8);
    } else {
        std::memset(to, 0, size_t(size));
    }
}

// Nested function runs in progress, and where their parameter values are
// built (beyond the end of the variables list, past any outer call's).
int g_function_depth = 0;
uint16_t g_parameter_top = 0;
ValueType g_result_type = values::kTypeInteger;
values::StringValue g_result_string;

// Makes the program block the current text (calls always run there).
inline void enter_program_text() {
    const uint16_t base = block_base(kProgramBlock);
    g_exec.text_block = base;
    g_text = platform::block_ptr(base);
}

// Pops the call frame on top and restores the caller; returns its position.
uint16_t return_to_caller() {
    const uint8_t* f = stack_at(g_stack_top);
    const uint8_t counter = f[1], offset = f[2];
    const uint16_t line = get16(f + 3), block = get16(f + 5), position = get16(f + 7);
    g_exec.statement_counter = counter;
    g_exec.statement_offset = offset;
    g_exec.line = line;
    g_exec.text_block = block;
    g_text = platform::block_ptr(block);
    stack_pop(kGosubFrameSize);
    return position;
}

[[noreturn]] void abandon_call(int error) {
    return_to_caller();
    raise_error(error);
}

// The DEF line of the name record `ref` (type byte at `t`): the cached offset
// when it still holds that DEF, else the first such line, which is then
// cached.
inline uint16_t find_def(uint16_t ref, uint16_t t) {
    const uint8_t* prog = block_ptr(kProgramBlock);
    const uint32_t used = block_used(kProgramBlock);
    auto is_def_of = [&](uint32_t line) {
        return line + 9 <= used && prog[line] == 13 && prog[line + 3] >= 9 &&
               prog[line + 4] == tok::kDef && get16(prog + line + 7) == ref;
    };
    const uint8_t* v = vars();
    if (v[t] & values::kTypeLocationKnown) {
        const uint16_t cached = get16(v + t + 1);
        if (is_def_of(cached)) return cached;
    }
    for (uint32_t line = 0; !program::is_end_marker(get16(prog + line + 1)) && prog[line + 3];
         line += prog[line + 3]) {
        if (is_def_of(line)) {
            vars()[t] |= values::kTypeLocationKnown;
            put16(vars() + t + 1, uint16_t(line));
            return uint16_t(line);
        }
    }
    return 0xFFFF;
}

// Room for one more parameter value beyond the end of the variables list.
inline void make_parameter_room(uint16_t at) {
    if (uint32_t(at) + 9 + 256 > 0xFFF0) raise_error(kErrNoSpace);
    if ((uint32_t(at) + 9 + 256) / 16 + block_base(kVariablesBlock) >= block_base(kFirstArrayBlock))
        grow_block(kVariablesBlock, 16);
}

struct ParameterArea {
    uint16_t saved;
    ParameterArea() : saved(g_parameter_top) {}
    ~ParameterArea() { g_parameter_top = saved; }
};

// One save item for the variable whose type byte is at type_offset, over the
// call frame (with a new marker) or over the marker on top; then the
// variable is cleared.
inline void push_save_item(uint16_t type_offset) {
    const uint8_t tag = stack_top_tag();
    uint8_t marker;
    uint16_t extra;
    if (is_call_frame(tag)) {
        marker = marker_for(tag);
        extra = 1;
    } else if (is_local_marker(tag)) {
        marker = tag;
        extra = 0;
    } else {
        raise_error(kErrNoFnProc);
    }
    const uint8_t type = vars()[type_offset];
    const int vsize = value_size(type);
    uint8_t* s = stack_push(uint16_t(4 + vsize + extra), kMarginCall);
    uint8_t* t = vars() + type_offset;
    s[0] = marker;
    s[1] = type & 0x3F;
    put16(s + 2, type_offset);
    s[4] = type;
    copy_value(s + 5, t + 1, vsize);
    t[0] |= values::kTypeAssigned;
    clear_value(t + 1, vsize);
}

// The form of an argument read without the evaluator: an integer or real
// scalar, or an integer constant, or a scalar plus or minus an integer
// constant, ended by the call's ")" (or, for a first of two, its comma).
struct ArgumentForm {
    int32_t constant;  // the constant
    uint16_t ref;      // the scalar's name reference
    bool scalar;       // the scalar is read (else the constant is all)
    bool real;         // that scalar is a real one
    uint8_t op;        // the constant added (kCodePlus) or taken (kCodeMinus); 0: the scalar alone
    uint8_t length;    // the argument's text bytes; 0: not of the form
};

// What the sites of calls have first: which call, to which DEF line, and
// where its body starts when that is the next line.
struct SiteHead {
    uint32_t key;         // the FN's or PROC's address in emulated memory + 1
    uint32_t generation;  // text generation + 1
    uint32_t body_list;   // the list of the body's line, once it has one; else 0
    uint16_t body_line;   // the line the body starts at when it is the next (DEF alone on its line); else 0
    uint16_t def;         // the DEF line: a DEF of the name with "(" and the parameters
};

// Calls of the program text with one numeric parameter, by the address of
// their FN or PROC: the DEF line they were found to call with what it holds,
// and the form of their argument. Found once for each call, DEF line and
// text generation.
struct CallSite : SiteHead {
    uint16_t dp;    // its parameter's code
    bool callable;  // the DEF line and the call are of that shape
    bool pair;      // else the DEF line has two parameters (a PairSite may hold the call)
    ArgumentForm argument;
};
static_assert(sizeof(CallSite) == 32);
CallSite g_call_sites[1 << 12];

// The same for calls with two numeric parameters.
struct PairSite : SiteHead {
    uint16_t dp[2];  // the parameters' codes
    bool callable;
    ArgumentForm arguments[2];
};
PairSite g_pair_sites[1 << 10];

constexpr uint8_t kCodeIntVar = 0x10, kCodeRealVar = 0x11, kCodeClose = 0x39, kCodePlus = 0x3B,
                  kCodeMinus = 0x3D;

// An integer constant's code at q: its value and length, or length 0.
int integer_constant(const uint8_t* q, int32_t& value) {
    switch (q[0]) {
        case values::kConstByte: value = q[1]; return 2;
        case values::kConstWord: value = int32_t(q[1] | q[2] << 8); return 3;
        case 0x04: value = int32_t(platform::get32(q + 1)); return 5;
        default: return 0;
    }
}

// The form of the argument at q that `end` ends; its length 0 when it is
// not one of the forms.
ArgumentForm argument_form(const uint8_t* q, uint8_t end) {
    ArgumentForm form{0, 0, false, false, 0, 0};
    const uint8_t* r = q;
    if (r[0] == kCodeIntVar || r[0] == kCodeRealVar) {
        form.scalar = true;
        form.real = r[0] == kCodeRealVar;
        form.ref = get16(r + 1);
        r += 3;
        if (r[0] == kCodePlus || r[0] == kCodeMinus) {
            form.op = r[0];
            const int n = integer_constant(r + 1, form.constant);
            if (!n) return form;
            r += 1 + n;
        }
    } else {
        const int n = integer_constant(r, form.constant);
        if (!n) return form;
        r += n;
    }
    if (r[0] == end) form.length = uint8_t(r - q);
    return form;
}

// The line where the body of the DEF line `def` starts when it is the next
// line, where a call whose parameters end at `after` goes on at once (as
// continue_at and run_body go): a line with statements that is not the end
// of the text; else 0.
uint16_t body_line_after(const uint8_t* prog, uint32_t used, uint16_t def, uint32_t after) {
    const uint32_t next = def + uint32_t(prog[def + 3]);
    return after == next && next + 4 <= used && prog[next + 2] != 0xFF && prog[next + 3] > 4 ? uint16_t(next)
                                                                                              : 0;
}

// The site of the call whose FN is at p (name reference `ref`) to the DEF
// line `def` that the name's record holds, found again when the text or the
// line has changed; not callable when p is outside the program text.
[[gnu::noinline]] CallSite& find_call_site(CallSite& site, const uint8_t* p, uint32_t key,
                                                 uint32_t generation, uint16_t def, uint16_t ref) {
    site = CallSite{{key, generation, 0, 0, def}, 0, false, false, ArgumentForm{0, 0, false, false, 0, 0}};
    const uint8_t* const prog = block_ptr(kProgramBlock);
    const uint32_t used = block_used(kProgramBlock);
    if (p < prog || p >= prog + used) {
        site.key = 0;  // a text that is not kept: looked at again each time
        return site;
    }
    if (uint32_t(def) + 11 > used || prog[def] != 13 || prog[def + 3] < 9 || prog[def + 4] != tok::kDef ||
        get16(prog + def + 7) != ref || p[3] != kCodeOpen || prog[def + 9] != kCodeOpen)
        return site;
    uint16_t dp = uint16_t(def + 10);
    if (prog[dp] == tok::kReturn) ++dp;
    if (prog[dp + 3] == kCodeComma) {
        site.pair = true;
        return site;
    }
    site.dp = dp;
    site.callable = true;
    site.argument = argument_form(p + 4, kCodeClose);
    site.body_line = body_line_after(prog, used, def, dp + 4u);
    return site;
}

// The value of an argument of the form for an integer parameter when it has the
// form and its scalar is assigned; false when the evaluator must do it (an
// overflow is its Too big).
inline bool integer_argument(const ArgumentForm& site, int32_t& value) {
    if (!site.length || site.real) return false;
    int32_t v = site.constant;
    if (site.scalar) {
        const uint8_t* const vars = block_ptr(kVariablesBlock);
        const uint8_t* type = vars + uint16_t(site.ref + vars[site.ref]);
        if (!(*type & values::kTypeAssigned)) return false;
        const int32_t x = int32_t(platform::get32(type + 1));
        if (site.op == kCodeMinus ? __builtin_sub_overflow(x, site.constant, &v)
                       : __builtin_add_overflow(x, site.constant, &v))
            return false;
    }
    value = v;
    return true;
}

// The same for a real parameter: a real scalar as it is, or with the
// constant added or taken as the evaluator's + and - do (false when the sum
// could be Too big, or the scalar is not an assigned real); an integer
// argument as integer_argument reads it, made a real.
[[gnu::always_inline]] inline bool real_argument(const ArgumentForm& site, uint64_t& bits) {
    if (!site.real) {
        int32_t v;
        if (!integer_argument(site, v)) return false;
        bits = values::integer_to_real(v).bits;
        return true;
    }
    if (!site.length) return false;
    const uint8_t* const vars = block_ptr(kVariablesBlock);
    const uint8_t* type = vars + uint16_t(site.ref + vars[site.ref]);
    if ((*type & (values::kTypeAssigned | values::kKindMask)) != (values::kTypeAssigned | values::kKindReal))
        return false;
    values::Real x;
    std::memcpy(&x.bits, type + 1, 8);  // little-endian host
    if (site.op) {
        const values::Real c = values::integer_to_real(site.constant);
        if (!values::real_plus_if_safe(x, site.op == kCodeMinus ? values::real_negate(c) : c, x)) return false;
    }
    bits = x.bits;
    return true;
}

// Evaluates one argument into the temporary value whose type byte is at
// `at` (integer or real, by that byte), as an assignment to it would.
inline void evaluate_argument(const uint8_t*& p, uint16_t at) {
    const bool real = (vars()[at] & values::kKindMask) == values::kKindReal;
    const ValueType t = values::evaluate(p, real ? values::kTypeReal : values::kTypeInteger);
    if (t == values::kTypeNone) raise_error(kErrTypeMismatch);
    uint8_t* v = vars() + at;
    if (real) {
        const values::Real r = values::result_as_real(t);
        std::memcpy(v + 1, &r.bits, 8);
    } else {
        const uint32_t i = uint32_t(values::result_as_integer(t));
        std::memcpy(v + 1, &i, 4);
    }
    if (v[0] & values::kTypeScalar) v[0] |= values::kTypeAssigned;
}

// The arguments done, q at the call's ")": p past it, the frame on top told
// where the call ends, the execution point at the DEF line.
inline void enter_def_line(const uint8_t*& p, const uint8_t* q, uint16_t def) {
    p = q + 1;
    put16(stack_at(g_stack_top) + 7, uint16_t(p - g_text));
    enter_program_text();
    g_exec.line = def;
    g_exec.statement_offset = 4;
}

// The general case of binding: any number of parameters of any kind. q is
// just after the call's "(", first where the values are built; returns the
// body position as call() does. With `bound` set, the first parameter (type
// byte at formal0) is already evaluated and q and dp0 are at the commas
// after it.
uint16_t bind_parameters(const uint8_t*& p, const uint8_t* q, uint16_t def, uint16_t first,
                         bool bound = false, uint16_t dp0 = 0, uint16_t formal0 = 0) {
    const uint8_t* prog = block_ptr(kProgramBlock);
    uint16_t at = first;
    uint16_t formals[128];
    int count = 0;
    uint16_t dp = uint16_t(def + 10);
    if (bound) {
        formals[count++] = formal0;
        at = uint16_t(at + 9);
        dp = uint16_t(dp0 + 1);
        ++q;
    }
    for (;;) {
        if (prog[dp] == tok::kReturn) ++dp;
        if (count == 128) {
            p = q;
            raise_error(kErrUnmatchedParameters);
        }
        const uint16_t formal_ref = get16(prog + dp + 1);
        dp = uint16_t(dp + 3);
        const uint16_t formal_type = type_offset_of(formal_ref);
        const uint8_t kind = vars()[formal_type] & values::kKindMask;
        make_parameter_room(at);
        g_parameter_top = uint16_t(at + 9);
        {
            uint8_t* v = vars() + at;
            v[0] = kind == values::kKindString ? 0x1C : kind == values::kKindInteger ? 0x14 : 0x17;
            std::memset(v + 1, 0, 8);
        }
        if (kind == values::kKindString) {
            if (!values::evaluate_string(q)) raise_error(kErrTypeMismatch);
            const values::StringValue& s = values::current_string();
            const values::Location temp{kVariablesBlock, kStringHeapBlock, uint16_t(at + 1), at};
            values::assign_string(temp, s.chars, s.length);
        } else {
            evaluate_argument(q, at);
        }
        formals[count++] = formal_type;
        at = uint16_t(at + 9);
        const bool formal_more = prog[dp] == kCodeComma, argument_more = *q == kCodeComma;
        if (formal_more != argument_more) {
            p = q;
            abandon_call(kErrUnmatchedParameters);
        }
        if (!formal_more) break;
        ++dp;
        ++q;
    }
    enter_def_line(p, q, def);
    for (int i = 0; i < count; ++i) push_save_item(formals[i]);
    uint8_t* v = vars();
    for (int i = 0; i < count; ++i) {
        uint8_t* t = v + formals[i];
        copy_value(t + 1, v + first + 9 * i + 1, value_size(*t));
        *t |= values::kTypeAssigned;
    }
    return uint16_t(dp + 1);  // the DEF's ")"
}

// A comma after the first argument or the first formal parameter (one that
// the argument's evaluation has put into the DEF line): as the general case
// goes on after the first parameter.
[[gnu::cold]] [[gnu::noinline]] uint16_t more_parameters(const uint8_t*& p, const uint8_t* q,
                                                         uint16_t def, uint16_t first,
                                                         uint16_t dp, uint16_t formal) {
    const bool formal_more = block_ptr(kProgramBlock)[dp] == kCodeComma,
               argument_more = *q == kCodeComma;
    if (formal_more != argument_more) {
        p = q;
        abandon_call(kErrUnmatchedParameters);
    }
    return bind_parameters(p, q, def, first, true, dp, formal);
}

// The end of a call with one numeric parameter, its value built beyond the
// variables list at `first` and q at the call's ")": the execution point in
// the DEF line, the parameter saved and given the value; the body position.
// save_local and the copy of the value go in one when the parameter's value
// bytes lie inside the variables list (apart from the save item and from the
// value built for it): the clearing is overwritten.
[[gnu::always_inline]] inline uint16_t bind_one_parameter(const uint8_t*& p, const uint8_t* q, uint16_t def,
                                                          uint16_t first, uint16_t dp, uint16_t formal) {
    enter_def_line(p, q, def);
    const uint8_t tag = stack_top_tag();
    const uint8_t type = vars()[formal];
    const int vsize = value_size(type);
    const uint16_t used = block_used(kVariablesBlock);
    const uint16_t limit = first < used ? first : used;
    if (is_call_frame(tag) && int(formal) + 1 + vsize <= int(limit)) {
        uint8_t* s = stack_push(uint16_t(5 + vsize), kMarginCall);
        uint8_t* const v = vars();
        uint8_t* t = v + formal;
        s[0] = marker_for(tag);
        s[1] = type & 0x3F;
        put16(s + 2, formal);
        s[4] = type;
        copy_value(s + 5, t + 1, vsize);
        t[0] = uint8_t(type | values::kTypeAssigned);
        copy_value(t + 1, v + first + 1, vsize);
    } else {
        push_save_item(formal);
        uint8_t* t = vars() + formal;
        copy_value(t + 1, vars() + first + 1, value_size(*t));
        *t |= values::kTypeAssigned;
    }
    return uint16_t(dp + 4);  // the DEF's ")"
}

// Calls the procedure or function whose name reference is at p (the code
// byte after PROC or FN; the name's type byte is at name_type): pushes its
// frame, finds its DEF, binds the parameters. p moves past the call; returns
// the text position in the DEF line where the body starts, with the execution
// point set to that line.
uint16_t call(const uint8_t*& p, uint8_t frame_tag, uint16_t name_type) {
    const uint8_t* q = p;
    const uint16_t ref = get16(q + 1);
    q += 3;
    {
        const uint16_t position = uint16_t(q - g_text);
        uint8_t* f = stack_push(kGosubFrameSize, kMarginCall);
        f[0] = frame_tag;
        write_saved_point(f, position);
        g_exec.statement_counter = kRunning;
    }

    const uint16_t def = find_def(ref, name_type);
    if (def == 0xFFFF) {
        p = q;
        abandon_call(kErrNoSuchFnProc);
    }
    const uint8_t* prog = block_ptr(kProgramBlock);
    uint16_t body = uint16_t(def + 9);
    const bool call_has = *q == kCodeOpen, def_has = prog[body] == kCodeOpen;
    if (call_has != def_has) {
        p = q;
        abandon_call(kErrNoSuchFnProc);
    }
    if (!call_has) {
        p = q;
        enter_program_text();
        g_exec.line = def;
        g_exec.statement_offset = 4;
        return body;
    }

    // Parameters: every argument is evaluated in the caller's context into a
    // value beyond the variables list before any formal parameter changes.
    if (g_stack_top <= kMarginParameters) extend_control_stack();
    ParameterArea area;
    const uint16_t first = g_parameter_top ? g_parameter_top : block_used(kVariablesBlock);
    ++q;
    uint16_t dp = uint16_t(body + 1);
    if (prog[dp] == tok::kReturn) ++dp;
    const uint16_t formal = type_offset_of(get16(prog + dp + 1));
    const uint8_t kind = vars()[formal] & values::kKindMask;
    if (kind != values::kKindString && prog[dp + 3] != kCodeComma) {
        // One numeric parameter.
        make_parameter_room(first);
        g_parameter_top = uint16_t(first + 9);
        {
            uint8_t* v = vars() + first;
            v[0] = kind == values::kKindInteger ? 0x14 : 0x17;
            std::memset(v + 1, 0, 8);
        }
        evaluate_argument(q, first);
        if (prog[dp + 3] == kCodeComma || *q == kCodeComma)
            return more_parameters(p, q, def, first, uint16_t(dp + 3), formal);
        return bind_one_parameter(p, q, def, first, dp, formal);
    }
    return bind_parameters(p, q, def, first);
}

// The end of call_one_numeric for an argument read without the evaluator:
// nothing has moved, the frame is on top (top its place before), q is after
// the call's ")", and the value is kSize bytes of `bits` (an integer's 4 with
// 4 zeros, or a real's 8). The value beyond the variables list, the
// execution point in the DEF line, the parameter saved and given the value.
template <int kSize>
[[gnu::always_inline]] inline uint16_t bind_read_argument(const uint8_t*& p, const uint8_t* q, uint8_t* f,
                                                          uint16_t first, uint16_t top, uint16_t def,
                                                          uint16_t dp, uint16_t formal, uint8_t frame_tag,
                                                          uint64_t bits) {
    uint8_t* const v = vars();
    v[first] = uint8_t((kSize == 4 ? 0x14 : 0x17) | values::kTypeAssigned);
    std::memcpy(v + first + 1, &bits, 8);  // little-endian host
    p = q;
    put16(f + 7, uint16_t(q - g_text));
    enter_program_text();
    g_exec.line = def;
    g_exec.statement_offset = 4;
    uint8_t* const t = v + formal;
    const uint8_t type = *t;
    const uint16_t used = block_used(kVariablesBlock);
    if (int(formal) + 1 + kSize <= int(first < used ? first : used)) {
        const uint16_t at = uint16_t(top - kGosubFrameSize - 5 - kSize);
        g_stack_top = at;
        uint8_t* item = stack_at(at);
        item[0] = marker_for(frame_tag);
        item[1] = type & 0x3F;
        put16(item + 2, formal);
        item[4] = type;
        std::memcpy(item + 5, t + 1, kSize);
        t[0] = uint8_t(type | values::kTypeAssigned);
        std::memcpy(t + 1, &bits, kSize);  // little-endian host
    } else {
        push_save_item(formal);
        uint8_t* w = vars() + formal;
        copy_value(w + 1, vars() + first + 1, value_size(*w));
        *w |= values::kTypeAssigned;
    }
    return uint16_t(dp + 4);  // the DEF's ")"
}

// Whether a call with `count` parameter values built from `first` on (beyond
// the variables list) is made without call(): call() would extend the stack
// when its top is at the parameters' margin once the frame is pushed, and
// raise No space or grow the variables block for the values.
[[gnu::always_inline]] inline bool room_for_call(uint16_t top, uint16_t first, int count) {
    const uint32_t end = uint32_t(first) + 9 * uint32_t(count) + 256;
    return top > kMarginParameters + kGosubFrameSize && end <= 0xFFF0 &&
           end / 16 + block_base(kVariablesBlock) < block_base(kFirstArrayBlock);
}

// The frame of the call whose FN or PROC is at q, pushed as call() pushes it
// on a stack whose top is `top`.
[[gnu::always_inline]] inline uint8_t* push_call_frame(uint16_t top, uint8_t frame_tag, const uint8_t* q) {
    g_stack_top = uint16_t(top - kGosubFrameSize);
    uint8_t* f = stack_at(g_stack_top);
    f[0] = frame_tag;
    write_saved_point(f, uint16_t(q + 3 - g_text));  // after the name, as call() saves it
    g_exec.statement_counter = kRunning;
    return f;
}

// The pair site of the call whose FN or PROC is at q, found again as
// find_call_site finds a site.
[[gnu::noinline]] void find_pair_site(PairSite& site, const uint8_t* q, uint32_t key, uint32_t generation,
                                      uint16_t def) {
    site = PairSite{{key, generation, 0, 0, def}, {0, 0}, false, {}};
    const uint8_t* const prog = block_ptr(kProgramBlock);
    const uint32_t used = block_used(kProgramBlock);
    if (q < prog || q >= prog + used) {
        site.key = 0;  // a text that is not kept: looked at again each time
        return;
    }
    if (uint32_t(def) + 11 > used || prog[def] != 13 || prog[def + 3] < 9 || prog[def + 4] != tok::kDef ||
        get16(prog + def + 7) != get16(q + 1) || q[3] != kCodeOpen || prog[def + 9] != kCodeOpen)
        return;
    uint16_t dp = uint16_t(def + 10);
    for (int i = 0; i < 2; ++i) {
        if (prog[dp] == tok::kReturn) ++dp;
        if (uint32_t(dp) + 4 > used || prog[dp + 3] != (i ? kCodeClose : kCodeComma)) return;
        site.dp[i] = dp;
        dp = uint16_t(dp + 4);
    }
    site.arguments[0] = argument_form(q + 4, kCodeComma);
    if (!site.arguments[0].length) return;
    site.arguments[1] = argument_form(q + 5 + site.arguments[0].length, kCodeClose);
    if (!site.arguments[1].length) return;
    site.callable = true;
    site.body_line = body_line_after(prog, used, def, dp);
}

// FN or PROC with two numeric parameters whose DEF the name's record has
// cached (the one at `def`, the call's site `key`) and whose arguments are
// both read without the evaluator, as bind_parameters binds them: the
// arguments are read first (reading them has no effects), then every case
// that could raise an error, grow a block or extend the stack is left to
// call(), and the rest is call()'s work in call()'s order. Returns the body
// position as call() does, or 0 with nothing changed.
[[gnu::noinline]] uint16_t call_two_numeric(const uint8_t*& p, uint8_t frame_tag, uint16_t def, uint32_t key,
                                            uint32_t generation, SiteHead*& start) {
    const uint8_t* const q = p;
    PairSite& site = g_pair_sites[key & ((1u << 10) - 1)];
    if (site.key != key || site.generation != generation || site.def != def)
        find_pair_site(site, q, key, generation, def);
    if (!site.callable) return 0;
    uint8_t* const v = vars();
    const uint8_t* const prog = block_ptr(kProgramBlock);
    uint16_t formals[2];
    uint64_t bits[2];  // each value's bytes: an integer's 4 and 4 zeros, or a real's 8
    bool integer[2];
    for (int i = 0; i < 2; ++i) {
        formals[i] = type_offset_of(get16(prog + site.dp[i] + 1));
        const uint8_t kind = v[formals[i]] & values::kKindMask;
        integer[i] = kind == values::kKindInteger;
        if (integer[i]) {
            int32_t value;
            if (!integer_argument(site.arguments[i], value)) return 0;
            bits[i] = uint32_t(value);
        } else if (kind == values::kKindString || !real_argument(site.arguments[i], bits[i])) {
            return 0;
        }
    }
    const uint16_t top = g_stack_top;
    const uint16_t first = g_parameter_top ? g_parameter_top : block_used(kVariablesBlock);
    if (formals[0] == formals[1] || !room_for_call(top, first, 2)) return 0;
    push_call_frame(top, frame_tag, q);

    // The values beyond the variables list; the accumulator as the second
    // argument's evaluation leaves it.
    ParameterArea area;
    for (int i = 0; i < 2; ++i) {
        uint8_t* t = v + first + 9 * i;
        t[0] = uint8_t((integer[i] ? 0x14 : 0x17) | values::kTypeAssigned);
        std::memcpy(t + 1, &bits[i], 8);  // little-endian host
    }
    g_parameter_top = uint16_t(first + 18);
    if (integer[1])
        values::g_acc.integer = int32_t(uint32_t(bits[1]));
    else
        values::g_acc.real = values::Real{bits[1]};
    const uint8_t* after = q + 6 + site.arguments[0].length + site.arguments[1].length;
    enter_def_line(p, after - 1, def);
    for (int i = 0; i < 2; ++i) push_save_item(formals[i]);
    for (int i = 0; i < 2; ++i) {
        uint8_t* t = vars() + formals[i];
        copy_value(t + 1, vars() + first + 9 * i + 1, value_size(*t));
        *t |= values::kTypeAssigned;
    }
    start = &site;
    return uint16_t(site.dp[1] + 4);  // after the DEF's ")"
}

// FN with one numeric parameter whose DEF the name's record has cached:
// call()'s work in call()'s order, with what it reads taken first (a byte
// stored may be any of it) and every case that could raise an error, grow a
// block or extend the stack before the argument left to call(). Returns the
// body position as call() does, or 0 with nothing changed; `start` is the
// call's site when it was made from it (the arguments read without the
// evaluator). A call with two numeric parameters goes to call_two_numeric.
[[gnu::always_inline]] inline uint16_t call_one_numeric(const uint8_t*& p, uint8_t frame_tag, uint16_t name_type,
                                                        SiteHead*& start) {
    const uint8_t* q = p;
    uint8_t* const v = vars();
    if (!(v[name_type] & values::kTypeLocationKnown)) return 0;
    const uint16_t def = get16(v + name_type + 1);
    const uint32_t key = uint32_t(q - platform::g_ram) + 1;
    const uint32_t generation = program::g_text_generation + 1;
    CallSite& entry = g_call_sites[key & ((1u << 12) - 1)];
    CallSite& site = entry.key == key && entry.generation == generation && entry.def == def
                         ? entry
                         : find_call_site(entry, q, key, generation, def, get16(q + 1));
    if (!site.callable) return site.pair ? call_two_numeric(p, frame_tag, def, key, generation, start) : 0;
    const uint16_t dp = site.dp;
    const uint8_t* const prog = block_ptr(kProgramBlock);
    const uint16_t formal = type_offset_of(get16(prog + dp + 1));
    const uint8_t kind = v[formal] & values::kKindMask;
    const uint16_t top = g_stack_top;
    const uint16_t first = g_parameter_top ? g_parameter_top : block_used(kVariablesBlock);
    if (kind == values::kKindString || !room_for_call(top, first, 1)) return 0;
    uint8_t* const f = push_call_frame(top, frame_tag, q);

    // The argument, into the value beyond the variables list.
    ParameterArea area;
    g_parameter_top = uint16_t(first + 9);
    q += 4;
    if (kind == values::kKindInteger) {
        int32_t value;
        if (integer_argument(site.argument, value)) {
            values::g_acc.integer = value;
            start = &site;  // nothing has run since it was found: still this call's
            return bind_read_argument<4>(p, q + site.argument.length + 1, f, first, top, def, dp, formal,
                                         frame_tag, uint32_t(value));
        }
    } else {
        uint64_t bits;
        if (real_argument(site.argument, bits)) {
            values::g_acc.real = values::Real{bits};
            start = &site;
            return bind_read_argument<8>(p, q + site.argument.length + 1, f, first, top, def, dp, formal,
                                         frame_tag, bits);
        }
    }
    v[first] = kind == values::kKindInteger ? 0x14 : 0x17;
    std::memset(v + first + 1, 0, 8);
    evaluate_argument(q, first);
    if (block_ptr(kProgramBlock)[dp + 3] == kCodeComma || *q == kCodeComma)
        return more_parameters(p, q, def, first, uint16_t(dp + 3), formal);
    const uint16_t body = bind_one_parameter(p, q, def, first, dp, formal);
    // The evaluation may have changed the text, or found another site in
    // this one's entry.
    if (entry.key == key && entry.generation == program::g_text_generation + 1 && entry.def == def)
        start = &entry;
    return body;
}

int statement_proc(uint16_t position) {
    const uint8_t* p = g_text + position;
    const uint16_t name_type = type_offset_of(get16(p + 1));
    SiteHead* start = nullptr;  // (the body is found as the loop finds it)
    // A call with one or two numeric parameters as FN makes it, and prepared as FN's is.
    uint16_t body = values::compiled::enabled() ? call_one_numeric(p, kTagProc, name_type, start) : 0;
    if (!body) body = call(p, kTagProc, name_type);
    return continue_at(body);
}

struct FunctionRun {
    FunctionRun() { ++g_function_depth; }
    ~FunctionRun() { --g_function_depth; }
};

// A function's body from the text position `body` as a nested statement
// loop, started as the loop starts a line: a body that starts on the next
// line starts there, from its list when it has one.
void run_body(uint16_t body) {
    int result = continue_at(body);
    if (result == kJumped && g_exec.statement_offset < g_text[g_exec.line + 3]) {
        result = lines::try_line();
        if (result == kFunctionReturn) return;
        if (result == kJumped) check_escape_if_pressed();
    }
    run_statements(result);
}

// run_body for the body of a call through `site`, the statement counter
// running since the call: for a body on the next line, the jump there, and
// that line's list without looking for it again.
inline void run_body_of(SiteHead& site, uint16_t body) {
    if (!site.body_line ||
        (g_run_flags.load(std::memory_order_relaxed) & (kRunKeyPressed | kRunTrace | kRunLineBufferOverwritten)))
        return run_body(body);
    g_exec.line = site.body_line;
    g_exec.statement_offset = 4;
    g_exec.statement_counter = kRunning;
    if (!site.body_list) site.body_list = lines::list_now(site.body_line);
    const int result = site.body_list ? lines::run_list(site.body_list) : lines::try_line();
    if (result == kFunctionReturn) return;
    if (result == kJumped) check_escape_if_pressed();
    run_statements(result);
}

// FN called at p: the body runs as a nested statement loop; a numeric
// result is left in g_result_type and the accumulator, a string in
// g_result_string.
template <bool kString>
[[gnu::always_inline]] inline void run_function(const uint8_t*& p) {
    const uint16_t name_type = type_offset_of(get16(p + 1));
    const uint8_t kind = vars()[name_type] & values::kKindMask;
    const uint8_t tag = kString ? kTagStringFn : kind == values::kKindInteger ? kTagIntFn : kTagRealFn;
    // The call of one or two numeric parameters is prepared code too: off,
    // with compiling off.
    SiteHead* site = nullptr;
    uint16_t body = values::compiled::enabled() ? call_one_numeric(p, tag, name_type, site) : 0;
    if (!body) {
        site = nullptr;
        body = call(p, tag, name_type);
    }
    const values::NumberFlags flags = values::g_number_flags;  // the caller's PRINT state
    {
        FunctionRun run;
        if (site)
            run_body_of(*site, body);
        else
            run_body(body);
    }
    values::g_number_flags = flags;
}

// FN in a numeric expression.
ValueType function_numeric(const uint8_t*& p, ValueType wanted) {
    run_function<false>(p);
    if (g_result_type == values::kTypeInteger) return values::deliver_integer(values::g_acc.integer, wanted);
    return values::kTypeReal;
}

// FN from the call steps of compiled expressions: the value as the steps
// hold it.
uint64_t function_in_steps(const uint8_t* p, ValueType wanted) {
    run_function<false>(p);
    if (g_result_type != values::kTypeInteger) return values::g_acc.real.bits;
    return values::deliver_integer(values::g_acc.integer, wanted) == values::kTypeReal
               ? values::g_acc.real.bits
               : uint32_t(values::g_acc.integer);
}

void function_string(const uint8_t*& p, values::StringValue& out) {
    run_function<true>(p);
    out.length = g_result_string.length;
    std::memcpy(out.chars, g_result_string.chars, out.length);
}

int statement_def(uint16_t) {
    raise_error(editions::current().has_screen_disable ? kErrFnProcEntry : kErrUnmatchedParameters);
}

int statement_local(uint16_t position) {
    const uint8_t* p = g_text + position;
    for (;;) {
        push_save_item(type_offset_of(get16(p + 1)));
        p += 3;
        if (*p != kCodeComma) break;
        ++p;
    }
    return int(p - g_text);
}

// The frame tag a tag on top stands for: a LOCAL marker's frame, else itself.
inline uint8_t frame_of(uint8_t tag) {
    switch (tag) {
        case kMarkerProc: return kTagProc;
        case kMarkerIntFn: return kTagIntFn;
        case kMarkerRealFn: return kTagRealFn;
        case kMarkerStringFn: return kTagStringFn;
        default: return tag;
    }
}

// The tag on top once an ON ERROR frame there has been removed.
inline uint8_t top_after_handler_scope() {
    uint8_t tag = stack_top_tag();
    if (tag == kTagOnError) {
        leave_handler_scope_slow();
        tag = stack_top_tag();
    }
    return tag;
}

// restore_locals from the item at `at` on, where a string scalar is to be
// put back (its chunk released first).
[[gnu::noinline]] void restore_area_from(uint16_t at) {
    const uint8_t* const stack = stack_at(0);
    uint8_t* const v = vars();
    for (;;) {
        const uint8_t* item = stack + at;
        const uint8_t tag = item[0];
        if (is_call_frame(tag)) break;
        uint8_t* var = v + get16(item + 1);
        const int vsize = value_size(tag);
        if ((var[0] & values::kKindMask) == values::kKindString && (var[0] & values::kTypeScalar))
            values::release_string_chunk(var + 1);
        var[0] = item[3];
        copy_value(var + 1, item + 4, vsize);
        at = uint16_t(at + 4 + vsize);
    }
    g_stack_top = at;
}

// restore_locals: every save item from the marker on top down to the frame,
// newest first; items of strings out of line.
inline void restore_area() {
    const uint8_t* const stack = stack_at(0);
    uint8_t* const v = vars();
    uint16_t at = uint16_t(g_stack_top + 1);
    for (;;) {
        const uint8_t* item = stack + at;
        const uint8_t tag = item[0];
        if (is_call_frame(tag)) break;
        uint8_t* var = v + get16(item + 1);
        const int vsize = value_size(tag);
        if ((var[0] & values::kKindMask) == values::kKindString || (vsize != 4 && vsize != 8))
            return restore_area_from(at);
        var[0] = item[3];
        if (vsize == 4)
            std::memcpy(var + 1, item + 4, 4);
        else
            std::memcpy(var + 1, item + 4, 8);
        at = uint16_t(at + 4 + vsize);
    }
    g_stack_top = at;
}

int finish_function() {
    if (is_local_marker(stack_top_tag())) restore_area();
    return_to_caller();
    if (g_function_depth == 0) raise_error(kErrInterpreter);
    return kFunctionReturn;
}

int statement_endproc(uint16_t) {
    const uint8_t top = top_after_handler_scope();
    const uint8_t tag = frame_of(top);
    if (tag == kTagProc) {
        if (is_local_marker(top)) restore_area();
        return return_to_caller();
    }
    if (tag == kTagIntFn || tag == kTagRealFn || tag == kTagStringFn) return finish_function();
    raise_error(kErrNoFnProc);
}

// "=" e: the result of a function.
int statement_result(uint16_t position) {
    const uint8_t tag = frame_of(top_after_handler_scope());
    const uint8_t* p = g_text + position;
    if (tag == kTagIntFn) {
        ValueType t = values::evaluate(p, values::kTypeInteger);
        if (t == values::kTypeNone) raise_error(kErrTypeMismatch);
        values::g_acc.integer = values::result_as_integer(t);
        g_result_type = values::kTypeInteger;
    } else if (tag == kTagRealFn) {
        ValueType t = values::evaluate(p, values::kTypeReal);
        if (t == values::kTypeNone) raise_error(kErrTypeMismatch);
        values::g_acc.real = values::result_as_real(t);
        g_result_type = values::kTypeReal;
    } else if (tag == kTagStringFn) {
        if (!values::evaluate_string(p)) raise_error(kErrNoFnProc);
        const values::StringValue& s = values::current_string();
        g_result_string.length = s.length;
        std::memcpy(g_result_string.chars, s.chars, s.length);
    } else {
        raise_error(kErrNoFnProc);
    }
    return finish_function();
}

}  // namespace

bool is_local_marker(uint8_t tag) { return kTagClasses[tag] == kLocalMarker; }

int finish_result(ValueType t, ValueType wanted) {
    if (wanted == values::kTypeInteger) {
        values::g_acc.integer = values::result_as_integer(t);
        g_result_type = values::kTypeInteger;
    } else {
        values::g_acc.real = values::result_as_real(t);
        g_result_type = values::kTypeReal;
    }
    return finish_function();
}

void save_local(uint16_t type_offset) { push_save_item(type_offset); }

void restore_locals() { restore_area(); }

void install_procedures() {
    install_statement(tok::kProc, statement_proc);
    install_statement(tok::kDef, statement_def);
    install_statement(tok::kLocal, statement_local);
    install_statement(tok::kEndproc, statement_endproc);
    install_statement(kEqualsEntry, statement_result);
    values::install_numeric_function(tok::kFn, function_numeric);
    values::compiled::install_call_handler(function_in_steps);
    values::install_string_function(tok::kFn, function_string);
}

}  // namespace statements
