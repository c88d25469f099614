// Variables and arrays: find_variable, resolve_reference, assignment, the
// string heap's chunks, LET, the indirect assignments, DIM, CLEAR, VARPTR(.
#include "values/variables.hpp"

#include <cstring>

#include "core/control_stack.hpp"
#include "core/errors.hpp"
#include "core/execution.hpp"
#include "core/workspace.hpp"
#include "program/program_store.hpp"
#include "program/tokens.hpp"
#include "values/compiled_expressions.hpp"
#include "values/evaluator.hpp"

namespace values {

using namespace core;
using platform::get16;
using platform::put16;

namespace {

// A chunk takes at most 255 bytes, so a store refused at this size keeps its 16-bit used count
// from wrapping: 0xFDFE + 255 is 0xFEFD.
constexpr uint16_t kStringStoreLimit = 0xFDFF;
constexpr uint8_t kCodeEquals = 0x4D, kCodeQuery = 0x4F, kCodePling = 0x31, kCodeDollar = 0x34;
constexpr uint8_t kCodeComma = 0x3C, kCodeColon = 0x4A;

// Looked up afresh on each call, because evaluating an expression or growing a block may move the
// variables; a pointer from here must not be kept across either.
uint8_t* vars() { return block_ptr(kVariablesBlock); }

// A string cell is 4 bytes: capacity, length and a 16-bit chunk offset. For numbers the size comes
// from the kind, so 4 gives 5 & 0xE = 4 bytes and 7 gives 8 & 0xE = 8.
int element_size(uint8_t type) {
    uint8_t kind = type & kKindMask;
    return kind == kKindString ? 4 : (kind + 1) & 0xE;
}

Real read_real(const uint8_t* p) {
    uint64_t bits;
    std::memcpy(&bits, p, 8);  // little-endian host
    return Real{bits};
}
void write_real(uint8_t* p, Real v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v.bits >> (8 * i));
}

// A new chunk at the end of store d (the heap, or an array's private store),
// growing it when it comes within 16 paragraphs of the block above.
uint16_t new_chunk(int d, int n, uint8_t& capacity) {
    BlockDescriptor& b = g_blocks.block[d];
    if (b.used >= kStringStoreLimit) raise_error(kErrNoSpace);
    if (uint32_t(b.used) / 16 + b.base + 16 >= block_base(d + 1)) grow_block(d, 32);
    // Two spare characters let a string grow a little in place: 10 characters get a capacity of
    // 12, while 254 and 255 both get 255, the most the capacity byte holds.
    capacity = uint8_t(n + 2 > 255 ? 255 : n + 2);
    uint16_t at = b.used;
    b.used = uint16_t(b.used + capacity);
    return at;
}

// A poke of n bytes at a linear address: the caches of text positions and
// compiled expressions are dropped when it may land in the program.
void note_poke(uint32_t linear, uint32_t n) {
    // The test is for overlap, not just the first byte: a 4-byte poke at start - 3 still reaches
    // the program, one at start - 4 does not. A poke running past the end of memory also counts as
    // a hit.
    const uint32_t start = uint32_t(block_base(kProgramBlock)) * 16;
    const uint32_t end = uint32_t(block_base(kVariablesBlock)) * 16;
    if (linear + n > platform::kMemorySize || (linear < end && linear + n > start))
        program::text_changed();
}

int let_general(uint16_t position);
int let_target(const Location& at, const uint8_t* p);

// An integer or real scalar and "=", the commonest statement of all.
int let_scalar(uint16_t position) {
    const uint8_t* p = g_text + position;
    if (p[3] != kCodeEquals) return let_general(position);
    // The reference is the offset of the record's length byte, which holds the name length plus
    // one and so leads straight to the type byte. For AB% at reference 101 that byte is 4, and the
    // type is at 105.
    const uint16_t type_offset = uint16_t(get16(p + 1) + vars()[get16(p + 1)]);
    const uint8_t kind = vars()[type_offset] & kKindMask;
    // Nothing has been evaluated yet, so the general path can start again from the same position
    // without repeating side effects.
    if (kind != kKindInteger && kind != kKindReal) return let_general(position);
    const ValueType wanted = kind == kKindReal ? kTypeReal : kTypeInteger;
    p += 4;
    // A zero result means no compiled form supplied the value, and the interpreter evaluates the
    // expression instead.
    ValueType t = run_compiled(p, wanted);
    if (!t) {
        t = evaluate_interpreted(p, wanted);
        if (t == kTypeNone) raise_error(kErrTypeMismatch);
    }
    uint8_t* type = vars() + type_offset;  // after the evaluation: blocks may have moved
    if (wanted == kTypeReal) {
        write_real(type + 1, result_as_real(t));
    } else {
        platform::put32(type + 1, uint32_t(result_as_integer(t)));
    }
    *type |= kTypeAssigned;
    return int(p - g_text);
}

// An element of a numeric array.
int let_element(uint16_t position) {
    const uint8_t* p = g_text + position;
    // The target is fixed before the right-hand side is evaluated. A Location names a block and an
    // offset, not a pointer, so it stays usable if that evaluation moves blocks.
    const Location at = resolve_reference(p);
    // String elements and the ? and ! forms continue with p already past the reference, so the
    // subscripts are not evaluated twice.
    if (*p != kCodeEquals || at.is_string()) return let_target(at, p);
    ++p;
    assign_number(at, p);
    return int(p - g_text);
}

// LET, and every statement that starts with a variable.
int statement_let(uint16_t position) {
    switch (g_text[position]) {
        case 0x10:
        case 0x11: return let_scalar(position);
        case 0x20:
        case 0x21: return let_element(position);
        default: return let_general(position);
    }
}

[[gnu::noinline]] int let_general(uint16_t position) {
    const uint8_t* p = g_text + position;
    // An empty statement does nothing; the position is returned unchanged, still at the line end
    // or colon.
    if (*p == 0x0D || *p == kCodeColon) return position;
    if (*p == kCodeQuery || *p == kCodePling || *p == kCodeDollar) return g_indirect_handler(position);
    if (!(*p & 0x30)) raise_error(kErrInterpreter, '3');
    const Location at = resolve_reference(p);
    return let_target(at, p);
}

// The statement after its target, which is at `at`, with p after the
// target's reference.
[[gnu::noinline]] int let_target(const Location& at, const uint8_t* p) {
    if (at.is_string()) {
        if (*p != kCodeEquals) raise_error(kErrInterpreter, 'B');
        ++p;
        if (!evaluate_string(p)) raise_error(kErrTypeMismatch);
        const StringValue& s = current_string();
        assign_string(at, s.chars, s.length);
    } else if (*p == kCodeEquals) {
        ++p;
        assign_number(at, p);
    } else if (*p == kCodeQuery || *p == kCodePling) {
        // V?e = x, V!e = x: the address is V + e, added as + adds.
        uint8_t op = *p++;
        // V is read before e is evaluated, so a change to V made while evaluating e does not
        // affect the address.
        bool real = (*at.type() & kKindMask) == kKindReal;
        Real vr = real ? read_real(at.value()) : Real{};
        int32_t vi = real ? 0 : int32_t(platform::get32(at.value()));
        ValueType et = evaluate_operand(p, real ? kTypeReal : kTypeInteger);
        uint32_t address;
        // Two integers are added exactly, and a sum outside 32 bits, such as 2147483647 + 1,
        // raises kErrTooBig. If either side is real, the sum is formed as a real and then
        // converted.
        if (!real && et == kTypeInteger) {
            int32_t sum;
            if (__builtin_add_overflow(vi, g_acc.integer, &sum)) raise_error(kErrTooBig);
            address = uint32_t(sum);
        } else {
            address = uint32_t(real_to_integer(real_plus(real ? vr : integer_to_real(vi),
                                                         result_as_real(et))));
        }
        if (*p != kCodeEquals) raise_error(kErrInterpreter, '4');
        ++p;
        int32_t x = evaluate_int32(p);
        // The address is mapped only after x has been evaluated, just before the write.
        platform::Linear l{workspace_linear(address)};
        note_poke(l.value, op == kCodeQuery ? 1 : 4);
        if (op == kCodeQuery)
            platform::wr8(l, uint8_t(x));
        else
            platform::wr32(l, uint32_t(x));
    } else {
        raise_error(kErrInterpreter, '4');
    }
    return int(p - g_text);
}

// ?e = x, !e = x, $e = s at a statement start.
int statement_indirect(uint16_t position) {
    const uint8_t* p = g_text + position;
    uint8_t op = *p++;
    // Only an operand is read for the address, and "=" must follow it directly; anything else is a
    // syntax error.
    uint32_t address = uint32_t(result_as_integer(evaluate_operand(p, kTypeInteger)));
    if (*p != kCodeEquals) raise_error(kErrSyntax);
    ++p;
    platform::Linear l{workspace_linear(address)};
    if (op == kCodeDollar) {
        if (!evaluate_string(p)) raise_error(kErrTypeMismatch);
        const StringValue& s = current_string();
        // The text is followed by a 13 and a 0, hence the two extra bytes: $e = "HI" writes four
        // bytes in all.
        note_poke(l.value, s.length + 2u);
        for (int i = 0; i < s.length; ++i)
            platform::wr8(platform::Linear{l.value + uint32_t(i)}, s.chars[i]);
        platform::wr8(platform::Linear{l.value + s.length}, 13);
        platform::wr8(platform::Linear{l.value + s.length + 1u}, 0);
    } else {
        int32_t x = evaluate_int32(p);
        note_poke(l.value, op == kCodeQuery ? 1 : 4);
        if (op == kCodeQuery)
            platform::wr8(l, uint8_t(x));
        else
            platform::wr32(l, uint32_t(x));
    }
    return int(p - g_text);
}

// Allocates the array's block, or two adjoining blocks for strings: the first holds the cells, the
// second the characters. The assigned flag is set last, so an error in a bound leaves the array
// undimensioned and DIM can be tried again.
void dim_array(const uint8_t*& p) {
    const uint16_t ref = get16(p + 1);
    const uint16_t type_offset = uint16_t(ref + vars()[ref]);
    const uint8_t type = vars()[type_offset];
    const bool string_array = (type & kKindMask) == kKindString;
    // The flag on an array means it already has its block; it can be dimensioned again only after
    // clear_variables has removed the flag.
    if (type & kTypeAssigned) raise_error(kErrBadDim);
    // A used size of 0 marks a free block. Blocks are handed out upwards and released together by
    // clear_variables, so a string array can take the one after the first free block as well.
    int d = kFirstArrayBlock;
    while (d <= kLastArrayBlock && g_blocks.block[d].used != 0) ++d;
    if (d > kLastArrayBlock || (string_array && d + 1 > kLastArrayBlock))
        raise_error(kErrTooManyArrays);
    vars()[type_offset + 1] = uint8_t(d);
    const int n = p[3];
    p += 4;
    uint16_t bounds[255];
    uint32_t count = 1;
    for (int k = 0; k < n; ++k) {
        bounds[k] = uint16_t(evaluate_int32(p));
        ++p;  // the "," or ")" after the bound
        // Subscripts run from 0 to the bound inclusive, so DIM A(2,3) has 3 * 4 = 12 elements.
        count *= uint32_t(bounds[k]) + 1;
        if (count > 0xFFFF) count = 0x10000;  // already too big for a block
    }
    const uint32_t data = count * uint32_t(element_size(type));
    // The block holds the subscript count, a zero byte, two bytes per bound, the elements and a
    // final zero byte. For the real array A(2,3) that is 96 + 3 + 4 = 103 bytes, and 7 paragraphs
    // are requested.
    const uint32_t used = data + 3 + 2 * uint32_t(n);
    // A block holds at most 65535 bytes; a larger array is refused rather
    // than addressed outside its block.
    if (used > 0xFFFF) raise_error(kErrNoSpace);
    grow_block(d, uint16_t(used / 16 + 1));
    if (string_array) {
        grow_block(d + 1, 16);
        uint8_t* h = block_ptr(d + 1);
        h[0] = h[1] = h[2] = 0;
        // Starting at 3 keeps offset 0 from ever being a chunk.
        g_blocks.block[d + 1].used = 3;
    }
    // Fetched after both growths, since the second may have moved this block.
    uint8_t* a = block_ptr(d);
    a[0] = uint8_t(n);
    a[1] = 0;
    for (int k = 0; k < n; ++k) put16(a + 2 + 2 * k, bounds[k]);
    // Zeroed string cells have capacity 0, so the first non-empty assignment to an element
    // allocates its chunk.
    std::memset(a + 2 + 2 * n, 0, data + 1);
    g_blocks.block[d].used = uint16_t(used);
    uint8_t* t = vars() + type_offset;
    *t |= kTypeAssigned;
    // The record also keeps the byte distance between successive first subscripts: 96 / 3 = 32 for
    // the real array A(2,3), a row of four reals.
    put16(t + 2, uint16_t(n ? data / (uint32_t(bounds[0]) + 1) : data));
}

// Reserves bytes by lowering the memory limit, so the block lies above the control stack and stays
// put when other blocks move.
void dim_byte_block(const uint8_t*& p) {
    Location at = resolve_reference(p);
    uint32_t size = uint32_t(evaluate_int32(p));
    // Bytes 0 to size are reserved, rounded up to paragraphs: 15 takes one, 16 takes two. A size
    // of -1 wraps to 15 / 16 = 0, reserving nothing and yielding the current limit.
    uint32_t paragraphs = uint32_t(size + 16) / 16;
    const BlockDescriptor& s = g_blocks.block[kControlStackBlock];
    // The sum is 64-bit so that a huge size cannot wrap round and pass the check.
    if (uint64_t(s.base) + s.used / 16 + 1 + paragraphs >= g_blocks.memory_limit)
        raise_error(kErrNoSpace);
    g_blocks.memory_limit = uint16_t(g_blocks.memory_limit - paragraphs);
    // Addresses given to programs carry the paragraph in the high 16 bits and the offset in the
    // low 16, the form function_varptr also delivers.
    uint32_t address = uint32_t(g_blocks.memory_limit) << 16;
    platform::put32(at.value(), address);
    *at.type() |= kTypeAssigned;
    // A value starts right after the type byte, which puts it 7 bytes past the reference for a
    // five-character name. This keeps that variable in step with the lowered limit.
    platform::put32(vars() + kHimemRef + 7, address);
}

int statement_dim(uint16_t position) {
    const uint8_t* p = g_text + position;
    for (;;) {
        const uint8_t code = *p;
        if (code & kTypeArray)
            dim_array(p);
        else
            dim_byte_block(p);
        if (*p != kCodeComma) break;
        ++p;
    }
    return int(p - g_text);
}

int statement_clear(uint16_t position) {
    clear_variables();
    return position;
}

ValueType function_varptr(const uint8_t*& p, ValueType wanted) {
    Location at = resolve_reference(p);
    ++p;  // ")"
    // For a string this is the address of its 4-byte cell, not of its characters. It holds only
    // until the block moves.
    uint32_t address = uint32_t(block_base(at.block)) << 16 | at.offset;
    return deliver_integer(int32_t(address), wanted);
}

}  // namespace

// Finds a name, or adds it with a zero value. The name includes its suffix ($, % or an opening
// bracket) and must not be empty, since the last character picks the type. The returned offset is
// that of the record's length byte, which is what references in the text hold.
VariableRecord find_variable(const uint8_t* name, int length) {
    const uint8_t* v = vars();
    const uint32_t used = block_used(kVariablesBlock);
    uint32_t at = 0;
    // A poked list ends where the used size says, whatever its bytes hold.
    while (at + 1 < used && v[at] != 0) {
        if (v[at + 1] == length + 1 && std::memcmp(v + at + 2, name, size_t(length)) == 0)
            return VariableRecord{uint16_t(at + 1), v[at + 2 + length]};
        at += v[at];
    }
    if (at + 1 >= used) at = used ? used - 1 : 0;  // the end marker's place
    // The two paragraphs of slack cover what follows the name: the type byte, up to 8 bytes of
    // value and the new end marker.
    if (uint32_t(at + 1 + length + 1) / 16 + 2 + block_base(kVariablesBlock) >=
        block_base(kFirstArrayBlock))
        grow_block(kVariablesBlock, 16);
    uint8_t last = name[length - 1];
    uint8_t type, size;
    if (last == '$') {
        type = 0x1C, size = 4;
    } else if (last == '%') {
        type = 0x14, size = 4;
    } else if (last == '(') {
        uint8_t before = length >= 2 ? name[length - 2] : 0;
        type = before == '$' ? 0x2C : before == '%' ? 0x24 : 0x27;
        // An array record holds no elements, just the block number and the 16-bit row distance
        // that dim_array fills in.
        size = 3;
    } else {
        type = 0x17, size = 8;
    }
    uint8_t* r = block_ptr(kVariablesBlock, at);
    r[1] = uint8_t(length + 1);
    std::memcpy(r + 2, name, size_t(length));
    r[2 + length] = type;
    // The extra zero byte is the new end marker of the list.
    std::memset(r + 3 + length, 0, size_t(size) + 1);
    // The first byte is the distance to the next record. AB% takes 3 + 3 + 4 = 10, so the end
    // marker is at r[10] and the used size becomes at + 11.
    r[0] = uint8_t(3 + length + size);
    g_blocks.block[kVariablesBlock].used = uint16_t(at + r[0] + 1);
    return VariableRecord{uint16_t(at + 1), type};
}

namespace detail {
// A short cut for numeric arrays with two simple subscripts. It returns false for whatever it
// cannot handle, bad subscripts included, and moves p only on success, so the general path can
// start over and raise the proper error.
bool simple_element_2(const uint8_t*& p, const uint8_t* vars, uint16_t type_offset, uint8_t type, Location& at) {
    const int d = vars[type_offset + 1];
    if ((type & kKindMask) == kKindString || d < kFirstArrayBlock || d > kLastArrayBlock) return false;
    const uint8_t* array = block_ptr(d);
    const uint8_t* q = p + 4;
    uint16_t s, s2;
    if (array[0] != 2 || !simple_subscript(q, s) || s > get16(array + 2) || *q != 0x3C) return false;
    ++q;
    // The index as the general path forms it, row by row.
    const uint16_t bound = get16(array + 4);
    if (!simple_subscript(q, s2) || *q != 0x39 || s2 > bound) return false;
    p = q + 1;
    const uint16_t index = uint16_t(s * (bound + 1) + s2);
    // The elements start after a header of 2 + 2 * 2 = 6 bytes. In a real array dimensioned (2,3),
    // element (1,2) has index 1 * 4 + 2 = 6 and offset 6 + 6 * 8 = 54.
    at = Location{uint8_t(d), uint8_t(d + 1), uint16_t(6 + index * element_size(type)), type_offset};
    return true;
}
}  // namespace detail

Location resolve_reference_general(const uint8_t*& p) {
    const uint16_t ref = get16(p + 1);
    const uint16_t type_offset = uint16_t(ref + vars()[ref]);
    const uint8_t type = vars()[type_offset];
    if (type & kTypeScalar) {
        p += 3;
        return Location{kVariablesBlock, kStringHeapBlock, uint16_t(type_offset + 1), type_offset};
    }
    // An array not yet dimensioned has 0 here, as find_variable and clear_variables leave it, and
    // is refused below.
    const int d = vars()[type_offset + 1];
    // A record from a damaged file may name no array block at all.
    if (d < kFirstArrayBlock || d > kLastArrayBlock ||
        ((type & kKindMask) == kKindString && d == kLastArrayBlock))
        raise_error(kErrArray);
    const int n = block_ptr(d)[0];
    if (p[3] != n) raise_error(kErrNoOfSubscripts);
    p += 4;
    uint16_t index = 0;
    for (int k = 0; k < n; ++k) {
        uint16_t s;
        if (!detail::simple_subscript(p, s)) s = uint16_t(evaluate_int32(p));
        ++p;  // the "," or ")" after the subscript
        // The bounds are read after the subscript: its evaluation may move blocks.
        const uint16_t bound = get16(block_ptr(d, uint16_t(2 + 2 * k)));
        // The comparison is unsigned, so a subscript of -1 becomes 65535 and fails against any
        // smaller bound.
        if (s > bound) raise_error(kErrBadSubscript);
        index = uint16_t(index * (bound + 1) + s);
    }
    const uint16_t offset = uint16_t(2 + 2 * n + index * element_size(type));
    return Location{uint8_t(d), uint8_t(d + 1), offset, type_offset};
}

void assign_number(const Location& at, const uint8_t*& p) {
    const bool real = (*at.type() & kKindMask) == kKindReal;
    // The evaluation may move blocks, so at.value() is called only afterwards.
    ValueType t = evaluate(p, real ? kTypeReal : kTypeInteger);
    if (t == kTypeNone) raise_error(kErrTypeMismatch);
    if (real)
        write_real(at.value(), result_as_real(t));
    else
        platform::put32(at.value(), uint32_t(result_as_integer(t)));
    // On an array the flag means dimensioned and belongs to DIM, so storing an element leaves it
    // alone.
    if (at.is_scalar()) *at.type() |= kTypeAssigned;
}

// Capacity 0 means the cell owns no chunk. Zeroing it after the release keeps the same chunk from
// entering the free list twice.
void release_string_chunk(uint8_t* cell) {
    if (cell[0] == 0) return;
    give_free_chunk(kStringHeapBlock, get16(cell + 2), cell[0]);
    cell[0] = 0;
}

// Reuses the cell's chunk while the text fits its capacity, and otherwise gets a larger one. The
// length must be 0 to 255, and chars must not point into a block, since growing a store may move
// it before the copy.
void assign_string(const Location& at, const uint8_t* chars, int length) {
    uint8_t* cell = at.value();
    if (length > cell[0]) {
        uint8_t capacity;
        uint16_t chunk;
        if (at.is_scalar()) {
            // The old chunk goes to the free list once the new one is
            // certain, so a failing growth leaves the variable as it was.
            chunk = take_free_chunk(kStringHeapBlock, length);
            if (chunk)
                capacity = block_ptr(kStringHeapBlock)[chunk + 2];
            else
                chunk = new_chunk(kStringHeapBlock, length, capacity);
            cell = at.value();
            release_string_chunk(cell);
        } else {
            // An element's outgrown chunk is not recycled; its space stays taken until
            // clear_variables empties the array's store.
            chunk = new_chunk(at.string_store, length, capacity);
            cell = at.value();
        }
        cell[0] = capacity;
        put16(cell + 2, chunk);
    }
    cell[1] = uint8_t(length);
    if (at.is_scalar()) *at.type() |= kTypeAssigned;
    // An empty string may have no chunk at all, so nothing is copied.
    if (length) std::memcpy(block_ptr(at.string_store, get16(cell + 2)), chars, size_t(length));
}

// Forgets values and arrays but keeps the records, so references already held in the program text
// stay valid.
void clear_variables() {
    uint8_t* v = vars();
    // The walk stops at the used size: a program may have poked the list.
    const uint32_t used = block_used(kVariablesBlock);
    // Records before kFirstFreeRecord are skipped and keep their values.
    for (uint32_t at = kFirstFreeRecord; at + 1 < used && v[at] != 0; at += v[at]) {
        uint8_t* type = v + at + 1 + v[at + 1];
        *type &= uint8_t(~kTypeAssigned);
        // This byte is a string's capacity or an array's block number, so clearing it drops links
        // to storage that is about to be emptied.
        type[1] = 0;
    }
    for (int d = kFirstArrayBlock + 1; d <= kLastArrayBlock; ++d) g_blocks.block[d] = {0, 0};
    g_blocks.block[kFirstArrayBlock].used = 0;
    uint16_t next = block_base(kFirstArrayBlock);
    if (block_base(kKeyStringBlock) != next) {
        // The blocks above the arrays slide down into the freed space, lowest first, so none is
        // overwritten before it has moved. Their contents, the control stack's included, are kept.
        for (int d = kKeyStringBlock; d <= kControlStackBlock; ++d) {
            BlockDescriptor& b = g_blocks.block[d];
            std::memmove(platform::block_ptr(next), platform::block_ptr(b.base), b.used);
            b.base = next;
            // One paragraph more than the whole ones in use: 40 bytes take 3, and 32 also take 3.
            next = uint16_t(next + b.used / 16 + 1);
        }
    }
    for (int d = kStringHeapBlock; d <= kReservedBlock; ++d) {
        uint8_t* h = block_ptr(d);
        h[0] = h[1] = h[2] = 0;
        g_blocks.block[d].used = 3;
    }
}

void install_variable_statements() {
    namespace tok = program::tokens;
    install_statement(tok::kLet, statement_let);
    install_statement(tok::kDim, statement_dim);
    install_statement(tok::kClear, statement_clear);
    g_let_handler = statement_let;
    // The general handler fills the whole table first; the four numeric codes then get their
    // faster handlers, matching the switch in statement_let.
    for (auto& handler : core::g_variable_let) handler = let_general;
    core::g_variable_let[0x10 - core::kFirstVariableCode] = let_scalar;
    core::g_variable_let[0x11 - core::kFirstVariableCode] = let_scalar;
    core::g_variable_let[0x20 - core::kFirstVariableCode] = let_element;
    core::g_variable_let[0x21 - core::kFirstVariableCode] = let_element;
    g_indirect_handler = statement_indirect;
    install_numeric_function(tok::kVarptr, function_varptr);
}

}  // namespace values
