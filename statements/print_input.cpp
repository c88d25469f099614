// PRINT, INPUT, TAB(, SPC and the keyboard and cursor functions GET, GET$,
// INKEY(, INKEY$(, POS and VPOS.
#include "statements/print_input.hpp"

#include <chrono>
#include <cstring>

#include "core/errors.hpp"
#include "core/execution.hpp"
#include "core/keyboard_input.hpp"
#include "core/line_editor.hpp"
#include "core/workspace.hpp"
#include "files/channels.hpp"
#include "platform/host_link.hpp"
#include "program/tokens.hpp"
#include "screen/vdu.hpp"
#include "statements/typed_items.hpp"
#include "values/evaluator.hpp"
#include "values/number_format.hpp"
#include "values/number_scan.hpp"
#include "values/variables.hpp"

namespace statements {
namespace {

namespace tok = program::tokens;
using values::ValueType;

// These are codes of the tokenised text, not ASCII: a comma is 0x3C here, which would be "<" in
// ASCII.
enum Code : uint8_t {
    kStringLiteral = 0x0C,
    kSpace = 0x30,
    kDollar = 0x34,
    kQuote = 0x37,
    kOpen = 0x38,
    kClose = 0x39,
    kComma = 0x3C,
    kColon = 0x4A,
    kSemicolon = 0x4B,
    kLessEqual = 0x47,
    kNotEqual = 0x48,
    kGreaterEqual = 0x49,
    kLess = 0x4C,
    kEqual = 0x4D,
    kGreater = 0x4E,
    kBraceOpen = 0x6B,
    kBraceClose = 0x6D,
    kTilde = 0x6E,
};

uint8_t g_escape_repeat = 0;  // consecutive Escapes returned by the key functions

// ELSE ends a statement too. Callers leave p on the ending byte, so the statement loop finds it
// there.
bool statement_end(uint8_t c) { return c == 0x0D || c == kColon || c == tok::kElse; }
bool comparison(uint8_t c) {
    return c == kLess || c == kEqual || c == kGreater || c == kLessEqual || c == kNotEqual ||
           c == kGreaterEqual;
}

// Positions count from the window's edges, so POS gives the same column number that TAB( takes.
int window_column() { return screen::cursor_column() - screen::g_vdu.window_left; }
int window_row() { return screen::cursor_row() - screen::g_vdu.window_top; }

// A zero or negative n prints nothing.
void spaces(int n) {
    for (int i = 0; i < n; ++i) screen::print_char(' ');
}

// TAB( x ) and TAB( x , y ) after the token.
void tab(const uint8_t*& p) {
    const screen::VduState& v = screen::g_vdu;
    // Read before x is evaluated: an FN in the argument may print, and the spaces are still
    // counted from the column where TAB( began.
    int col = window_column();
    // Only the low byte counts, so 300 gives 44 and -1 gives 255.
    int x = uint8_t(values::evaluate_int32(p));
    if (*p == kComma) {
        ++p;
        int y = uint8_t(values::evaluate_int32(p));
        ++p;  // ")"
        // A place outside the window is ignored without an error. p is already past the ")", so
        // the statement goes on normally.
        if (y + v.window_top > v.window_bottom || x + v.window_left > v.window_right) return;
        screen::move_cursor_in_window(uint8_t(x), uint8_t(y));
        return;
    }
    ++p;  // ")"
    if (x + v.window_left > v.window_right) return;
    // Moving left goes on to the next row instead of back. In a window 40 wide, from column 30 to
    // x = 10 takes 10 - 30 + 40 = 20 spaces: 10 fill the row and 10 lead to column 10 below.
    if (x > col)
        spaces(x - col);
    else if (x < col)
        spaces(x - col + (v.window_right - v.window_left + 1));
}

void print_string_value() {
    const values::StringValue& s = values::current_string();
    screen::print_text(reinterpret_cast<const char*>(s.chars), s.length);
}

// The value is taken from the accumulator, in the member that t names, so nothing may be evaluated
// between the item and this call.
void print_number(ValueType t) {
    char text[values::kNumberTextSize];
    uint32_t at = core::at_percent();
    bool unpadded = values::g_number_flags.unpadded;
    int n = t == values::kTypeReal
                ? values::print_real_text(values::g_acc.real, at, unpadded, text)
                : values::print_integer_text(values::g_acc.integer, at, unpadded,
                                             values::g_number_flags.hexadecimal, text);
    // "~" holds for one number only. The unpadded flag is left alone and lasts until the statement
    // ends.
    values::g_number_flags.hexadecimal = false;
    screen::print_text(text, n);
}

// The integer type is only a preference: a real result comes back as kTypeReal and is printed as
// one.
void numeric_item(const uint8_t*& p) {
    ValueType t = values::evaluate(p, values::kTypeInteger);
    if (t == values::kTypeNone) core::raise_error(core::kErrSyntax);
    print_number(t);
}

// Decides from the code bytes alone, without evaluating or moving p. For FN the byte after it
// tells a string function from a numeric one.
bool is_string_start(const uint8_t* p) {
    uint8_t c = *p;
    return c == kStringLiteral || c == 0x1C || c == 0x2C || c == kDollar ||
           (c >= tok::kChrS && c <= tok::kCgetS) || (c == tok::kFn && p[1] == 0x1C);
}

// A string item, or a string comparison whose result is printed.
void string_item(const uint8_t*& p) {
    // Whether the item is a comparison shows only after its left side has been read. In that case
    // p goes back here and the whole expression is evaluated again as a number.
    const uint8_t* start = p;
    values::evaluate_string(p);
    if (comparison(*p)) {
        p = start;
        numeric_item(p);
        return;
    }
    print_string_value();
}

// PRINT items up to the end of the statement (or "}" inside INPUT's prompt).
// Returns true when the statement ended without its newline.
bool print_items(const uint8_t*& p) {
    for (;;) {
        uint8_t c = *p;
        // Reached only when no separator came last, since ";" and "," test for the end themselves.
        // A quote does not, so PRINT ' gives two newlines.
        if (statement_end(c)) {
            screen::newline();
            return false;
        }
        switch (c) {
            case tok::kTab: ++p; tab(p); continue;
            case kQuote: ++p; screen::newline(); continue;
            case kComma: {
                ++p;
                // The low byte of the format value is the field width. Zero means no fields: the
                // comma then prints one space, and the remainder below is never taken with zero.
                int width = uint8_t(core::at_percent());
                // Printed before the column is tested, so a comma leaves a field that is already
                // full. With width 10, column 9 goes to 10, but column 10 goes on to 20.
                screen::print_char(' ');
                if (width) {
                    while (window_column() % width != 0) {
                        screen::print_char(' ');
                        // Text at the graphics cursor in a mode without
                        // graphics leaves the cursor where it is, so the
                        // padding never ends: Escape must still stop it.
                        core::check_escape_if_pressed();
                    }
                }
                if (statement_end(*p)) return true;
                continue;
            }
            // The flag waits for the next number printed; a string item in between does not clear
            // it.
            case kTilde: ++p; values::g_number_flags.hexadecimal = true; continue;
            case kBraceClose: ++p; return true;
            case kSemicolon:
                ++p;
                values::g_number_flags.unpadded = true;
                if (statement_end(*p)) return true;
                continue;
            case kSpace: ++p; continue;
            default: break;
        }
        if (is_string_start(p))
            string_item(p);
        else
            numeric_item(p);
    }
}

int statement_print(uint16_t position) {
    if (core::g_text[position] == 0x33) return files::statement_print_channel(position);  // PRINT#
    const uint8_t* p = core::g_text + position;
    // A PRINT inside an FN called from an item clears this flag as well, which is why run_function
    // puts the caller's flags back after the body.
    values::g_number_flags.unpadded = false;
    print_items(p);
    return int(p - core::g_text);
}

int statement_tab(uint16_t position) {
    const uint8_t* p = core::g_text + position;
    tab(p);
    return int(p - core::g_text);
}

int statement_input(uint16_t position) {
    if (core::g_text[position] == 0x33) return files::statement_input_channel(position);  // INPUT#
    const uint8_t* p = core::g_text + position;
    bool line_mode = false, prompt_given = false;
    int maximum = 255;
    if (*p == tok::kLine) {
        line_mode = true;
        ++p;
    }
    if (*p == kOpen) {
        ++p;
        maximum = uint8_t(values::evaluate_int32(p));
        ++p;  // ")"
    }
    // Prompt parts may come in any order and number. The first other code ends them.
    for (;;) {
        if (*p == kStringLiteral) {
            // A literal is its code, a length byte and the characters, so "HI" takes 2 + 2 = 4
            // bytes.
            screen::print_text(reinterpret_cast<const char*>(p + 2), p[1]);
            p += 2 + p[1];
            prompt_given = true;
        } else if (*p == tok::kTab) {
            ++p;
            tab(p);
            prompt_given = true;
        } else if (*p == kSpace) {
            ++p;
        } else {
            break;
        }
    }
    if (*p == kBraceOpen) {
        ++p;
        values::g_number_flags.unpadded = false;
        print_items(p);
        prompt_given = true;
    }
    // A comma brings the question mark back: INPUT "Name" A shows Name, while INPUT "Name",A shows
    // Name?. A semicolon changes nothing.
    if (*p == kComma) {
        ++p;
        prompt_given = false;
    }
    if (!prompt_given) screen::print_char('?');
    if (*p == kSemicolon) ++p;

    // This refers to the input buffer and does not copy it, so it can be set up before the line is
    // read and serves again when the buffer is refilled.
    TypedItems typed{core::input_buffer()};
    core::read_line(maximum);
    for (;;) {
        values::Location at = values::resolve_reference(p);
        if (at.is_scalar()) *at.type() |= values::kTypeAssigned;
        if (at.is_string()) {
            uint8_t chars[256];
            int n;
            if (line_mode) {
                // LINE gives the whole text, commas included, to the first variable. The text
                // starts at index 1 and ends with 13; the rest of the statement is skipped.
                n = 0;
                while (typed.text[1 + n] != 13) chars[n] = typed.text[1 + n], ++n;
                values::assign_string(at, chars, n);
                while (!statement_end(*p)) ++p;
                break;
            }
            n = typed.string_item(chars);
            values::assign_string(at, chars, n);
        } else {
            bool real = (*at.type() & values::kKindMask) == values::kKindReal;
            store_number_read(at, typed.number(real ? values::kTypeReal : values::kTypeInteger));
        }
        if (*p != kComma) break;
        ++p;
        // More is asked for only when variables remain and the typed line has run out. The new
        // line is read from its start, and the limit in INPUT's brackets no longer applies to it.
        if (typed.used_up) {
            screen::print_text("??");
            core::read_line(255);
            typed.at = 0;
            typed.used_up = false;
        }
    }
    return int(p - core::g_text);
}

// The next key for GET and friends, with the Escape repeat rule.
uint8_t key_with_escape_repeat(uint8_t key, bool restart_after_error) {
    if (key != 27) {
        g_escape_repeat = 0;
        return key;
    }
    // Nine Escapes in a row are returned as plain 27s and the tenth raises the error; any other
    // key starts the count again.
    if (++g_escape_repeat >= 10) {
        // Set before raising, because raise_error does not return. After GET the count stays at 9,
        // so the next Escape raises again at once; after INKEY nine more are returned first.
        g_escape_repeat = restart_after_error ? 0 : 9;
        core::raise_error(core::kErrEscape);
    }
    return key;
}

uint8_t get_key() { return key_with_escape_repeat(core::wait_key(), false); }

// INKEY's wait: -1 when no key came within n centiseconds.
int inkey(int32_t n) {
    if (!core::typeahead_empty()) return key_with_escape_repeat(core::typeahead_get(), true);
    // Centiseconds become whole timer ticks of 54.925 ms, rounded down. INKEY(100) gives 200 / 11
    // = 18 ticks, about 989 ms, and INKEY(5) gives none. A negative n wraps: -1 gives 65534 / 11 =
    // 5957 ticks, over five minutes.
    uint32_t ticks = ((uint32_t(2 * n) & 0xFFFF) / 11) & 8191;
    using clock = std::chrono::steady_clock;
    // The steady clock keeps the wait right when the host's time of day is changed.
    auto deadline = clock::now() + std::chrono::microseconds(uint64_t(ticks) * 54925);
    for (;;) {
        core::poll_keyboard();
        if (!core::typeahead_empty()) return key_with_escape_repeat(core::typeahead_get(), true);
        // Even INKEY(0) lets the host look: a key already waiting in a pipe
        // is a key pressed.
        auto now = clock::now();
        int ms = 0;
        if (now < deadline) {
            ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
            // With less than a millisecond left the cast gives 0, and the loop would spin until
            // the deadline.
            if (ms < 1) ms = 1;
        }
        platform::host().wait_keys(ms);
        core::poll_keyboard();
        if (!core::typeahead_empty()) return key_with_escape_repeat(core::typeahead_get(), true);
        // Tested after the last poll, so a key that arrives as the time runs out is still
        // returned.
        if (clock::now() >= deadline) return -1;
    }
}

ValueType function_get(const uint8_t*&, ValueType wanted) {
    return values::deliver_integer(get_key(), wanted);
}

void function_get_string(const uint8_t*&, values::StringValue& out) {
    // GET$ waits, so it gives exactly one character; INKEY$( gives an empty string when the time
    // runs out.
    out.chars[0] = get_key();
    out.length = 1;
}

ValueType function_inkey(const uint8_t*& p, ValueType wanted) {
    int32_t n = values::evaluate_int32(p);
    ++p;  // ")"
    return values::deliver_integer(inkey(n), wanted);
}

void function_inkey_string(const uint8_t*& p, values::StringValue& out) {
    int32_t n = values::evaluate_int32(p);
    ++p;  // ")"
    int k = inkey(n);
    out.length = k < 0 ? 0 : 1;
    if (k >= 0) out.chars[0] = uint8_t(k);
}

ValueType function_pos(const uint8_t*&, ValueType wanted) {
    return values::deliver_integer(window_column(), wanted);
}

ValueType function_vpos(const uint8_t*&, ValueType wanted) {
    return values::deliver_integer(window_row(), wanted);
}

void function_spc(const uint8_t*& p, values::StringValue& out) {
    // The byte cast keeps n within what the length byte can hold: SPC 260 gives 4 spaces.
    int n = uint8_t(values::result_as_integer(values::evaluate_operand(p, values::kTypeInteger)));
    std::memset(out.chars, ' ', size_t(n));
    out.length = uint8_t(n);
}

}  // namespace

// Without this, Escapes counted before RUN would bring the error early in the new run.
void reset_print_input() { g_escape_repeat = 0; }

void install_print_input() {
    core::install_statement(tok::kPrint, statement_print);
    core::install_statement(tok::kInput, statement_input);
    // This entry serves TAB( at a statement start; PRINT and INPUT recognise the token themselves
    // and call tab directly.
    core::install_statement(tok::kTab, statement_tab);
    values::install_numeric_function(tok::kGet, function_get);
    values::install_string_function(tok::kGetS, function_get_string);
    values::install_numeric_function(tok::kInkey, function_inkey);
    values::install_string_function(tok::kInkeyS, function_inkey_string);
    values::install_numeric_function(tok::kPos, function_pos);
    values::install_numeric_function(tok::kVpos, function_vpos);
    values::install_string_function(tok::kSpc, function_spc);
}

}  // namespace statements
