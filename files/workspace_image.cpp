// Workspace images and protected images: the state record, the block table
// made relative and absolute again, saving, checking and loading.
#include "files/workspace_image.hpp"

#include <array>
#include <cstring>
#include <vector>

#include "core/control_stack.hpp"
#include "core/errors.hpp"
#include "core/execution.hpp"
#include "core/keyboard_input.hpp"
#include "core/workspace.hpp"
#include "editions/edition.hpp"
#include "files/protection.hpp"
#include "files/soundness.hpp"
#include "files/workspace_guard.hpp"
#include "platform/bios_video.hpp"
#include "program/program_store.hpp"
#include "screen/vdu.hpp"
#include "statements/data_read.hpp"
#include "values/number_format.hpp"

namespace files {
namespace {

using core::g_blocks;
using platform::get16;
using platform::put16;
using StateRecord = std::array<uint8_t, kStateRecordSize>;

// Offsets in the state record (the table in the header).
enum RecordField : uint16_t {
    // These offsets are the file format: capture_state writes by them and load_image and
    // restore_state read by them, so moving one makes existing images unreadable.
    kTable = 0,
    kLayout = 240,
    kEditionField = 242,
    kFromProgram = 243,
    kTextPointer = 244,
    kLine = 246,
    kStatementOffset = 248,
    kStatementCounter = 249,
    kStackTop = 250,
    kTraceLimit = 252,
    kRunFlags = 254,
    kPrecisionField = 255,
    kReadPosition = 256,
    kErrorState = 259,
    kFunctionKeyTable = 322,
    kVdu = 434,
    kGraphics = 450,
    kStringBuffers = 514,
    kLineBuffer = 1538,
    kReservedTail = 1794,
};
// The three asserts tie the offsets to the core constants. They hold for a record of 2044 bytes,
// 28 function keys and 58 blocks; changing one of those counts stops the build instead of silently
// shifting the fields.
static_assert(kReservedTail + 250 == kStateRecordSize);
static_assert(kFunctionKeyTable + 4 * core::kFunctionKeys == kVdu);
static_assert(kTable + 4 * (core::kBlockCount + 1) + 4 == kLayout);

// load_image answers a different mark with kIncompatible rather than an error, so a change of
// record layout needs a new mark.
constexpr uint16_t kLayoutMark = 0x0131;
constexpr uint8_t kSavedByInterpreter = 1, kSavedByEarly = 2;
// The run flags that travel in an image; capture_state masks the others out and load_image masks
// again when it reads them back.
constexpr uint8_t kTraceBits = core::kRunTrace | core::kRunTracePrinter | core::kRunTraceStep;
constexpr uint16_t kLineBufferSize = 256;

bool early_edition() {
    return &editions::current() == &editions::kEarly;
}

uint16_t program_base() {
    return core::block_base(core::kProgramBlock);
}

// ---- the state record

void put_table(StateRecord& r, const core::BlockTable& t) {
    // Entry 0 belongs to no block: it holds a zero word and the record size, which load_image
    // tests before it believes the rest. Block d sits at 4 * d, and the memory limit and top
    // follow the last block.
    uint8_t* p = r.data() + kTable;
    put16(p, 0);
    put16(p + 2, kStateRecordSize);
    for (int d = 1; d <= core::kBlockCount; ++d) {
        put16(p + 4 * d, t.block[d].base);
        put16(p + 4 * d + 2, t.block[d].used);
    }
    put16(p + 4 * (core::kBlockCount + 1), t.memory_limit);
    put16(p + 4 * (core::kBlockCount + 1) + 2, t.memory_top);
}

core::BlockTable get_table(const StateRecord& r) {
    // Entry 0 stays zero here; load_image looks at those two words itself.
    core::BlockTable t{};
    const uint8_t* p = r.data() + kTable;
    for (int d = 1; d <= core::kBlockCount; ++d)
        t.block[d] = {get16(p + 4 * d), get16(p + 4 * d + 2)};
    t.memory_limit = get16(p + 4 * (core::kBlockCount + 1));
    t.memory_top = get16(p + 4 * (core::kBlockCount + 1) + 2);
    return t;
}

// The block table with every non-zero base made relative to the program
// block (so the program block's base is 0), and back.
core::BlockTable relative_table() {
    core::BlockTable t = g_blocks;
    const uint16_t base = program_base();
    // With the program at 0x2000, a block at 0x2105 is saved as 0x0105. Base 0 marks a free slot
    // and must stay 0, or the slot would look occupied after loading.
    for (int d = 1; d <= core::kBlockCount; ++d)
        if (t.block[d].base != 0) t.block[d].base = uint16_t(t.block[d].base - base);
    return t;
}

void put_error_state(uint8_t* p, const core::ErrorState& e) {
    p[0] = e.number;
    put16(p + 1, e.line);
    std::memcpy(p + 3, e.report, sizeof e.report);
    // The text block is an address that may differ at the next load, so the file just notes
    // whether it was the program block. Another block is saved as 0 and comes back as no block.
    p[53] = e.text_block != 0 && e.text_block == program_base() ? 1 : 0;
    put16(p + 54, e.current_line);
    p[56] = e.statement_counter;
    p[57] = e.statement_offset;
    put16(p + 58, e.text_position);
    put16(p + 60, e.on_error_depth);
    p[62] = e.in_handler;
}

core::ErrorState get_error_state(const uint8_t* p) {
    core::ErrorState e;
    e.number = p[0];
    e.line = get16(p + 1);
    std::memcpy(e.report, p + 3, sizeof e.report);
    // The text comes from a file and may lack its terminator, so one is forced.
    e.report[sizeof e.report - 1] = 0;
    e.text_block = p[53] ? program_base() : 0;
    e.current_line = get16(p + 54);
    e.statement_counter = p[56];
    e.statement_offset = p[57];
    e.text_position = get16(p + 58);
    e.on_error_depth = get16(p + 60);
    e.in_handler = p[62];
    return e;
}

void put_vdu(uint8_t* p) {
    const screen::VduState& v = screen::g_vdu;
    // The order is part of the file format: restore_vdu picks these bytes out by index, 0 for the
    // flags, 1 to 4 for the window and so on.
    const uint8_t fields[] = {v.flags,          v.window_left, v.window_top,   v.window_right,
                              v.window_bottom,  v.attribute,   v.width,        v.count,
                              uint8_t(v.paged), v.page_lines,  uint8_t(v.vdu5)};
    std::memcpy(p, fields, sizeof fields);
}

// The saved VDU state, as far as it suits the screen as it is now: a window
// that does not fit the current mode is not taken, and nothing half received
// is carried over.
void restore_vdu(const uint8_t* p, bool from_interpreter) {
    screen::VduState& v = screen::g_vdu;
    platform::bios::TextGeometry g = platform::bios::geometry();
    // A window saved with right edge 79 fails in a 40-column mode, since 79 < 40 is false; the
    // current window then stays while the other fields are still taken.
    const bool window_fits = p[1] <= p[3] && p[2] <= p[4] && p[3] < g.columns && p[4] < g.rows;
    // Flags other than printer echo and screen off are cleared, whatever the file holds.
    v.flags = uint8_t(p[0] & (screen::kVduPrinterEcho | screen::kVduScreenOff));
    if (window_fits) {
        v.window_left = p[1];
        v.window_top = p[2];
        v.window_right = p[3];
        v.window_bottom = p[4];
    }
    v.attribute = p[5];
    v.width = p[6];
    v.count = p[7];
    v.paged = p[8] != 0;
    v.page_lines = p[9];
    v.vdu5 = p[10] != 0;
    v.pending_code = 0;
    v.param_count = 0;
    v.pending_scroll = 0;
    // The early edition, given an image marked as saved by the other one, starts with the screen
    // on and paging off.
    if (early_edition() && from_interpreter) {
        v.flags &= uint8_t(~screen::kVduScreenOff);
        v.paged = false;
    }
}

StateRecord capture_state(bool from_program, uint16_t text_pointer) {
    // Zero-filled first, so the fields not set below, such as the graphics and string-buffer
    // areas, go out as zeros and not as stray memory.
    StateRecord r{};
    put_table(r, relative_table());
    uint8_t* p = r.data();
    put16(p + kLayout, kLayoutMark);
    p[kEditionField] = early_edition() ? kSavedByEarly : kSavedByInterpreter;
    p[kFromProgram] = from_program ? 1 : 0;
    // The place to resume exists just for a save made by a running program; otherwise these fields
    // are zero and load_image ignores them.
    put16(p + kTextPointer, from_program ? text_pointer : 0);
    put16(p + kLine, from_program ? core::g_exec.line : 0);
    p[kStatementOffset] = from_program ? core::g_exec.statement_offset : 0;
    p[kStatementCounter] = from_program ? core::g_exec.statement_counter : 0;
    put16(p + kStackTop, core::g_stack_top);
    put16(p + kTraceLimit, core::g_exec.trace_limit);
    p[kRunFlags] = uint8_t(core::g_run_flags & kTraceBits);
    p[kPrecisionField] = values::g_precision;
    put16(p + kReadPosition, statements::g_read_position.line);
    p[kReadPosition + 2] = statements::g_read_position.offset;
    put_error_state(p + kErrorState, core::g_error);
    for (int k = 0; k < core::kFunctionKeys; ++k) {
        const core::FunctionKey& key = core::g_function_keys[k];
        uint8_t* f = p + kFunctionKeyTable + 4 * k;
        f[0] = key.capacity;
        f[1] = key.length;
        put16(f + 2, key.offset);
    }
    put_vdu(p + kVdu);
    std::memcpy(p + kLineBuffer, core::line_buffer(), kLineBufferSize);
    return r;
}

// Everything of the record but the block table, once the blocks are in.
void restore_state(const StateRecord& r) {
    // Runs once the new text is in memory and g_blocks describes it. The resume point and trace
    // flags are not applied here: load_image hands them back in ImageResume.
    program::text_changed();
    const uint8_t* p = r.data();
    core::g_stack_top = get16(p + kStackTop);
    values::g_precision = p[kPrecisionField];
    statements::g_read_position.line = get16(p + kReadPosition);
    statements::g_read_position.offset = p[kReadPosition + 2];
    core::g_error = get_error_state(p + kErrorState);
    for (int k = 0; k < core::kFunctionKeys; ++k) {
        const uint8_t* f = p + kFunctionKeyTable + 4 * k;
        core::g_function_keys[k] = {f[0], f[1], get16(f + 2)};
    }
    restore_vdu(p + kVdu, p[kEditionField] == kSavedByInterpreter);
    std::memcpy(core::line_buffer(), p + kLineBuffer, kLineBufferSize);
}

// ---- the blocks

// Each block from its base up to the next block above it, in address order,
// skipping free slots and blocks with nothing between them and the next;
// then the control stack's used bytes. `visit` gets (paragraph, bytes).
template <typename Visit>
void for_each_piece(const core::BlockTable& t, Visit visit) {
    // Saving and loading both walk the blocks through this function. Their tables differ by a
    // constant offset, so pieces have the same sizes and order, which keeps the file position and
    // the key stream in step.
    for (int d = core::kProgramBlock; d < core::kControlStackBlock; ++d) {
        uint16_t base = t.block[d].base;
        if (base == 0 && d != core::kProgramBlock) continue;
        int next = d + 1;
        while (next < core::kControlStackBlock && t.block[next].base == 0) ++next;
        // Bases of 0, 0x40, free and 0x50 give pieces of 0x400 and 0x100 bytes. The size is 32-bit
        // because 0x1000 paragraphs are already 65536 bytes.
        if (t.block[next].base > base) visit(base, uint32_t(t.block[next].base - base) * 16);
    }
    // The stack is written to its exact used size, not rounded up to a paragraph.
    visit(t.block[core::kControlStackBlock].base, uint32_t(t.block[core::kControlStackBlock].used));
}

// The state record's paragraphs before the program block, the workspace up
// to the end of the used control stack, and one more.
uint32_t image_paragraphs() {
    const core::BlockDescriptor& s = g_blocks.block[core::kControlStackBlock];
    // Partial paragraphs count as whole ones: 20 used stack bytes give (20 + 15) / 16 = 2.
    return (kStateRecordSize + 15) / 16 + uint32_t(s.base - program_base()) + (s.used + 15u) / 16 +
           1;
}

}  // namespace

void save_image(const std::string& name, bool protect, uint16_t number, bool from_program,
                uint16_t text_pointer) {
    // Comes before the writer exists, so a full disc is reported before a replacement file is
    // started.
    check_free_space(name, image_paragraphs());
    ProgramWriter out(name);
    uint16_t word = protect ? protected_header_word(number) : kIdentificationWord;
    // The kind byte, then the word low byte first. These three bytes stay unscrambled, because a
    // reader needs them to find the number that starts the key stream.
    const uint8_t header[3] = {uint8_t(protect ? 0x50 : 0xFF), uint8_t(word), uint8_t(word >> 8)};
    out.write(header, 3);
    KeyStream key(number);
    // Scrambling works on copies, so memory is never left scrambled.
    StateRecord record = capture_state(from_program, text_pointer);
    // One KeyStream serves the record and then the pieces. Its index carries over, so load_image
    // must apply it in the same order and to the same byte counts.
    if (protect) key.apply(record.data(), record.size());
    out.write(record.data(), record.size());
    std::vector<uint8_t> piece;
    for_each_piece(g_blocks, [&](uint16_t base, uint32_t bytes) {
        const uint8_t* from = platform::block_ptr(base);
        if (!protect) {
            out.write(from, bytes);
            return;
        }
        piece.assign(from, from + bytes);
        key.apply(piece.data(), piece.size());
        out.write(piece.data(), bytes);
    });
    out.commit();
}

// The reader must stand at the first byte of the file: the three header bytes read below include
// the kind byte the caller has already looked at. Errors are raised; kIncompatible is returned
// with the workspace untouched.
ImageLoad load_image(ProgramReader& in, uint8_t kind, ImageResume& resume) {
    uint16_t number = 0;
    // Kind 0 has no header: its first byte already belongs to the state record, which begins with
    // a zero word.
    if (kind != 0x00) {
        uint8_t header[3];
        in.read_exact(header, 3);
        if (kind == 0x50) number = protected_number(uint16_t(header[1] | header[2] << 8));
    }
    KeyStream key(number);
    StateRecord record;
    in.read_exact(record.data(), record.size());
    if (kind == 0x50) key.apply(record.data(), record.size());
    const uint8_t* p = record.data();
    // Damaged or wrongly unscrambled data tends to fail here, before the size and mark are
    // compared.
    if (get16(p + kTable) != 0) core::raise_error(core::kErrBadProgram);
    if (get16(p + kTable + 2) != kStateRecordSize || get16(p + kLayout) != kLayoutMark) {
        in.close();
        return ImageLoad::kIncompatible;
    }
    core::BlockTable table = get_table(record);
    // The table is checked while still relative, since the check expects the program block at 0.
    // Later steps use its bases as memory addresses.
    if (!sound_block_table(table, get16(p + kStackTop)) || p[kFromProgram] > 1)
        core::raise_error(core::kErrBadProgram);
    // Relocated to where the program block is now; checked against the
    // current memory limit before anything is changed. The control stack is
    // the highest block, so when it fits every base does.
    const uint16_t base = program_base();
    const core::BlockDescriptor& stack = table.block[core::kControlStackBlock];
    // With base 0x2000, stack base 0x300 and 0x28 used bytes the sum is 0x2000 + 0x300 + 2 + 1 =
    // 0x2303, which must not exceed the limit. The 1 covers a partial last paragraph, and 32-bit
    // arithmetic keeps a large base from wrapping.
    if (uint32_t(base) + stack.base + stack.used / 16 + 1 > g_blocks.memory_limit)
        core::raise_error(core::kErrProgramTooBig);
    // The program block needs its own test because its relative base is 0, the value that marks a
    // free slot elsewhere.
    for (int d = 1; d <= core::kBlockCount; ++d)
        if (table.block[d].base != 0 || d == core::kProgramBlock)
            table.block[d].base = uint16_t(table.block[d].base + base);
    // The limits in the file describe memory at the time of saving, so the current ones replace
    // them.
    table.memory_limit = g_blocks.memory_limit;
    table.memory_top = g_blocks.memory_top;

    // Made after the checks that need no block data and before the first byte is overwritten. From
    // here an error, a short read included, puts the old workspace back.
    WorkspaceGuard guard;
    // Works from the local table; g_blocks still describes the old workspace until everything has
    // been checked.
    for_each_piece(table, [&](uint16_t at, uint32_t bytes) {
        uint8_t* into = platform::block_ptr(at);
        in.read_exact(into, bytes);
        if (kind == 0x50) key.apply(into, bytes);
    });
    in.close();

    const core::BlockDescriptor& prog = table.block[core::kProgramBlock];
    const core::BlockDescriptor& vars = table.block[core::kVariablesBlock];
    const uint8_t* program = platform::block_ptr(prog.base);
    // The chains can be walked only once they are in memory and unscrambled, so this check follows
    // the reads and relies on the guard to undo them.
    if (!sound_program(program, prog.used) ||
        !sound_variables(platform::block_ptr(vars.base), vars.used))
        core::raise_error(core::kErrBadProgram);
    resume = ImageResume{};
    resume.from_program = p[kFromProgram] == 1;
    if (resume.from_program) {
        resume.text_pointer = get16(p + kTextPointer);
        resume.line = get16(p + kLine);
        resume.statement_offset = p[kStatementOffset];
        // The running bit is set here whatever the file says.
        resume.statement_counter = uint8_t(p[kStatementCounter] | core::kRunning);
        resume.trace_limit = get16(p + kTraceLimit);
        resume.trace_flags = uint8_t(p[kRunFlags] & kTraceBits);
        // The point to go on from must be a statement end inside a line.
        const uint32_t line = resume.line;
        // The order matters: the first test makes the line's four header bytes readable for the
        // later ones. For a line at 100 of length 20 with statement offset 4, the text pointer
        // must lie from 105 to 120, where 120 is the start of the next line.
        const bool fits = line + 3 < prog.used && program[line] == 13 &&
                          !program::is_end_marker(get16(program + line + 1)) &&
                          resume.statement_offset >= 4 &&
                          resume.text_pointer > line + resume.statement_offset &&
                          resume.text_pointer <= line + program[line + 3] &&
                          line + program[line + 3] <= prog.used;
        if (!fits) core::raise_error(core::kErrBadProgram);
    }

    // Must precede restore_state and the block_ptr call below, which find their blocks through
    // g_blocks.
    g_blocks = table;
    restore_state(record);
    uint8_t* variables = core::block_ptr(core::kVariablesBlock);
    // A reference points at the record's name field, which counts to the type byte; the value
    // follows that. A name field of 6 puts the type at ref + 6 and the value at ref + 7.
    auto value_of = [&](uint16_t ref) { return variables + ref + variables[ref] + 1; };
    // These three resident variables still hold addresses from the time of saving. Each is
    // rewritten with the segment in the high word and offset 0, so paragraph 0x2000 becomes
    // 0x20000000.
    platform::put32(value_of(core::kHimemRef), uint32_t(g_blocks.memory_limit) << 16);
    platform::put32(value_of(core::kLomemRef), uint32_t(vars.base) << 16);
    platform::put32(value_of(core::kPageRef), uint32_t(base) << 16);
    // Comes last, so that an error in an earlier step still restores the old workspace.
    guard.keep();
    return ImageLoad::kLoaded;
}

}  // namespace files
