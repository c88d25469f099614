// SAVE, LOAD, CHAIN and MERGE: recognising a program file by its first
// byte, the tokenised and text kinds, and where execution goes afterwards.
#include "files/program_files.hpp"

#include <sys/stat.h>

#include <cstring>

#include "core/control_stack.hpp"
#include "core/errors.hpp"
#include "core/execution.hpp"
#include "core/immediate.hpp"
#include "core/keyboard_input.hpp"
#include "core/workspace.hpp"
#include "files/file_names.hpp"
#include "files/program_io.hpp"
#include "files/protection.hpp"
#include "files/soundness.hpp"
#include "files/workspace_guard.hpp"
#include "platform/dos_files.hpp"
#include "program/lister.hpp"
#include "program/program_store.hpp"
#include "program/tokenizer.hpp"
#include "program/tokens.hpp"
#include "screen/vdu.hpp"
#include "statements/data_read.hpp"
#include "values/evaluator.hpp"
#include "values/variables.hpp"

namespace files {
namespace {

namespace tok = program::tokens;
using core::raise_error;
using platform::get16;
using platform::put16;

constexpr uint8_t kCodeComma = 0x3C;
constexpr uint8_t kOptionText = 'T', kOptionProtected = 'P';
constexpr uint8_t kCtrlZ = 0x1A;
constexpr uint8_t kTokenisedKind = 0x80, kOldTokenisedKind = 0x79;
constexpr uint8_t kImageKind = 0xFF, kHeaderlessImageKind = 0x00, kProtectedKind = 0x50;
constexpr uint16_t kResident = core::kFirstFreeRecord;  // the resident records' 278 bytes
constexpr int kTextLineMax = 255;

core::BlockDescriptor& descriptor(int d) {
    return core::g_blocks.block[d];
}
uint8_t* program_block() {
    return core::block_ptr(core::kProgramBlock);
}
uint8_t* variables_block() {
    return core::block_ptr(core::kVariablesBlock);
}

void empty_program() {
    program::text_changed();
    uint8_t* p = program_block();
    p[0] = 13;
    p[1] = p[2] = 0xFF;
    p[3] = 0;
    descriptor(core::kProgramBlock).used = 3;
}

void free_array_slots() {
    for (int d = core::kFirstArrayBlock + 1; d <= core::kLastArrayBlock; ++d)
        descriptor(d) = {0, 0};
    descriptor(core::kFirstArrayBlock).used = 0;
}

// ---- tokenised program files

void load_tokenised(ProgramReader& in, uint8_t kind) {
    uint8_t header[7];
    in.read_exact(header, kind == kTokenisedKind ? 7 : 5);
    const uint8_t* sizes = header + (kind == kTokenisedKind ? 3 : 1);
    const uint16_t P = get16(sizes), V = get16(sizes + 2);
    // The program block holds P bytes and the end marker's length byte, the
    // variables block the resident records and V bytes, each within 64K.
    if (P < 3 || P > 0xFFF0 || V < 1 || uint32_t(kResident) + V > 0xFFF0)
        raise_error(core::kErrBadProgram);

    // Only the resident records stay; the arrays go.
    descriptor(core::kVariablesBlock).used = kResident;
    free_array_slots();
    descriptor(core::kFirstArrayBlock).base = core::block_base(core::kKeyStringBlock);

    // The program block is made to fit P: grown when it is too small, and
    // the resident records moved down to follow it when it is larger.
    const uint16_t base = core::block_base(core::kProgramBlock);
    const uint32_t end = uint32_t(base) + P / 16 + 1;
    const uint16_t variables = core::block_base(core::kVariablesBlock);
    if (end > variables) {
        core::grow_block(core::kProgramBlock, uint16_t(end - variables + 1));
    } else if (end < variables) {
        std::memmove(platform::block_ptr(uint16_t(end)), variables_block(), kResident);
        descriptor(core::kVariablesBlock).base = uint16_t(end);
    }
    const uint32_t room = uint32_t(core::block_base(core::kKeyStringBlock) -
                                   core::block_base(core::kVariablesBlock)) *
                          16;
    if (uint32_t(kResident) + V > room)
        core::grow_block(core::kVariablesBlock, uint16_t((kResident + V - room) / 16 + 1));

    in.read_exact(program_block(), P);
    program_block()[P] = 0;  // the end marker's length byte, not in the file
    descriptor(core::kProgramBlock).used = P;
    program::text_changed();
    in.read_exact(variables_block() + kResident, V);
    descriptor(core::kVariablesBlock).used = uint16_t(kResident + V);
    in.close();
    if (!sound_program(program_block(), P) ||
        !sound_variables(variables_block(), descriptor(core::kVariablesBlock).used))
        raise_error(core::kErrBadProgram);
    values::clear_variables();
    core::set_lomem_to_variables();
}

// ---- text program files

// The resident records alone, and above them the key strings, the string
// heap, the reserved block and the control stack empty, one after another,
// as a cold start lays them out; no key definitions.
void empty_to_resident_records() {
    const uint16_t v = core::block_base(core::kVariablesBlock);
    variables_block()[kResident] = 0;
    descriptor(core::kVariablesBlock).used = kResident + 1;
    free_array_slots();
    descriptor(core::kFirstArrayBlock).base = uint16_t(v + 18);
    descriptor(core::kKeyStringBlock) = {uint16_t(v + 18), 3};
    descriptor(core::kStringHeapBlock) = {uint16_t(v + 19), 3};
    descriptor(core::kReservedBlock) = {uint16_t(v + 20), 3};
    descriptor(core::kControlStackBlock) = {uint16_t(v + 21), 32};
    for (int d = core::kKeyStringBlock; d <= core::kReservedBlock; ++d) {
        uint8_t* h = core::block_ptr(d);
        h[0] = h[1] = h[2] = 0;
    }
    core::g_stack_top = 32;
    for (core::FunctionKey& key : core::g_function_keys) key = {};
}

// The tokenizer runs in its text-file mode while a file is read.
struct TextLoadMode {
    uint8_t saved = program::g_tokenizer_mode;
    TextLoadMode() { program::g_tokenizer_mode = program::kModeTextLoad; }
    ~TextLoadMode() { program::g_tokenizer_mode = saved; }
};

bool is_digit(uint8_t c) {
    return c >= '0' && c <= '9';
}

// One line of a text file (n characters, with room for a 13 after them):
// tokenised and stored under its number, or, when the tokenizer rejects it,
// stored as REM, "*" and the text after the number. A line that does not
// start with a number is no program line.
void store_text_line(uint8_t* text, int n) {
    int at = 0;
    while (at < n && text[at] == ' ') ++at;
    if (at == n || !is_digit(text[at])) return;
    uint32_t number = 0;
    int digits = 0;
    while (at < n && is_digit(text[at])) {
        number = number * 10 + uint32_t(text[at++] - '0');
        if (number > 0xFFFF) number = 0x10000;  // past every line number
        ++digits;
    }
    if (number > program::kMaxLineNumber) raise_error(core::kErrTooBig);
    text[n] = 13;
    const core::ErrorState saved = core::g_error;
    bool tokenised = true;
    try {
        program::tokenize_line(text);
    } catch (const core::BasicError& e) {
        // What the tokenizer rejects is kept as a remark; running out of
        // room is not the tokenizer's verdict and goes on up.
        if (e.number != core::kErrSyntax && e.number != core::kErrTooBig &&
            e.number != core::kErrLineTooLong && e.number != core::kErrTypeMismatch)
            throw;
        core::g_error = saved;
        tokenised = false;
    }
    uint8_t* line = core::line_buffer();
    if (!tokenised) {
        const int rest = n - at;
        const int length = 6 + rest;  // number, length, REM, "*", text, 13
        if (length > 255) raise_error(core::kErrLineTooLong);
        line[0] = uint8_t(digits);
        put16(line + 1, uint16_t(number));
        line[3] = uint8_t(length);
        line[4] = tok::kRem;
        line[5] = '*';
        std::memcpy(line + 6, text + at, size_t(rest));
        line[length] = 13;
    }
    program::store_line(line);
}

// Text load from its second step: lines up to the 0x1A (or the end of the
// file) into the program in memory.
void read_text_lines(ProgramReader& in) {
    TextLoadMode mode;
    uint8_t text[kTextLineMax + 1];
    int n = 0;
    for (;;) {
        int c = in.next_byte();
        if (c < 0 || c == kCtrlZ) break;
        if (c == 13 || c == 10) {
            if (n) store_text_line(text, n);
            n = 0;
            continue;
        }
        if (c < 32) raise_error(core::kErrBadProgram);
        if (n == kTextLineMax) raise_error(core::kErrLineTooLong);
        text[n++] = uint8_t(c);
    }
    if (n) store_text_line(text, n);
    in.close();
}

// read_text_lines for LOAD, CHAIN and MERGE, which keep the lines read so
// far when the file turns out bad (LIST then ends at the last good line).
// The program that ran the load is gone or has moved under its position, so
// the error is not trapped or continued, and ERL is the number of the line
// that ran it. (Tokenised files and images stay all or nothing: a part of
// one is not a program.)
void read_text_lines_keeping(ProgramReader& in, WorkspaceGuard& guard) {
    const uint16_t line = core::current_line_number();
    try {
        read_text_lines(in);
    } catch (const core::BasicError&) {
        guard.keep();
        statements::reset_read_position();
        core::g_error.line = line;
        core::g_error.text_block = 0;
        core::g_error.on_error_depth = 0;
        throw;
    }
}

// While the program is saved as text: output redirected to the file, paged
// mode off and @%'s three low bytes 10, 0, 0; all put back however the save
// ends.
struct TextSaveScope {
    bool paged = screen::g_vdu.paged;
    uint32_t format = core::at_percent();
    explicit TextSaveScope(uint16_t handle) {
        screen::redirect_output(handle);
        screen::g_vdu.paged = false;
        set_format((format & 0xFF000000u) | 10);
    }
    ~TextSaveScope() {
        screen::redirection_off();
        set_format(format);
        screen::g_vdu.paged = paged;
    }
    void set_format(uint32_t v) { platform::put32(variables_block() + core::kAtPercentValue, v); }
};

// ---- the statements

bool running_from_program() {
    return core::is_running() && core::g_exec.text_block == core::block_base(core::kProgramBlock);
}

bool common_clause(const uint8_t*& p) {
    if (p[0] != kCodeComma || p[1] != tok::kCommon) return false;
    p += 2;
    return true;
}

[[noreturn]] void start_cold() {
    screen::print_text(core::error_message(core::kErrIncompatible));
    core::cold_start();
}

// The program from its first line: with RUN's resets, or (CHAIN with the
// COMMON clause) with only the control stack emptied.
int start_program(bool keep_variables) {
    if (keep_variables) {
        core::stack_clear();
        core::g_error.on_error_depth = 0;
        core::g_error.in_handler = 0;
        statements::reset_read_position();
    } else {
        core::reset_for_run();
    }
    core::g_exec.statement_counter = core::kRunning;
    core::set_text_block(core::block_base(core::kProgramBlock));
    if (program::is_end_marker(get16(core::g_text + 1))) core::enter_immediate_loop();
    core::g_exec.line = 0;
    core::g_exec.statement_offset = 4;
    return core::kJumped;
}

// An image saved by a running program goes on right after its SAVE.
int resume_image(const ImageResume& r) {
    core::set_text_block(core::block_base(core::kProgramBlock));
    core::g_exec.line = r.line;
    core::g_exec.statement_offset = r.statement_offset;
    core::g_exec.statement_counter = r.statement_counter;
    core::g_exec.trace_limit = r.trace_limit;
    constexpr uint8_t kTrace = core::kRunTrace | core::kRunTracePrinter | core::kRunTraceStep;
    core::g_run_flags = uint8_t((core::g_run_flags & ~kTrace) | r.trace_flags);
    core::g_exec.position = r.text_pointer;
    return r.text_pointer;
}

int statement_save(uint16_t position) {
    const uint8_t* p = core::g_text + position;
    const std::string name = file_name_argument(p, true);
    enum Form { kTokenised, kText, kComplete, kProtected } form = kTokenised;
    uint16_t number = 0;
    if (*p == kCodeComma) {
        ++p;
        if (*p == kOptionText) {
            ++p;
            form = kText;
        } else if (*p == kOptionProtected) {
            ++p;
            form = kProtected;
            number = values::evaluate_integer(p);
        } else if (*p == tok::kComplete) {
            ++p;
            form = kComplete;
        } else {
            raise_error(core::kErrSyntax);
        }
    }
    const uint16_t end = uint16_t(p - core::g_text);
    switch (form) {
        case kTokenised: save_tokenised(name); break;
        case kText: save_text(name); break;
        case kComplete:
        case kProtected:
            save_image(name, form == kProtected, number, running_from_program(), end);
            break;
    }
    return end;
}

int statement_load(uint16_t position) {
    const uint8_t* p = core::g_text + position;
    const std::string name = file_name_argument(p, true);
    const bool common = common_clause(p);
    const uint16_t end = uint16_t(p - core::g_text);
    const bool in_program = running_from_program();
    const bool in_line_buffer = core::g_exec.text_block == core::kLineBufferSegment;
    Loaded r = load_program_file(name, common);
    if (r.incompatible) start_cold();
    switch (r.kind) {
        case FileKind::kImage:
            if (r.resume.from_program) return resume_image(r.resume);
            core::enter_immediate_loop();
        case FileKind::kText:
            if (!common) core::enter_immediate_loop();
            // Its lines were tokenised where this line was.
            if (in_line_buffer) core::g_run_flags |= core::kRunLineBufferOverwritten;
            return end;
        case FileKind::kTokenised:
            // A running program's position belongs to the program replaced.
            if (in_program) core::enter_immediate_loop();
            return end;
    }
    return end;
}

int statement_chain(uint16_t position) {
    const uint8_t* p = core::g_text + position;
    const bool run_text = core::take_command_line_chain();
    const std::string name = file_name_argument(p, true);
    const bool common = common_clause(p);
    Loaded r = load_program_file(name, common);
    if (r.incompatible) start_cold();
    // An image saved by a running program goes on where it was; any other
    // file starts from its first line, with the COMMON clause keeping what
    // the load left (for an image, the image's variables).
    if (r.kind == FileKind::kImage)
        return r.resume.from_program ? resume_image(r.resume) : start_program(common);
    // A text file is only loaded, unless the command line named it to run.
    if (r.kind == FileKind::kText && !common && !run_text)
        core::enter_immediate_loop();
    return start_program(common);
}

int statement_merge(uint16_t position) {
    const uint8_t* p = core::g_text + position;
    const std::string name = file_name_argument(p, false);
    common_clause(p);  // accepted and ignored
    ProgramReader in(name);
    const int first = in.next_byte();
    if (first != ' ' && !(first >= 0 && is_digit(uint8_t(first)))) {
        in.close();
        raise_error(core::kErrBadFileType);
    }
    in.rewind();
    WorkspaceGuard guard;
    read_text_lines_keeping(in, guard);
    guard.keep();
    core::enter_immediate_loop();
}

}  // namespace

Loaded load_program_file(const std::string& name, bool common) {
    ProgramReader in(name);
    const int first = in.next_byte();
    in.rewind();
    Loaded r;
    if (first == kImageKind || first == kHeaderlessImageKind || first == kProtectedKind) {
        r.kind = FileKind::kImage;
        r.incompatible = load_image(in, uint8_t(first), r.resume) == ImageLoad::kIncompatible;
        return r;
    }
    WorkspaceGuard guard;
    if (first == kTokenisedKind || first == kOldTokenisedKind) {
        r.kind = FileKind::kTokenised;
        load_tokenised(in, uint8_t(first));
    } else {
        r.kind = FileKind::kText;
        // The program is always replaced; COMMON keeps only the variables.
        if (!common) empty_to_resident_records();
        empty_program();
        read_text_lines_keeping(in, guard);
    }
    guard.keep();
    statements::reset_read_position();
    core::g_error.text_block = 0;  // nothing of the old program to CONTinue
    return r;
}

bool program_file_exists(const std::string& name) {
    struct stat st;
    std::string path = platform::dos::host_path(with_default_extension(name).c_str());
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void save_tokenised(const std::string& name) {
    const uint16_t P = core::block_used(core::kProgramBlock);
    const uint16_t V = uint16_t(core::block_used(core::kVariablesBlock) - kResident);
    check_free_space(name, (uint32_t(P) + V) / 16 + 2);
    ProgramWriter out(name);
    const uint8_t header[7] = {kTokenisedKind,
                               uint8_t(kIdentificationWord),
                               uint8_t(kIdentificationWord >> 8),
                               uint8_t(P),
                               uint8_t(P >> 8),
                               uint8_t(V),
                               uint8_t(V >> 8)};
    out.write(header, sizeof header);
    out.write(program_block(), P);
    out.write(variables_block() + kResident, V);
    out.commit();
}

void save_text(const std::string& name) {
    ProgramWriter out(name);
    {
        TextSaveScope scope(out.handle());
        program::g_indentation = 1;
        const uint16_t used = core::block_used(core::kProgramBlock);
        uint32_t at = 0;
        while (at + 3 < used && !program::is_end_marker(get16(program_block() + at + 1))) {
            uint8_t length = program_block()[at + 3];
            if (length == 0) break;
            program::list_line(uint16_t(at));
            at += length;
        }
        scope.set_format(scope.format);
        screen::print_char(kCtrlZ);
    }
    out.commit();
}

void install_program_file_statements() {
    core::install_statement(tok::kSave, statement_save);
    core::install_statement(tok::kLoad, statement_load);
    core::install_statement(tok::kChain, statement_chain);
    core::install_statement(tok::kMerge, statement_merge);
}

}  // namespace files
