// The open-channel table and every statement and function on channels: open,
// close, the byte statements, typed records, text records and PRECISION.
#include "files/channels.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "core/execution.hpp"
#include "core/keyboard_input.hpp"
#include "core/workspace.hpp"
#include "files/real_forms.hpp"
#include "files/serial_channel.hpp"
#include "platform/port_bus.hpp"
#include "platform/dos_files.hpp"
#include "program/tokens.hpp"
#include "statements/data_read.hpp"
#include "values/evaluator.hpp"
#include "values/number_format.hpp"
#include "values/variables.hpp"

namespace files {
namespace {

namespace dos = platform::dos;
namespace tok = program::tokens;
using core::raise_error;
using platform::get16;
using values::ValueType;

// Runs the channel statements and functions straight from the tokenised program text: a handler
// reads the channel operand, works through the items after it and, if a statement, returns the
// offset where it stopped. A channel is normally the DOS handle itself, while negative numbers
// reach I/O ports in BPUT# and BGET#, and one low-byte value stands for the serial line. Opened
// handles are remembered in a shared table so that they can be closed one by one or all together.
// PRINT# and INPUT# exchange tagged binary records or whole arrays, WRITE# and READ#
// comma-separated text. install_channel_statements has to run first, as it clears the table and
// registers the handlers.
constexpr uint8_t kCodeHash = 0x33, kCodeComma = 0x3C, kCodeEquals = 0x4D, kCodeClose = 0x39;
constexpr uint8_t kCodeIntegerArray = 0x20, kCodeRealArray = 0x21, kCodeStringArray = 0x2C;
constexpr int16_t kLastStandardHandle = 4;

// Tag byte in front of a typed record. These are the values written; input_item accepts more,
// taking bit 7 as the mark of a real and the low four bits of an integer tag as its byte count.
enum RecordType : uint8_t {
    kRecordString = 0x00,
    kRecordInteger = 0x40,
    kRecordReal8 = 0xF7,
    kRecordReal5 = 0xFF,
};

// Handles opened by open_channel, 0 marking a free entry. The program is given the handle, not the
// index, so closing searches the table by value.
uint16_t g_channels[kChannelTableSize];

// ---- channels

// The channel after "#": the variable's value as an integer, low 16 bits.
uint16_t channel_operand(const uint8_t*& p) {
    // Leaves p behind the operand, where the callers look for a comma or an equals sign. Cutting
    // to 16 bits makes -1 into 65535, which is_port turns back into a negative number.
    ValueType t = values::evaluate_operand(p, values::kTypeInteger);
    if (t == values::kTypeNone) raise_error(core::kErrSyntax);
    return uint16_t(values::result_as_integer(t));
}

bool is_port(uint16_t channel) {
    return int16_t(channel) < 0;
}
bool is_serial(uint16_t channel) {
    // Looks at the low byte alone, so a negative channel can match too; code that serves both must
    // ask is_port first.
    return (channel & 0xFF) == kSerialChannel;
}

// The I/O port a negative channel names.
uint16_t port_of(uint16_t channel) {
    // Widened before the sign change so that -32768 gives port 32768; -1 gives port 1.
    return uint16_t(-int32_t(int16_t(channel)));
}

void expect(const uint8_t*& p, uint8_t code) {
    if (*p != code) raise_error(core::kErrSyntax);
    ++p;
}

void write_bytes(uint16_t channel, const uint8_t* bytes, uint32_t n) {
    // A DOS transfer counts in 16 bits, so long data goes in pieces of at most 32768: 40000 bytes
    // become 32768 and 7232. A short write counts as a failure, and pieces already written stay in
    // the file. With n at 0 no call is made, as for an empty WRITE# field.
    while (n > 0) {
        uint16_t piece = n > 0x8000 ? uint16_t(0x8000) : uint16_t(n);
        dos::Result r = dos::write(channel, bytes, piece);
        if (!r.ok() || r.value != piece) raise_error(core::kErrWritingFile);
        bytes += piece;
        n -= piece;
    }
}

// Exactly n bytes, else `error` (31 for records, 23 for whole arrays).
void read_bytes(uint16_t channel, uint8_t* into, uint32_t n, int error) {
    while (n > 0) {
        uint16_t piece = n > 0x8000 ? uint16_t(0x8000) : uint16_t(n);
        dos::Result r = dos::read(channel, into, piece);
        // Fewer bytes than asked for is an error too, so callers never go on with a partly filled
        // buffer. The bytes that did arrive have been consumed from the channel.
        if (!r.ok() || r.value != piece) raise_error(error);
        into += piece;
        n -= piece;
    }
}

uint8_t read_byte(uint16_t channel) {
    uint8_t b;
    read_bytes(channel, &b, 1, core::kErrReadPastEnd);
    return b;
}

// EXT# and PTR# refuse the standard handles; a failing seek is "Channel".
uint32_t seek_or_fail(uint16_t channel, int32_t offset, uint8_t origin) {
    // Returns the resulting position, so offset 0 from the current place simply asks where the
    // channel stands.
    dos::Result r = dos::seek(channel, offset, origin);
    if (!r.ok()) raise_error(core::kErrChannel);
    return r.value;
}

void require_file_channel(uint16_t channel) {
    // The signed comparison turns away port channels as well as handles 0 to 4.
    if (int16_t(channel) <= kLastStandardHandle) raise_error(core::kErrChannel);
}

// ---- OPENIN, OPENOUT, OPENUP

ValueType open_channel(const uint8_t*& p, ValueType wanted, uint8_t token) {
    // Opens by name and delivers the channel number. A missing file or a full table gives 0 for
    // the program to test, whereas other failures raise errors.
    if (!values::evaluate_string(p)) raise_error(core::kErrInterpreter, 'I');
    const values::StringValue& s = values::current_string();
    const std::string name(reinterpret_cast<const char*>(s.chars), s.length);
    // Decided before the table is searched, so the serial line takes no entry. The match is exact,
    // capitals included.
    if (name == "COM1") return values::deliver_integer(open_serial(), wanted);
    int entry = 0;
    while (entry < kChannelTableSize && g_channels[entry] != 0) ++entry;
    // Checked before anything is created, so OPENOUT with a full table leaves an existing file
    // untouched.
    if (entry == kChannelTableSize) return values::deliver_integer(0, wanted);
    dos::Result r;
    if (token == tok::kOpenout) {
        // Creating empties or makes the file; it is then closed and opened again to get a handle
        // that can only write. If creation fails, its error goes on to the switch below.
        r = dos::create(name.c_str());
        if (r.ok()) {
            dos::close(uint16_t(r.value));
            r = dos::open(name.c_str(), dos::kWriteOnly);
        }
    } else {
        // OPENUP reads and writes but does not create, so a name that does not exist gives 0 just
        // as with OPENIN.
        r = dos::open(name.c_str(), token == tok::kOpenin ? dos::kReadOnly : dos::kReadWrite);
    }
    switch (r.error) {
        case dos::kNoError: break;
        case dos::kFileNotFound: return values::deliver_integer(0, wanted);
        case dos::kInvalidAccess: raise_error(core::kErrInvalidAccess);
        case dos::kAccessDenied: raise_error(core::kErrAccessDenied);
        case dos::kTooManyOpenFiles: raise_error(core::kErrTooManyFiles);
        default: raise_error(255);  // reported as "Unprintable error"
    }
    g_channels[entry] = uint16_t(r.value);
    return values::deliver_integer(int32_t(r.value), wanted);
}

// This and the next two wrappers differ only in the token, from which open_channel picks the
// access mode.
ValueType function_openin(const uint8_t*& p, ValueType wanted) {
    return open_channel(p, wanted, tok::kOpenin);
}
ValueType function_openout(const uint8_t*& p, ValueType wanted) {
    return open_channel(p, wanted, tok::kOpenout);
}
ValueType function_openup(const uint8_t*& p, ValueType wanted) {
    return open_channel(p, wanted, tok::kOpenup);
}

// ---- CLOSE#, BPUT#, BGET#, EOF#, EXT#, PTR#

int statement_close(uint16_t position) {
    const uint8_t* p = core::g_text + position;
    const uint16_t channel = channel_operand(p);
    if (channel == 0) {
        // Every channel is closed; one that the system refused to close is
        // reported once they all are.
        if (!close_all_channels()) raise_error(core::kErrInterpreter, 'J');
    } else {
        int entry = 0;
        while (entry < kChannelTableSize && g_channels[entry] != channel) ++entry;
        // Only handles found in the table may be closed here, which keeps a program from closing a
        // standard handle by its number.
        if (entry == kChannelTableSize) raise_error(core::kErrWritingFile);
        // Freed before the close is tried, so a refused close does not leave a dead handle holding
        // the entry.
        g_channels[entry] = 0;
        if (!dos::close(channel).ok()) raise_error(core::kErrInterpreter, 'J');
    }
    return int(p - core::g_text);
}

int statement_bput(uint16_t position) {
    const uint8_t* p = core::g_text + position;
    const uint16_t channel = channel_operand(p);
    for (;;) {
        // At least one value is required. Values are evaluated and sent one at a time, so an error
        // in a later one comes after the earlier bytes have gone out. Only the low 8 bits count:
        // 257 sends 1.
        expect(p, kCodeComma);
        const uint8_t byte = uint8_t(values::evaluate_int32(p));
        // The port test comes first because is_serial would also match a negative channel with the
        // same low byte.
        if (is_port(channel)) {
            platform::ports::out8(port_of(channel), byte);
        } else if (is_serial(channel)) {
            serial_send(byte);
        } else {
            write_bytes(channel, &byte, 1);
        }
        if (*p != kCodeComma) break;
    }
    return int(p - core::g_text);
}

ValueType function_bget(const uint8_t*& p, ValueType wanted) {
    const uint16_t channel = channel_operand(p);
    // A port read has no end to run past; other channels raise an error when no byte is left.
    if (is_port(channel)) return values::deliver_integer(platform::ports::in8(port_of(channel)), wanted);
    return values::deliver_integer(read_byte(channel), wanted);
}

ValueType function_eof(const uint8_t*& p, ValueType wanted) {
    const uint16_t channel = channel_operand(p);
    dos::Result r = dos::input_status(channel);
    if (!r.ok()) raise_error(core::kErrChannel);
    // Status 0 means no more input and becomes -1, the language's true value. Standard handles are
    // accepted here, unlike in EXT# and PTR#.
    return values::deliver_integer(r.value == 0 ? -1 : 0, wanted);
}

ValueType function_ext(const uint8_t*& p, ValueType wanted) {
    const uint16_t channel = channel_operand(p);
    require_file_channel(channel);
    // The length is found by seeking to the end, so the old position is noted first and restored
    // afterwards; otherwise the next read would start at the end of the file.
    const uint32_t at = seek_or_fail(channel, 0, dos::kFromCurrent);
    const uint32_t length = seek_or_fail(channel, 0, dos::kFromEnd);
    seek_or_fail(channel, int32_t(at), dos::kFromStart);
    return values::deliver_integer(int32_t(length), wanted);
}

ValueType function_ptr(const uint8_t*& p, ValueType wanted) {
    const uint16_t channel = channel_operand(p);
    require_file_channel(channel);
    return values::deliver_integer(int32_t(seek_or_fail(channel, 0, dos::kFromCurrent)), wanted);
}

int statement_ptr(uint16_t position) {
    const uint8_t* p = core::g_text + position;
    const uint16_t channel = channel_operand(p);
    // Checked before the new position is evaluated, so a bad channel is reported ahead of any
    // error in the expression.
    require_file_channel(channel);
    expect(p, kCodeEquals);
    const int32_t to = values::evaluate_int32(p);
    seek_or_fail(channel, to, dos::kFromStart);
    return int(p - core::g_text);
}

// ---- whole arrays

bool whole_array(const uint8_t* p) {
    // Matches five bytes: an array code, a two-byte reference, a zero and the closing code.
    // Callers step over the item with p += 5, so the two must agree.
    return (p[0] == kCodeIntegerArray || p[0] == kCodeRealArray || p[0] == kCodeStringArray) &&
           p[3] == 0 && p[4] == kCodeClose;
}

// The block of the array referred to at p ("Array" when not dimensioned).
int array_block(const uint8_t* p) {
    const uint8_t* vars = core::block_ptr(core::kVariablesBlock);
    const uint16_t ref = get16(p + 1);
    // The reference points at the record's length field, which leads to the type byte; the byte
    // after that holds the block number. With 4 in the field, the number is at ref + 5.
    const int d = vars[ref + vars[ref] + 1];
    // A string array also owns block d + 1 for its text, so it cannot sit in the last array slot,
    // where d + 1 would be the key strings.
    if (d < core::kFirstArrayBlock || d > core::kLastArrayBlock ||
        (p[0] == kCodeStringArray && d == core::kLastArrayBlock))
        raise_error(core::kErrArray);
    return d;
}

void print_whole_array(uint16_t channel, const uint8_t*& p) {
    const uint8_t code = p[0];
    const int d = array_block(p);
    p += 5;
    const uint16_t size = core::block_used(d);
    // Array record: the code, the size with its low byte first, then the block as it lies in
    // memory. A size of 300 is written as 44, 1. String arrays add the size and contents of their
    // store, which the cells' offsets refer to.
    const uint8_t head[3] = {code, uint8_t(size), uint8_t(size >> 8)};
    write_bytes(channel, head, 3);
    write_bytes(channel, core::block_ptr(d), size);
    if (code != kCodeStringArray) return;
    const uint16_t store = core::block_used(d + 1);
    const uint8_t store_size[2] = {uint8_t(store), uint8_t(store >> 8)};
    write_bytes(channel, store_size, 2);
    write_bytes(channel, core::block_ptr(d + 1), store);
}

// The base of the first block above d that has one.
uint16_t next_base_above(int d) {
    // Free slots have base 0 and are passed over, so the result marks where block d's room ends
    // even when the slots between are unused.
    for (int k = d + 1; k <= core::kControlStackBlock; ++k)
        if (core::block_base(k) != 0) return core::block_base(k);
    return core::g_blocks.memory_limit;
}

// INPUT# of a whole array: the record is read in full and checked before
// anything of the array changes. Besides the code and size, the array's
// header (dimensions and bounds) must be the one in memory and, for a string
// array, every string cell must lie inside the store that comes with it, so
// that a damaged or foreign file cannot send later reads and writes of the
// array outside its blocks.
void input_whole_array(uint16_t channel, const uint8_t*& p) {
    const uint8_t code = p[0];
    const int d = array_block(p);
    p += 5;
    const uint16_t size = core::block_used(d);
    uint8_t head[3];
    read_bytes(channel, head, 3, core::kErrWritingFile);
    // The size must match exactly, so the array has to be dimensioned as it was when written.
    if (head[0] != code || get16(head + 1) != size) raise_error(core::kErrWritingFile);
    std::vector<uint8_t> block(size);
    read_bytes(channel, block.data(), size, core::kErrWritingFile);
    const uint8_t* current = core::block_ptr(d);
    // Byte 0 counts the dimensions and each takes two bytes, so two dimensions make a header of 6.
    // The size test comes first to keep the comparison inside the block.
    const size_t header = 2 + 2 * size_t(current[0]);
    if (size < header || std::memcmp(block.data(), current, header) != 0)
        raise_error(core::kErrWritingFile);
    std::vector<uint8_t> store;
    if (code == kCodeStringArray) {
        uint8_t t[2];
        read_bytes(channel, t, 2, core::kErrWritingFile);
        const uint16_t store_size = get16(t);
        // Chunk offsets below 3 are refused further on, as they would overlap the store's own
        // header.
        if (store_size < 3) raise_error(core::kErrWritingFile);
        store.resize(store_size);
        read_bytes(channel, store.data(), store_size, core::kErrWritingFile);
        // A cell is four bytes: capacity, length and a 16-bit chunk offset. In a store of 100
        // bytes, capacity 10 fits at offset 90 but not at 91. With capacity 0 the offset is
        // ignored and the length must be 0.
        for (size_t cell = header; cell + 4 <= size; cell += 4) {
            const uint8_t capacity = block[cell], length = block[cell + 1];
            // Held in 32 bits so that adding the capacity cannot wrap past 65535 and seem to fit.
            const uint32_t chunk = get16(&block[cell + 2]);
            const bool fits =
                capacity == 0 ? length == 0
                              : length <= capacity && chunk >= 3 && chunk + capacity <= store_size;
            if (!fits) raise_error(core::kErrWritingFile);
        }
        const uint32_t room = uint32_t(next_base_above(d + 1) - core::block_base(d + 1)) * 16;
        // Rounds up to whole paragraphs, a lack of 20 bytes asking for 2. This is the last step
        // that can fail, and it comes before the array is touched. It may move blocks, so the
        // pointers below are fetched afresh.
        if (store_size > room) core::grow_block(d + 1, uint16_t((store_size - room) / 16 + 1));
        std::memcpy(core::block_ptr(d + 1), store.data(), store_size);
        core::g_blocks.block[d + 1].used = store_size;
    }
    // The cells go in after their store is in place, with nothing between that could raise an
    // error and leave the two out of step.
    std::memcpy(core::block_ptr(d), block.data(), size);
}

// ---- typed records

void write_real(uint16_t channel, values::Real x) {
    uint8_t record[9];
    uint32_t n;
    // Both five-byte forms carry the same tag, so the file does not say which one was used. A
    // program must read them back under the PRECISION they were written with, since input_item
    // chooses the decoder by the current setting.
    if (values::g_precision == 5 || values::g_precision == 7) {
        FiveBytes b = values::g_precision == 5 ? encode_form5(x) : encode_form7(x);
        record[0] = kRecordReal5;
        std::memcpy(record + 1, b.data(), 5);
        n = 6;
    } else {
        record[0] = kRecordReal8;
        // Low byte first whatever the host's own byte order; input_item builds the number up again
        // from the last byte.
        for (int i = 0; i < 8; ++i) record[1 + i] = uint8_t(x.bits >> (8 * i));
        n = 9;
    }
    write_bytes(channel, record, n);
}

// The codes that turn a string just read into the left side of a comparison, whose result is a
// number.
bool comparison(uint8_t c) {
    return c == 0x47 || c == 0x48 || c == 0x49 || (c >= 0x4C && c <= 0x4E);
}

void print_item(uint16_t channel, const uint8_t*& p) {
    // Tested before any evaluation, since an array without subscripts is copied as a block and not
    // evaluated.
    if (whole_array(p)) {
        print_whole_array(channel, p);
        return;
    }
    const uint8_t* start = p;
    // In PRINT#F,A$="X" the string evaluation stops after A$ and finds the equals code, so the
    // item is read again from its start as a number.
    if (values::evaluate_string(p) && !comparison(*p)) {
        const values::StringValue& s = values::current_string();
        uint8_t record[257] = {kRecordString, s.length};
        std::memcpy(record + 2, s.chars, s.length);
        write_bytes(channel, record, 2u + s.length);
        return;
    }
    p = start;
    ValueType t = values::evaluate(p, values::kTypeInteger);
    if (t == values::kTypeNone) raise_error(core::kErrSyntax);
    if (t == values::kTypeInteger) {
        const uint32_t v = uint32_t(values::g_acc.integer);
        // The number 300 is written as 0x40, 44, 1, 0, 0.
        const uint8_t record[5] = {kRecordInteger, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16),
                                   uint8_t(v >> 24)};
        write_bytes(channel, record, 5);
    } else {
        write_real(channel, values::g_acc.real);
    }
}

// One typed record into the variable at `at`.
void input_item(uint16_t channel, const values::Location& at) {
    // The tag decides how many bytes follow, and the variable's type is checked only once they
    // have been read. After a type mismatch between text and number the channel therefore stands
    // at the next record.
    const uint8_t type = read_byte(channel);
    if (type == kRecordString) {
        const uint8_t length = read_byte(channel);
        uint8_t chars[255];
        read_bytes(channel, chars, length, core::kErrReadPastEnd);
        if (!at.is_string()) raise_error(core::kErrTypeMismatch);
        values::assign_string(at, chars, length);
        return;
    }
    // Tags from 1 to 0x3F are no typed record. The array codes fall in this range, so an array
    // record cannot be read into a single variable.
    if (type < kRecordInteger) raise_error(core::kErrTypeMismatch);
    bool is_real = type & 0x80;
    values::Real real{};
    int32_t integer = 0;
    if (is_real) {
        uint8_t b[8];
        if (type == kRecordReal8) {
            read_bytes(channel, b, 8, core::kErrReadPastEnd);
            for (int i = 7; i >= 0; --i) real.bits = real.bits << 8 | b[i];
        } else {
            // Any tag with bit 7 set other than 0xF7 is taken as a five-byte real.
            read_bytes(channel, b, 5, core::kErrReadPastEnd);
            real = values::g_precision == 7 ? decode_form7(b) : decode_form5(b);
        }
    } else {
        // Up to 15 bytes; more than four keep their low 32 bits.
        const int n = (type & 0x0F) ? (type & 0x0F) : 4;
        uint8_t b[15];
        read_bytes(channel, b, uint32_t(n), core::kErrReadPastEnd);
        uint32_t v = 0;
        // Short integers are filled up with zeros, not with their sign: tag 0x42 followed by 255,
        // 255 gives 65535.
        for (int i = (n < 4 ? n : 4) - 1; i >= 0; --i) v = v << 8 | b[i];
        integer = int32_t(v);
    }
    if (at.is_string()) raise_error(core::kErrTypeMismatch);
    uint8_t* value = at.value();
    // The variable's type decides what is stored, so integers and reals convert into each other on
    // the way in.
    if ((*at.type() & values::kKindMask) == values::kKindReal) {
        values::Real x = is_real ? real : values::integer_to_real(integer);
        for (int i = 0; i < 8; ++i) value[i] = uint8_t(x.bits >> (8 * i));
    } else {
        platform::put32(value, uint32_t(is_real ? values::real_to_integer(real) : integer));
    }
    // Marks a scalar as having been given a value; array elements have no such mark of their own
    // to set.
    if (at.is_scalar()) *at.type() |= values::kTypeAssigned;
}

// ---- text records

bool needs_quotes(const uint8_t* chars, int n) {
    for (int i = 0; i < n; ++i)
        if (chars[i] == ',' || chars[i] == '"') return true;
    return false;
}

// One field of WRITE#, quoted when it holds "," or a double quote. A
// numeric item is written as STR$ would give it.
void write_field(uint16_t channel, const uint8_t*& p) {
    uint8_t chars[values::kNumberTextSize];
    int n;
    if (values::evaluate_string(p)) {
        const values::StringValue& s = values::current_string();
        n = s.length;
        std::memcpy(chars, s.chars, size_t(n));
    } else {
        ValueType t = values::evaluate(p, values::kTypeInteger);
        if (t == values::kTypeNone) raise_error(core::kErrSyntax);
        char* text = reinterpret_cast<char*>(chars);
        n = t == values::kTypeInteger
                ? values::str_integer_text(values::g_acc.integer, core::at_percent(), false, text)
                : values::str_real_text(values::g_acc.real, core::at_percent(), text);
    }
    // Plain text goes out unchanged, and an empty string becomes an empty field with nothing
    // between the commas.
    if (!needs_quotes(chars, n)) {
        write_bytes(channel, chars, uint32_t(n));
        return;
    }
    // Room for the worst case, in which each character is a double quote and is doubled, plus the
    // pair around them. The text a"b becomes "a""b", which read_field turns back.
    uint8_t quoted[2 + 2 * 256];
    int q = 0;
    quoted[q++] = '"';
    for (int i = 0; i < n; ++i) {
        if (chars[i] == '"') quoted[q++] = '"';
        quoted[q++] = chars[i];
    }
    quoted[q++] = '"';
    write_bytes(channel, quoted, uint32_t(q));
}

int statement_write(uint16_t position) {
    const uint8_t* p = core::g_text + position;
    const uint16_t channel = channel_operand(p);
    if (is_serial(channel)) raise_error(core::kErrChannel);
    bool first = true;
    while (*p == kCodeComma) {
        ++p;
        // The comma goes in front of every field but the first, so none trails at the end of the
        // line. With no fields at all, just the CR LF is written.
        if (!first) write_bytes(channel, reinterpret_cast<const uint8_t*>(","), 1);
        write_field(channel, p);
        first = false;
    }
    write_bytes(channel, reinterpret_cast<const uint8_t*>("\r\n"), 2);
    return int(p - core::g_text);
}

// One field of READ#: up to a "," outside quotes or a 13 (and the 10 after
// it). Quotes switch quoting and are not kept; "" inside quotes is one.
int read_field(uint16_t channel, uint8_t* out) {
    int n = 0;
    // just_closed remembers that the last character ended a quoted part, so a quote coming
    // straight after it can be told from a new opening one. For "a""b" the second quote closes,
    // the third is kept and opens again, and the result is a"b.
    bool quoted = false, just_closed = false;
    for (;;) {
        uint8_t c = read_byte(channel);
        // Tested before the quoting state, so a 13 ends the field even inside quotes.
        if (c == 13) {
            // Whether a 10 follows can only be learnt by reading a byte; any other byte is handed
            // back by seeking one place backwards.
            if (read_byte(channel) != 10 && !dos::seek(channel, -1, dos::kFromCurrent).ok())
                raise_error(core::kErrInterpreter, '#');
            return n;
        }
        // The caller is not told whether a comma or a line end stopped the field, so a READ# with
        // more variables than the line has fields goes on into the next line.
        if (c == ',' && !quoted) return n;
        if (c == '"') {
            if (!quoted && just_closed) {
                c = '"';  // the second of a doubled quote: one quote, still quoted
                quoted = true;
                just_closed = false;
            } else {
                just_closed = quoted;
                quoted = !quoted;
                continue;
            }
        } else {
            just_closed = false;
        }
        // Tested before storing, because the caller's buffer holds exactly 255 bytes.
        if (n == 255) raise_error(core::kErrStringTooLong);
        out[n++] = c;
    }
}

int statement_read_channel(uint16_t position) {
    const uint8_t* p = core::g_text + position;
    // READ LINE# is handled just like READ#; the word is skipped.
    if (*p == tok::kLine) {
        ++p;
        // READ LINE without a channel is the plain READ.
        if (*p != kCodeHash) return core::g_dispatch[tok::kRead](uint16_t(p - core::g_text));
    }
    ++p;  // "#"
    const uint16_t channel = channel_operand(p);
    while (*p == kCodeComma) {
        ++p;
        values::Location at = values::resolve_reference(p);
        // Fields arrive as text, so only string variables are accepted, and this is checked before
        // the field is taken from the channel.
        if (!at.is_string()) raise_error(core::kErrTypeMismatch);
        uint8_t field[255];
        int n = read_field(channel, field);
        values::assign_string(at, field, n);
    }
    return int(p - core::g_text);
}

int statement_precision(uint16_t position) {
    const uint8_t* p = core::g_text + position;
    values::set_precision(values::evaluate_integer(p));  // its low 16 bits
    return int(p - core::g_text);
}

}  // namespace

bool close_all_channels() {
    bool all_closed = true;
    for (uint16_t& channel : g_channels) {
        // A refused close does not stop the loop, and its entry is cleared as well, so the table
        // is empty afterwards whatever the result.
        if (channel != 0 && !dos::close(channel).ok()) all_closed = false;
        channel = 0;
    }
    return all_closed;
}

int statement_print_channel(uint16_t position) {
    // The caller passes the position of the "#", which is stepped over here without a test.
    const uint8_t* p = core::g_text + position + 1;
    const uint16_t channel = channel_operand(p);
    // Refused before any item is evaluated, so nothing is written.
    if (is_serial(channel)) raise_error(core::kErrChannel);
    while (*p == kCodeComma) {
        ++p;
        print_item(channel, p);
    }
    return int(p - core::g_text);
}

int statement_input_channel(uint16_t position) {
    const uint8_t* p = core::g_text + position + 1;
    const uint16_t channel = channel_operand(p);
    while (*p == kCodeComma) {
        ++p;
        if (whole_array(p)) {
            input_whole_array(channel, p);
            continue;
        }
        // Resolved only when its turn comes, after the earlier items are stored, so
        // INPUT#F,I%,A(I%) uses the I% just read.
        values::Location at = values::resolve_reference(p);
        input_item(channel, at);
    }
    return int(p - core::g_text);
}

void install_channel_statements() {
    dos::reset();
    // A transfer that waits on a pipe or device (a named pipe that never
    // delivers, a reader that never reads) stops at Escape.
    dos::set_wait_hook(core::check_escape);
    // Entries are simply cleared, not closed, so this belongs at start-up and must not be used to
    // close files.
    for (uint16_t& channel : g_channels) channel = 0;
    install_serial_channel();
    values::install_numeric_function(tok::kOpenin, function_openin);
    values::install_numeric_function(tok::kOpenout, function_openout);
    values::install_numeric_function(tok::kOpenup, function_openup);
    values::install_numeric_function(tok::kBget, function_bget);
    values::install_numeric_function(tok::kEof, function_eof);
    values::install_numeric_function(tok::kExt, function_ext);
    // PTR# is registered twice, as a function that reads the position and below as a statement
    // that sets it.
    values::install_numeric_function(tok::kPtr, function_ptr);
    core::install_statement(tok::kClose, statement_close);
    core::install_statement(tok::kBput, statement_bput);
    core::install_statement(tok::kPtr, statement_ptr);
    core::install_statement(tok::kWrite, statement_write);
    core::install_statement(tok::kPrecision, statement_precision);
    // READ keeps its own entry in the dispatch table and is given this handler for the channel
    // form. PRINT# and INPUT# are not registered here either; their handlers are exported for
    // other code to call.
    statements::set_read_channel_handler(statement_read_channel);
}

}  // namespace files
