// Procedures and functions: finding the DEF line through the verified
// location cache, calls with their frames and parameters, LOCAL, ENDPROC,
// the result statement, and FN inside expressions as a nested run of the
// statement loop.
#include "statements/procedures.hpp"

#include <cstring>

#include "core/control_stack.hpp"
#include "core/errors.hpp"
#include "core/execution.hpp"
#include "core/on_error.hpp"
#include "core/workspace.hpp"
#include "editions/edition.hpp"
#include "program/program_store.hpp"
#include "program/tokens.hpp"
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

bool is_call_frame(uint8_t tag) {
    return tag == kTagProc || tag == kTagIntFn || tag == kTagRealFn || tag == kTagStringFn;
}

uint8_t marker_for(uint8_t frame_tag) {
    switch (frame_tag) {
        case kTagProc: return kMarkerProc;
        case kTagIntFn: return kMarkerIntFn;
        case kTagRealFn: return kMarkerRealFn;
        default: return kMarkerStringFn;
    }
}

int value_size(uint8_t type) { return ((type & 7) + 1) & 0xE; }

// Nested function runs in progress, and where their parameter values are
// built (beyond the end of the variables list, past any outer call's).
int g_function_depth = 0;
uint16_t g_parameter_top = 0;
ValueType g_result_type = values::kTypeInteger;
values::StringValue g_result_string;

// Pops the call frame on top and restores the caller; returns its position.
uint16_t return_to_caller() {
    uint16_t position = restore_saved_point(stack_at(g_stack_top));
    stack_pop(kGosubFrameSize);
    return position;
}

[[noreturn]] void abandon_call(int error) {
    return_to_caller();
    raise_error(error);
}

// The DEF line of the name record `ref`: the cached offset when it still
// holds that DEF, else the first such line, which is then cached.
uint16_t find_def(uint16_t ref) {
    const uint16_t t = type_offset_of(ref);
    const uint8_t* prog = block_ptr(kProgramBlock);
    const uint32_t used = block_used(kProgramBlock);
    auto is_def_of = [&](uint32_t line) {
        return line + 9 <= used && prog[line] == 13 && prog[line + 3] >= 9 &&
               prog[line + 4] == tok::kDef && get16(prog + line + 7) == ref;
    };
    if (vars()[t] & values::kTypeLocationKnown) {
        uint16_t cached = get16(vars() + t + 1);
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
void make_parameter_room(uint16_t at) {
    if (uint32_t(at) + 9 + 256 > 0xFFF0) raise_error(kErrNoSpace);
    if ((uint32_t(at) + 9 + 256) / 16 + block_base(kVariablesBlock) >= block_base(kFirstArrayBlock))
        grow_block(kVariablesBlock, 16);
}

struct ParameterArea {
    uint16_t saved;
    ParameterArea() : saved(g_parameter_top) {}
    ~ParameterArea() { g_parameter_top = saved; }
};

// Calls the procedure or function whose name reference is at p (the code
// byte after PROC or FN): pushes its frame, finds its DEF, binds the
// parameters. p moves past the call; returns the text position in the DEF
// line where the body starts, with the execution point set to that line.
uint16_t call(const uint8_t*& p, uint8_t frame_tag) {
    const uint16_t ref = get16(p + 1);
    p += 3;
    uint8_t* f = stack_push(kGosubFrameSize, kMarginCall);
    f[0] = frame_tag;
    write_saved_point(f, uint16_t(p - g_text));
    g_exec.statement_counter = kRunning;

    const uint16_t def = find_def(ref);
    if (def == 0xFFFF) abandon_call(kErrNoSuchFnProc);
    const uint8_t* prog = block_ptr(kProgramBlock);
    uint16_t body = uint16_t(def + 9);
    const bool call_has = *p == kCodeOpen, def_has = prog[body] == kCodeOpen;
    if (call_has != def_has) abandon_call(kErrNoSuchFnProc);
    if (!call_has) {
        set_text_block(block_base(kProgramBlock));
        g_exec.line = def;
        g_exec.statement_offset = 4;
        return body;
    }

    // Parameters: every argument is evaluated in the caller's context into a
    // value beyond the variables list before any formal parameter changes.
    if (g_stack_top <= kMarginParameters) extend_control_stack();
    ParameterArea area;
    const uint16_t first = g_parameter_top ? g_parameter_top : block_used(kVariablesBlock);
    uint16_t at = first;
    uint16_t formals[128];
    int count = 0;
    ++p;
    uint16_t dp = uint16_t(body + 1);
    for (;;) {
        if (prog[dp] == tok::kReturn) ++dp;
        if (count == 128) raise_error(kErrUnmatchedParameters);
        const uint16_t formal_ref = get16(prog + dp + 1);
        dp = uint16_t(dp + 3);
        const uint16_t formal_type = type_offset_of(formal_ref);
        const uint8_t kind = vars()[formal_type] & values::kKindMask;
        make_parameter_room(at);
        g_parameter_top = uint16_t(at + 9);
        vars()[at] = kind == values::kKindString ? 0x1C : kind == values::kKindInteger ? 0x14 : 0x17;
        std::memset(vars() + at + 1, 0, 8);
        values::Location temp{kVariablesBlock, kStringHeapBlock, uint16_t(at + 1), at};
        if (kind == values::kKindString) {
            if (!values::evaluate_string(p)) raise_error(kErrTypeMismatch);
            const values::StringValue& s = values::current_string();
            values::assign_string(temp, s.chars, s.length);
        } else {
            values::assign_number(temp, p);
        }
        formals[count++] = formal_type;
        at = uint16_t(at + 9);
        const bool formal_more = prog[dp] == kCodeComma, argument_more = *p == kCodeComma;
        if (formal_more != argument_more) abandon_call(kErrUnmatchedParameters);
        if (!formal_more) break;
        ++dp;
        ++p;
    }
    ++p;                        // the call's ")"
    body = uint16_t(dp + 1);    // the DEF's ")"
    put16(stack_at(g_stack_top) + 7, uint16_t(p - g_text));
    set_text_block(block_base(kProgramBlock));
    g_exec.line = def;
    g_exec.statement_offset = 4;
    for (int i = 0; i < count; ++i) save_local(formals[i]);
    for (int i = 0; i < count; ++i) {
        uint8_t* t = vars() + formals[i];
        std::memcpy(t + 1, vars() + first + 9 * i + 1, size_t(value_size(*t)));
        *t |= values::kTypeAssigned;
    }
    return body;
}

int statement_proc(uint16_t position) {
    const uint8_t* p = g_text + position;
    return call(p, kTagProc);
}

struct FunctionRun {
    FunctionRun() { ++g_function_depth; }
    ~FunctionRun() { --g_function_depth; }
};

// FN in a numeric expression: the body runs as a nested statement loop.
ValueType function_numeric(const uint8_t*& p, ValueType wanted) {
    const uint8_t kind = vars()[type_offset_of(get16(p + 1))] & values::kKindMask;
    const uint8_t tag = kind == values::kKindInteger ? kTagIntFn : kTagRealFn;
    uint16_t body = call(p, tag);
    const values::NumberFlags flags = values::g_number_flags;  // the caller's PRINT state
    {
        FunctionRun run;
        run_statements(body);
    }
    values::g_number_flags = flags;
    if (g_result_type == values::kTypeInteger) return values::deliver_integer(values::g_acc.integer, wanted);
    return values::kTypeReal;
}

void function_string(const uint8_t*& p, values::StringValue& out) {
    uint16_t body = call(p, kTagStringFn);
    const values::NumberFlags flags = values::g_number_flags;
    {
        FunctionRun run;
        run_statements(body);
    }
    values::g_number_flags = flags;
    out.length = g_result_string.length;
    std::memcpy(out.chars, g_result_string.chars, out.length);
}

int statement_def(uint16_t) {
    raise_error(editions::current().has_screen_disable ? kErrFnProcEntry : kErrUnmatchedParameters);
}

int statement_local(uint16_t position) {
    const uint8_t* p = g_text + position;
    for (;;) {
        save_local(type_offset_of(get16(p + 1)));
        p += 3;
        if (*p != kCodeComma) break;
        ++p;
    }
    return int(p - g_text);
}

// The frame tag of the call on top (under its LOCAL marker, if any).
uint8_t call_on_top() {
    uint8_t tag = stack_top_tag();
    if (!is_local_marker(tag)) return tag;
    switch (tag) {
        case kMarkerProc: return kTagProc;
        case kMarkerIntFn: return kTagIntFn;
        case kMarkerRealFn: return kTagRealFn;
        default: return kTagStringFn;
    }
}

int finish_function() {
    if (is_local_marker(stack_top_tag())) restore_locals();
    return_to_caller();
    if (g_function_depth == 0) raise_error(kErrInterpreter);
    return kFunctionReturn;
}

int statement_endproc(uint16_t) {
    leave_handler_scope();
    uint8_t tag = call_on_top();
    if (tag == kTagProc) {
        if (is_local_marker(stack_top_tag())) restore_locals();
        return return_to_caller();
    }
    if (tag == kTagIntFn || tag == kTagRealFn || tag == kTagStringFn) return finish_function();
    raise_error(kErrNoFnProc);
}

// "=" e: the result of a function.
int statement_result(uint16_t position) {
    leave_handler_scope();
    uint8_t tag = call_on_top();
    const uint8_t* p = g_text + position;
    if (tag == kTagStringFn) {
        if (!values::evaluate_string(p)) raise_error(kErrNoFnProc);
        const values::StringValue& s = values::current_string();
        g_result_string.length = s.length;
        std::memcpy(g_result_string.chars, s.chars, s.length);
    } else if (tag == kTagRealFn) {
        ValueType t = values::evaluate(p, values::kTypeReal);
        if (t == values::kTypeNone) raise_error(kErrTypeMismatch);
        values::g_acc.real = values::result_as_real(t);
        g_result_type = values::kTypeReal;
    } else if (tag == kTagIntFn) {
        ValueType t = values::evaluate(p, values::kTypeInteger);
        if (t == values::kTypeNone) raise_error(kErrTypeMismatch);
        values::g_acc.integer = values::result_as_integer(t);
        g_result_type = values::kTypeInteger;
    } else {
        raise_error(kErrNoFnProc);
    }
    return finish_function();
}

}  // namespace

bool is_local_marker(uint8_t tag) {
    return tag == kMarkerProc || tag == kMarkerIntFn || tag == kMarkerRealFn ||
           tag == kMarkerStringFn;
}

void save_local(uint16_t type_offset) {
    const uint8_t tag = stack_top_tag();
    const uint8_t type = vars()[type_offset];
    const int size = 4 + value_size(type);
    uint8_t* s;
    uint8_t marker;
    if (is_call_frame(tag)) {
        marker = marker_for(tag);
        s = stack_push(uint16_t(size + 1), kMarginCall);
    } else if (is_local_marker(tag)) {
        marker = tag;
        s = stack_push(uint16_t(size), kMarginCall);
    } else {
        raise_error(kErrNoFnProc);
    }
    s[0] = marker;
    s[1] = type & 0x3F;
    put16(s + 2, type_offset);
    s[4] = type;
    std::memcpy(s + 5, vars() + type_offset + 1, size_t(size - 4));
    uint8_t* t = vars() + type_offset;
    *t |= values::kTypeAssigned;
    std::memset(t + 1, 0, size_t(size - 4));
}

void restore_locals() {
    uint16_t at = uint16_t(g_stack_top + 1);
    for (;;) {
        const uint8_t* item = stack_at(at);
        if (is_call_frame(item[0])) break;
        const uint16_t t = get16(item + 1);
        const int vsize = value_size(item[0]);
        uint8_t* v = vars() + t;
        if ((v[0] & values::kKindMask) == values::kKindString && (v[0] & values::kTypeScalar))
            values::release_string_chunk(v + 1);
        v[0] = item[3];
        std::memcpy(v + 1, item + 4, size_t(vsize));
        at = uint16_t(at + 4 + vsize);
    }
    g_stack_top = at;
}

void install_procedures() {
    install_statement(tok::kProc, statement_proc);
    install_statement(tok::kDef, statement_def);
    install_statement(tok::kLocal, statement_local);
    install_statement(tok::kEndproc, statement_endproc);
    install_statement(kEqualsEntry, statement_result);
    values::install_numeric_function(tok::kFn, function_numeric);
    values::install_string_function(tok::kFn, function_string);
}

}  // namespace statements
