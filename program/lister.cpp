// The detokenizer (list_line, print_token), LIST with its ranges and Escape,
// and LIST IF; owns the indentation counter and the last character printed.
#include "program/lister.hpp"

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/errors.hpp"
#include "core/execution.hpp"
#include "core/keyboard_input.hpp"
#include "core/workspace.hpp"
#include "platform/memory.hpp"
#include "program/keywords.hpp"
#include "program/program_store.hpp"
#include "program/text_scan.hpp"
#include "program/tokenizer.hpp"
#include "program/tokens.hpp"
#include "screen/vdu.hpp"
#include "values/number_format.hpp"
#include "values/real.hpp"

namespace program {

uint8_t g_indentation = 1;

namespace {

namespace tok = tokens;
using platform::get16;

// Codes of tokenised text that the lister treats specially.
constexpr uint8_t kByte = 0x01;
constexpr uint8_t kWord = 0x02;
constexpr uint8_t kLineNumber = 0x03;
constexpr uint8_t kLong = 0x04;
constexpr uint8_t kReal = 0x07;
constexpr uint8_t kString = 0x0C;
constexpr uint8_t kEndOfLine = 0x0D;
constexpr uint8_t kFirstVariable = 0x10;
constexpr uint8_t kFirstArray = 0x20;
constexpr uint8_t kHex = 0x36;
constexpr uint8_t kOpen = 0x38;
constexpr uint8_t kChannel = 0x33;
constexpr uint8_t kLessEqual = 0x47;
constexpr uint8_t kNotEqual = 0x48;
constexpr uint8_t kGreaterEqual = 0x49;
constexpr uint8_t kColon = 0x4A;
constexpr uint8_t kSemicolon = 0x4B;
constexpr uint8_t kEquals = 0x4D;
constexpr uint8_t kCloseBrace = 0x6D;

constexpr uint16_t kDefaultTo = 65534;
constexpr uint16_t kRangeEnd = 65279;

// The spelling LIST prints for each token: the first table entry with it.
constexpr std::array<std::string_view, 256> kSpelling = [] {
    std::array<std::string_view, 256> s{};
    for (const Keyword& k : kKeywords)
        if (s[k.token].empty()) s[k.token] = k.spelling;
    return s;
}();

uint8_t g_last_printed = 0;

void put(uint8_t c) {
    screen::print_char(c);
    g_last_printed = c;
}

void put_text(const char* text, int length) {
    for (int i = 0; i < length; ++i) put(uint8_t(text[i]));
}

void put_unsigned(uint32_t n) {
    char text[12];
    put_text(text, std::snprintf(text, sizeof text, "%u", n));
}

void put_signed(int32_t n) {
    char text[12];
    put_text(text, std::snprintf(text, sizeof text, "%d", int(n)));
}

// The keywords printed with a blank before them unless one is already there.
bool blank_before(uint8_t token) {
    return token == tok::kThen || token == tok::kTo || token == tok::kElse ||
           (token >= tok::kMod && token <= tok::kOr);
}

// Whether one blank follows the keyword, the rules taken in this order.
bool blank_after(uint8_t t, std::string_view spelling, uint8_t next) {
    if (spelling.back() == '(') return false;
    if (t >= tok::kMod && t <= tok::kOr) return true;
    if (next == kOpen) return false;
    if (t <= tok::kEndif) return false;                   // REM ... ENDIF
    if (t <= tok::kOn) return true;                       // REPEAT, LET, DEF, ON
    if (t <= tok::kWrite) return false;                   // BPUT#, CLOSE#, WRITE#
    if (t <= tok::kRead) return next != kChannel;         // INPUT, PRINT, READ
    if (t <= tok::kSort) return true;                     // COLOUR ... SORT
    if (t == tok::kProc) return false;
    if (t == tok::kNext) return true;
    if (t <= tok::kComplete) return false;                // HIMEM ... COMPLETE
    if (t <= tok::kAtn) return t != tok::kOff && t != tok::kTab && t != tok::kThis;
    if (t <= tok::kMatDet) return false;                  // ABS ... MATDET
    return true;
}

// The statements whose IF is followed by text (the search text of LIST IF).
bool takes_search_text(uint8_t keyword) {
    return keyword == tok::kList || keyword == tok::kAuto || keyword == tok::kRenumber;
}

bool is_closing_keyword(uint8_t code) {
    return code == tok::kReturn || code == tok::kEndproc || code == tok::kWend ||
           code == tok::kEndif || code == tok::kUntil || code == tok::kElse || code == tok::kNext;
}

// The name of the variable whose record field 1 is at `reference`; the
// characters above z (a PROC or FN token starting the name) are left out.
// Returns whether a blank must follow: the record's type byte has bit 0 set
// (a real variable or a real function), so that a keyword typed after the
// name cannot run into it. A procedure name is followed by nothing but "(",
// a separator or a keyword printed with its own blank, so it takes none.
bool put_name(uint16_t reference) {
    const uint8_t* vars = core::block_ptr(core::kVariablesBlock);
    const uint32_t used = core::block_used(core::kVariablesBlock);
    if (reference == 0 || reference >= used) return false;
    const uint32_t type_at = uint32_t(reference) + vars[reference];
    if (vars[reference] == 0 || type_at >= used) return false;
    for (uint32_t i = uint32_t(reference) + 1; i < type_at; ++i)
        if (vars[i] <= 'z') put(vars[i]);
    const bool procedure = vars[reference] > 1 && vars[reference + 1] == tok::kProc;
    return (vars[type_at] & 1) && !procedure;
}

void put_hex(uint32_t v) {
    char text[9];
    put_text(text, std::snprintf(text, sizeof text, "%X", v));
}

void put_real(const uint8_t* bytes, uint32_t format) {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | bytes[i];
    char text[values::kNumberTextSize];
    put_text(text, values::format_real(values::Real{bits}, format, true, text));
}

// Bytes taken by the code at p for the lister, its operand bytes included;
// `room` bytes are left before the line's end (at least 1).
uint32_t listed_length(const uint8_t* p, uint32_t room) {
    uint8_t c = p[0];
    if (c == kString || c == kHex) return room < 2 ? 2 : 2u + p[1];
    if (c >= kFirstArray && c < 0x30) return 4;
    if (c >= kFirstVariable && c < kFirstArray) return 3;
    if (c == kSemicolon && room >= 2 && p[1] == kCloseBrace) return 2;
    switch (c) {
        case kByte: return 2;
        case kWord:
        case kLineNumber: return 3;
        case kLong: return 5;
        case kReal: return 9;
        default: return 1;
    }
}

// One code below the keyword tokens.
void put_code(const uint8_t* p, uint32_t length, uint32_t format) {
    const uint8_t c = p[0];
    if (c >= 0x6B) {
        put(uint8_t(c + 16));  // { | } ~
    } else if (c >= 0x50) {
        put(c);  // option letters, ^
    } else if (c == kLessEqual) {
        put('<'), put('=');
    } else if (c == kNotEqual) {
        put('<'), put('>');
    } else if (c == kGreaterEqual) {
        put('>'), put('=');
    } else if (c == kSemicolon && length == 2) {
        put('}');
    } else if (c == kHex) {
        uint32_t v = 0;
        for (uint32_t i = p[1] < 4 ? p[1] : 4; i > 0; --i) v = v << 8 | p[1 + i];
        put('&');
        put_hex(v);
    } else if (c >= 0x30) {
        put(uint8_t(c - 16));
    } else if (c >= kFirstArray) {
        put_name(get16(p + 1));
    } else if (c >= kFirstVariable) {
        if (put_name(get16(p + 1))) put(' ');
    } else if (c == kString) {
        put('"');
        for (uint32_t i = 0; i < p[1]; ++i) {
            if (p[2 + i] == '"') put('"');
            put(p[2 + i]);
        }
        put('"');
    } else if (c == kReal) {
        put_real(p + 1, format);
    } else if (c == kByte) {
        put_unsigned(p[1]);
    } else if (c == kWord || c == kLineNumber) {
        put_unsigned(get16(p + 1));
    } else if (c == kLong) {
        put_signed(int32_t(platform::get32(p + 1)));
    }
    // Codes that tokenised text never holds print nothing.
}

// The LIST IF search: never returns (error 0 ends it).
[[noreturn]] void list_if(uint16_t from, uint16_t to, uint16_t position) {
    // The search text is tokenised as a line in mode 1; a syntax error ends
    // it, and what was tokenised before is the pattern.
    uint8_t pattern[256];
    int length;
    {
        struct ModeGuard {
            ModeGuard() { g_tokenizer_mode = kModeListIf; }
            ~ModeGuard() { g_tokenizer_mode = kModeNormal; }
        } mode;
        try {
            tokenize_line(core::g_text + position);
            length = g_tokenized_length - 1;
        } catch (const core::BasicError& e) {
            if (e.number != core::kErrSyntax) throw;
            length = g_tokenized_length;
        }
    }
    length = length < 4 ? 0 : length - 4;
    std::memcpy(pattern, core::line_buffer() + 4, size_t(length));

    uint32_t pos = 0;
    for (;;) {
        const uint8_t* prog = core::block_ptr(core::kProgramBlock);
        const uint32_t used = core::block_used(core::kProgramBlock);
        if (pos + 3 > used) break;
        const uint16_t number = get16(prog + pos + 1);
        const uint32_t line_length = prog[pos + 3];
        if (is_end_marker(number) || line_length == 0) break;
        if (pos + line_length > used || prog[pos + line_length] != kCarriageReturn)
            core::raise_error(core::kErrInterpreter, '?');
        if (number > to) break;
        if (number >= from) {
            for (uint32_t i = 4; i + uint32_t(length) <= line_length; ++i) {
                if (std::memcmp(prog + pos + i, pattern, size_t(length)) != 0) continue;
                g_indentation = 2;
                list_line(uint16_t(pos));
                if (core::take_escape()) core::raise_error(core::kErrSilent);
                break;
            }
        }
        pos += line_length;
    }
    core::raise_error(core::kErrSilent);
}

// LIST [from] [, or - [to]] [IF text].
int statement_list(uint16_t p) {
    const uint8_t* text = core::g_text;
    uint16_t from = 0, to = kDefaultTo;
    if (text[p] == kLineNumber) {
        from = to = get16(text + p + 1);
        p = uint16_t(p + 3);
    }
    if (text[p] == 0x3C) {
        ++p;
        to = kRangeEnd;
        if (text[p] == kLineNumber) {
            to = get16(text + p + 1);
            p = uint16_t(p + 3);
        }
        if (from > to) to = from;
    }
    if (text[p] == tok::kIf) list_if(from, to, uint16_t(p + 1));

    g_indentation = 1;
    uint32_t pos = 0;
    for (;;) {
        // Escape ends a listing without a message.
        if ((core::g_run_flags & core::kRunKeyPressed) && core::take_escape())
            core::enter_immediate_loop();
        const uint8_t* prog = core::block_ptr(core::kProgramBlock);
        const uint32_t used = core::block_used(core::kProgramBlock);
        if (pos + 3 > used) break;
        const uint16_t number = get16(prog + pos + 1);
        const uint32_t line_length = prog[pos + 3];
        if (line_length == 0 || is_end_marker(number) || number > to) break;
        if (pos + line_length > used) break;
        if (number >= from) list_line(uint16_t(pos));
        pos += line_length;
    }
    return end_of_statement(core::g_text, p);
}

}  // namespace

void print_token(uint8_t token, uint8_t next, uint8_t previous) {
    switch (token) {
        case tok::kRepeat:
        case tok::kDef:
        case tok::kFor:
        case tok::kWhile:
            if (g_indentation < 255) ++g_indentation;
            break;
        case tok::kThen:
            if (next == kEndOfLine && g_indentation < 255) ++g_indentation;
            break;
        case tok::kNext:
        case tok::kUntil:
        case tok::kWend:
        case tok::kEndif:
            if (g_indentation > 1) --g_indentation;
            break;
        case tok::kEndproc:
            if (previous != kColon && g_indentation > 1) --g_indentation;
            break;
        default: break;
    }
    if (token == tok::kStar) {
        put('*');
        return;
    }
    const std::string_view spelling = kSpelling[token];
    if (spelling.empty()) return;
    for (char c : spelling) put(uint8_t(c));
    if (blank_after(token, spelling, next)) put(' ');
}

void list_line(uint16_t offset) {
    const uint8_t* prog = core::block_ptr(core::kProgramBlock);
    const uint32_t used = core::block_used(core::kProgramBlock);
    if (uint32_t(offset) + 3 > used) return;
    // The line ends at its stored length, or at the program's end when a
    // damaged length points further.
    uint32_t end = uint32_t(offset) + prog[offset + 3];
    if (end > used) end = used;
    // Numbers print in the general format, unpadded: @% without its decimal
    // places and format flags.
    const uint32_t format = core::at_percent() & 0xFF0000FFu;

    char field[8];
    put_text(field, std::snprintf(field, sizeof field, "%5u", unsigned(get16(prog + offset + 1))));

    uint32_t at = uint32_t(offset) + 4;
    const uint8_t first = at < end ? prog[at] : kEndOfLine;
    int blanks = g_indentation;
    if (first == kEquals) {
        if (g_indentation > 1) --g_indentation;
        blanks = g_indentation;
    } else if (is_closing_keyword(first)) {
        blanks = g_indentation - 1;
    }
    for (int i = 0; i < blanks; ++i) put(' ');

    uint8_t previous = 0;
    uint8_t statement_keyword = 0;  // the token that starts the statement, if any
    while (at < end && prog[at] != kEndOfLine) {
        const uint8_t c = prog[at];
        if (previous == 0 || previous == kColon) statement_keyword = c;
        if (c >= tok::kStar) {
            if (blank_before(c) && g_last_printed != ' ' && g_last_printed != ':') put(' ');
            print_token(c, at + 1 < end ? prog[at + 1] : kEndOfLine, previous);
            ++at;
            if (ends_scan(c) || (c == tok::kIf && takes_search_text(statement_keyword))) {
                // The rest of the line is text.
                for (; at < end && prog[at] != kEndOfLine; ++at) put(prog[at]);
                break;
            }
        } else {
            const uint32_t length = listed_length(prog + at, end - at);
            if (at + length > end) break;  // a code cut off by the line's end
            put_code(prog + at, length, format);
            at += length;
        }
        previous = c;
    }
    screen::newline();
}

void install_listing_statements() { core::install_statement(tok::kList, statement_list); }

}  // namespace program
