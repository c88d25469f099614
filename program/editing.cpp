// NEW, AUTO with its syntax-error re-offer, DELETE, and RENUMBER with its
// numbering rule, references pass and lines pass.
#include "program/editing.hpp"

#include <cstdio>
#include <cstring>

#include "core/errors.hpp"
#include "core/execution.hpp"
#include "core/immediate.hpp"
#include "core/line_editor.hpp"
#include "core/workspace.hpp"
#include "platform/memory.hpp"
#include "program/program_store.hpp"
#include "program/tokenizer.hpp"
#include "program/tokens.hpp"
#include "screen/vdu.hpp"
#include "values/evaluator.hpp"

namespace program {
namespace {

namespace tok = tokens;
using core::g_text;
using core::raise_error;
using platform::get16;
using platform::put16;

constexpr uint8_t kCodeComma = 0x3C;
constexpr uint8_t kCodeColon = 0x4A;
constexpr uint8_t kCodeLineNumber = 0x03;
constexpr uint32_t kFirstEndNumber = 65280;
constexpr int kAutoLineMax = 233;
constexpr int kAutoPromptWidth = 6;  // five digit positions and a blank

bool at_statement_end(uint16_t p) { return g_text[p] == kCodeColon || g_text[p] == kCarriageReturn; }

// An argument of AUTO, DELETE or RENUMBER: the low 16 bits.
uint16_t argument(uint16_t& p) { return uint16_t(values::evaluate_integer(p)); }

// Optional arguments separated by commas, each default taken only where the
// statement ends: AUTO [s [, i]], RENUMBER [n [, i [, o]]].
void optional_arguments(uint16_t& p, uint16_t* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (at_statement_end(p)) return;
        if (i > 0) {
            if (g_text[p] != kCodeComma) return;
            ++p;
        }
        values[i] = argument(p);
    }
}

// The length of the stored line at `pos`, or 0 at the end marker. A line
// whose length does not lead to a line end is damaged: false.
bool sound_line(const uint8_t* prog, uint32_t used, uint32_t pos, uint32_t& length) {
    if (pos + 3 > used) return false;
    if (is_end_marker(get16(prog + pos + 1))) {
        length = 0;
        return true;
    }
    length = prog[pos + 3];
    return length >= 4 && pos + length <= used && prog[pos + length] == kCarriageReturn;
}

// ---- NEW

int statement_new(uint16_t) { core::cold_start(); }

// ---- AUTO

void print_auto_prompt(uint16_t number) {
    char prompt[8];
    int n = std::snprintf(prompt, sizeof prompt, "%5u ", unsigned(number));
    screen::print_text(prompt, n);
}

// Tokenises and stores the typed line as line `number`. On a syntax error
// the characters typed up to where tokenising stopped (without leading
// blanks) are put back in the input buffer; returns their count, or -1 when
// the line was stored.
int store_typed_line(uint16_t number, int count) {
    // The text tokenised is the line as the prompt shows it: the number in
    // its field, a blank, then the typed characters.
    uint8_t text[kAutoPromptWidth + kAutoLineMax + 1];
    std::snprintf(reinterpret_cast<char*>(text), sizeof text, "%5u ", unsigned(number));
    uint8_t* typed = core::input_buffer() + 1;
    std::memcpy(text + kAutoPromptWidth, typed, size_t(count));
    text[kAutoPromptWidth + count] = kCarriageReturn;

    screen::cancel_pending();
    try {
        tokenize_line(text);
    } catch (const core::BasicError& e) {
        if (e.number != core::kErrSyntax) throw;
        // The report text is now "Syntax error ".
        screen::print_text(core::error_message(core::kErrSyntax));
        screen::newline();
        int first = 0;
        while (first < count && typed[first] == ' ') ++first;
        int stop = g_tokenizer_stop - kAutoPromptWidth;
        if (stop > count) stop = count;
        int kept = stop > first ? stop - first : 0;
        std::memmove(typed, typed + first, size_t(kept));
        return kept;
    }
    if (g_tokenized_length >= 256) raise_error(core::kErrLineTooLong);
    store_line(core::line_buffer());
    return -1;
}

// AUTO [s [, i]]: runs until an error ends it.
int statement_auto(uint16_t p) {
    uint16_t arguments[2] = {10, 10};
    optional_arguments(p, arguments, 2);
    uint32_t number = arguments[0];
    const uint32_t step = arguments[1];
    if (number > kMaxLineNumber) raise_error(core::kErrTooBig);
    int kept = 0;
    for (;;) {
        print_auto_prompt(uint16_t(number));
        const uint8_t* typed = core::input_buffer() + 1;
        for (int i = 0; i < kept; ++i) screen::vdu_write(typed[i]);
        if (kept > 0 && core::drop_offered_text()) {
            kept = 0;  // piped or pasted: the next line gets the number afresh
            print_auto_prompt(uint16_t(number));
        }
        int count = core::read_line(kAutoLineMax, kept);
        kept = 0;
        if (count > 0) {
            int again = store_typed_line(uint16_t(number), count);
            if (again >= 0) {
                kept = again;
                continue;  // the same number again
            }
        }
        number += step;
        if (number >= kFirstEndNumber) raise_error(core::kErrTooBig);
    }
}

// ---- DELETE

// DELETE a [, b]: removes the lines numbered a to b.
int statement_delete(uint16_t p) {
    text_changed();
    const uint16_t a = argument(p);
    if (core::is_running() && a <= core::current_line_number()) raise_error(core::kErrDeleteRange);
    uint16_t b = a;
    if (g_text[p] == kCodeComma) {
        ++p;
        b = argument(p);
    }
    uint8_t* prog = core::block_ptr(core::kProgramBlock);
    uint32_t used = core::block_used(core::kProgramBlock);
    uint32_t pos = 0, length;
    while (sound_line(prog, used, pos, length) && length != 0) {
        const uint16_t number = get16(prog + pos + 1);
        if (number > b) break;
        if (number < a) {
            pos += length;
            continue;
        }
        // Move the rest of the program, end marker included, over the line.
        std::memmove(prog + pos + 1, prog + pos + length + 1, used - (pos + length));
        used -= length;
        core::g_blocks.block[core::kProgramBlock].used = uint16_t(used);
    }
    return p;
}

// ---- RENUMBER

// The numbering rule: lines below `from` keep their numbers, the first line
// at or above it gets `first`, every later one the previous number plus
// `step`. Raises error 47 when a number would reach 65280 or the first new
// number would not lie above every kept one.
class Numbering {
public:
    Numbering(uint16_t first, uint16_t step, uint16_t from) : first_(first), step_(step), from_(from) {}

    uint16_t next(uint16_t old) {
        if (old < from_) {
            running_ = old;
            if (!kept_ || old > highest_kept_) highest_kept_ = old;
            kept_ = true;
            return old;
        }
        uint32_t n;
        if (first_pending_) {
            first_pending_ = false;
            if (kept_ && highest_kept_ >= first_) raise_error(core::kErrImpossibleRenumber);
            n = first_;
        } else {
            n = running_ + step_;
        }
        if (n >= kFirstEndNumber) raise_error(core::kErrImpossibleRenumber);
        running_ = n;
        return uint16_t(n);
    }

private:
    uint32_t first_, step_, from_;
    uint32_t running_ = 0;
    bool first_pending_ = true;
    bool kept_ = false;
    uint32_t highest_kept_ = 0;
};

struct RenumberArguments {
    uint16_t first, step, from;
    Numbering rule() const { return Numbering(first, step, from); }
};

// Walks every line with a fresh numbering rule, calling f(pos, old, new)
// until it returns false; a damaged line raises error 8 with `subcode`.
template <typename F>
void walk_numbering(const RenumberArguments& args, char subcode, F f) {
    const uint8_t* prog = core::block_ptr(core::kProgramBlock);
    const uint32_t used = core::block_used(core::kProgramBlock);
    Numbering rule = args.rule();
    uint32_t pos = 0, length;
    for (;;) {
        if (!sound_line(prog, used, pos, length)) raise_error(core::kErrInterpreter, subcode);
        if (length == 0) return;
        const uint16_t old = get16(prog + pos + 1);
        if (!f(pos, old, rule.next(old))) return;
        pos += length;
    }
}

// Bytes taken by the code at p while scanning for references; 0 for a code
// after which the rest of the line is text.
uint32_t scanned_length(const uint8_t* p) {
    const uint8_t c = p[0];
    switch (c) {
        case 0x01: return 2;
        case 0x02:
        case 0x03: return 3;
        case 0x04: return 5;
        case 0x07: return 9;
        case 0x0A:
        case 0x0C: return 2u + p[1];
        case tok::kStar:
        case tok::kRem:
        case tok::kData: return 0;
        default: break;
    }
    if (c >= 0x0E && c <= 0x30) return (c & 0x20) ? 4 : 3;
    return 1;
}

// Rewrites the reference at `at` (the code 3) in the line numbered `holder`.
void renumber_reference(const RenumberArguments& args, uint32_t at, uint16_t holder) {
    const uint16_t target = get16(core::block_ptr(core::kProgramBlock) + at + 1);
    bool found = false;
    walk_numbering(args, '!', [&](uint32_t, uint16_t old, uint16_t renumbered) {
        if (old == target) {
            put16(core::block_ptr(core::kProgramBlock) + at + 1, renumbered);
            found = true;
        }
        return old < target;
    });
    if (found) return;
    screen::newline();
    screen::print_text("Failed at ");
    char text[8];
    screen::print_text(text, std::snprintf(text, sizeof text, "%u", unsigned(holder)));
}

// RENUMBER [n [, i [, o]]]: ends with error 0.
int statement_renumber(uint16_t p) {
    text_changed();
    uint16_t arguments[3] = {10, 10, 1};
    optional_arguments(p, arguments, 3);
    const RenumberArguments args{arguments[0], arguments[1], arguments[2]};

    // The rule is applied to the whole program first, so that error 47 (and a
    // damaged program) is found before anything is changed.
    walk_numbering(args, '!', [](uint32_t, uint16_t, uint16_t) { return true; });

    // References pass: the lines are scanned code by code within their
    // stored length; a code cut off by the line's end ends the scan.
    walk_numbering(args, '!', [&](uint32_t pos, uint16_t old, uint16_t) {
        const uint8_t* prog = core::block_ptr(core::kProgramBlock);
        const uint32_t end = pos + prog[pos + 3];
        uint32_t at = pos + 4;
        while (at < end && prog[at] != kCarriageReturn) {
            const uint32_t length = scanned_length(prog + at);
            if (length == 0 || at + length > end) break;
            if (prog[at] == kCodeLineNumber) renumber_reference(args, at, old);
            at += length;
        }
        return true;
    });

    // Lines pass.
    walk_numbering(args, '#', [](uint32_t pos, uint16_t, uint16_t renumbered) {
        put16(core::block_ptr(core::kProgramBlock) + pos + 1, renumbered);
        return true;
    });
    raise_error(core::kErrSilent);
}

}  // namespace

void install_editing_statements() {
    core::install_statement(tok::kNew, statement_new);
    core::install_statement(tok::kAuto, statement_auto);
    core::install_statement(tok::kDelete, statement_delete);
    core::install_statement(tok::kRenumber, statement_renumber);
}

}  // namespace program
