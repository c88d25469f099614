// The tokenizer: the line start, statements and their start restrictions,
// numeric and string expressions, variable references, literals, and one
// routine per tokenizer class, chosen through a table indexed by class / 2.
//
// Each routine is called after its keyword's token has been written (and the
// blanks after the keyword skipped, except for REM and DATA) and returns with
// the position just after what it accepted. Expressions never consume the
// blanks after their last operand, so that PRINT can tell items apart that
// were typed with blanks between them.
#include "program/tokenizer.hpp"

#include <cstring>
#include <initializer_list>

#include "core/errors.hpp"
#include "core/execution.hpp"
#include "core/workspace.hpp"
#include "editions/edition.hpp"
#include "program/keywords.hpp"
#include "program/tokens.hpp"
#include "values/number_scan.hpp"
#include "values/variables.hpp"

namespace program {

uint8_t g_tokenizer_mode = kModeNormal;
int g_tokenizer_stop = 0;
int g_tokenized_length = 0;

namespace {

namespace tok = tokens;

// Internal codes the tokenizer writes (the stored-line code set).
enum Code : uint8_t {
    kCodeByte = 0x01,
    kCodeLineNumber = 0x03,
    kCodeString = 0x0C,
    kCodeEnd = 0x0D,
    kCodeIntegerVariable = 0x10,
    kCodeOption = 0x30,  // TRACE option marker; also a blank kept between PRINT items
    kCodePling = 0x31,
    kCodeHash = 0x33,
    kCodeDollar = 0x34,
    kCodeHex = 0x36,
    kCodeQuote = 0x37,
    kCodeOpen = 0x38,
    kCodeClose = 0x39,
    kCodeTimes = 0x3A,
    kCodePlus = 0x3B,
    kCodeComma = 0x3C,
    kCodeMinus = 0x3D,
    kCodeSlash = 0x3F,
    kCodeLessEqual = 0x47,
    kCodeNotEqual = 0x48,
    kCodeGreaterEqual = 0x49,
    kCodeColon = 0x4A,
    kCodeSemicolon = 0x4B,
    kCodeLess = 0x4C,
    kCodeEqual = 0x4D,
    kCodeGreater = 0x4E,
    kCodeQuery = 0x4F,
    kCodePower = 0x5E,
    kCodeBraceOpen = 0x6B,
    kCodeBar = 0x6C,
    kCodeBraceClose = 0x6D,
    kCodeTilde = 0x6E,
    kCodeStar = 0x6F,
};

constexpr int kTextCapacity = 256;  // characters of text, the closing 13 included
constexpr int kLineCapacity = 255;  // bytes of tokenised output
constexpr int kMaxNameLength = 240;  // keeps a record's 8-bit length and name-length fields valid
constexpr uint16_t kLineNumberLimit = 65280;

enum Kind : uint8_t { kNumeric, kString };

// What a class routine reports: whether another statement may follow
// directly (without ":"), and the kind of value a function gives.
struct Outcome {
    bool then_statements = false;
    Kind kind = kNumeric;
};
constexpr Outcome kPlain{false, kNumeric};
constexpr Outcome kThenStatements{true, kNumeric};

// A variable reference just written: the record's type byte and, for an
// array element, where its subscripts start in the output.
struct VariableRef {
    uint8_t type;
    int subscripts_at;  // -1 for a scalar
    bool is_string() const { return (type & values::kKindMask) == values::kKindString; }
    bool is_integer() const { return (type & values::kKindMask) == values::kKindInteger; }
    bool is_array() const { return type & values::kTypeArray; }
};

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool is_capital(uint8_t c) { return c >= 'A' && c <= 'Z'; }
bool is_name_start(uint8_t c) {
    return is_capital(c) || (c >= 'a' && c <= 'z') || c == '@' || c == '_' || c == '`';
}
bool is_name_char(uint8_t c) { return is_name_start(c) || is_digit(c); }
uint8_t to_capital(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; }

// Keywords that are operands of an expression: the functions (ATN .. CGET$,
// FN, the OPEN functions; TO lies among them but is none) and those that also
// start statements.
bool is_function_token(uint8_t t) { return t >= tok::kAtn && t <= tok::kCgetS && t != tok::kTo; }
bool is_string_function(uint8_t t) { return t >= tok::kChrS && t <= tok::kCgetS; }
bool is_open_token(uint8_t t) { return t >= tok::kOpenin && t <= tok::kOpenup; }
bool is_operand_keyword(uint8_t t) {
    return is_function_token(t) || t == tok::kHimem || t == tok::kLomem || t == tok::kPage ||
           t == tok::kPtr || t == tok::kTime || t == tok::kDate;
}
bool is_infix_keyword(uint8_t t) { return t >= tok::kMod && t <= tok::kOr; }

// Sets or clears the array-items bit of the mode for a while.
class ArrayItems {
public:
    explicit ArrayItems(bool on) : saved_(g_tokenizer_mode) {
        g_tokenizer_mode = on ? uint8_t(saved_ | kModeArrayItems) : uint8_t(saved_ & ~kModeArrayItems);
    }
    ~ArrayItems() { g_tokenizer_mode = saved_; }
    ArrayItems(const ArrayItems&) = delete;
    ArrayItems& operator=(const ArrayItems&) = delete;

private:
    uint8_t saved_;
};

// Every keyword's class is an even number that indexes the routine table.
static_assert([] {
    for (const Keyword& k : kKeywords)
        if ((k.tokenizer_class & 1) != 0 || k.tokenizer_class > 0x6E) return false;
    return true;
}());

struct Tokenizer;
using ClassRoutine = Outcome (Tokenizer::*)(uint8_t token, bool in_expression);
extern const ClassRoutine kClassRoutines[];

struct Tokenizer {
    // The text, always ended by 13 and followed by zeros, so that a look one
    // or two characters ahead never leaves the buffer.
    uint8_t in_[kTextCapacity + 8] = {};
    int at_ = 0;
    uint8_t out_[kLineCapacity + 1] = {};
    int length_ = 0;
    int capacity_ = kLineCapacity;
    bool numbered_ = false;     // the line was typed with a line number
    int separator_end_ = -1;    // output length just after the last 0x4A written

    // Copies the text up to its first 13 (or `length` characters).
    Tokenizer(const uint8_t* text, int length) {
        int n = 0;
        while (n < length && text[n] != 13) {
            if (n == kTextCapacity - 1) core::raise_error(core::kErrLineTooLong);
            in_[n] = text[n];
            ++n;
        }
        in_[n] = 13;
    }

    // ---- Basic reading and writing.

    uint8_t peek(int ahead = 0) const { return in_[at_ + ahead]; }
    void skip_blanks() {
        while (in_[at_] == ' ') ++at_;
    }
    int remaining() const {
        int n = 0;
        while (in_[at_ + n] != 13) ++n;
        return n;
    }
    [[noreturn]] void fail(int error = core::kErrSyntax) { core::raise_error(error); }
    void emit(uint8_t b) {
        if (length_ >= capacity_) core::raise_error(core::kErrLineTooLong);
        out_[length_++] = b;
    }
    void emit16(uint16_t v) {
        emit(uint8_t(v));
        emit(uint8_t(v >> 8));
    }
    void emit_separator() {
        emit(kCodeColon);
        separator_end_ = length_;
    }
    bool restricted() const { return (g_tokenizer_mode & 3) == kModeNormal; }

    // Skips blanks and takes character c, writing code; syntax error otherwise.
    void expect(uint8_t c, uint8_t code) {
        skip_blanks();
        if (peek() != c) fail();
        ++at_;
        emit(code);
    }
    // Takes a "," (written as 0x3C) if one follows; otherwise leaves the blanks.
    bool comma() {
        int before = at_;
        skip_blanks();
        if (peek() == ',') {
            ++at_;
            emit(kCodeComma);
            return true;
        }
        at_ = before;
        return false;
    }

    // ---- Keywords.

    // The keyword at the position after blanks, without taking it.
    bool keyword_ahead(KeywordMatch& m) {
        skip_blanks();
        return is_capital(peek()) && match_keyword(in_ + at_, m);
    }
    bool keyword_ahead(uint8_t token, KeywordMatch& m) { return keyword_ahead(m) && m.token == token; }
    // Takes a matched keyword: writes its token and skips the blanks after it
    // (REM and DATA keep them).
    void take_keyword(const KeywordMatch& m) {
        at_ += m.length;
        emit(m.token);
        if (m.tokenizer_class != 0x02) skip_blanks();
    }
    bool take_keyword_if(uint8_t token) {
        KeywordMatch m;
        if (!keyword_ahead(token, m)) return false;
        take_keyword(m);
        return true;
    }
    Outcome run_class(const KeywordMatch& m, bool in_expression) {
        return (this->*kClassRoutines[m.tokenizer_class / 2])(m.token, in_expression);
    }

    // ---- Line numbers and literals.

    // Decimal digits as a line number: "Too big" past 16 bits, and from 65280
    // when `limit`.
    uint16_t line_number_value(bool limit) {
        uint32_t n = 0;
        while (is_digit(peek())) {
            n = n * 10 + uint32_t(in_[at_++] - '0');
            if (n > 0xFFFF) fail(core::kErrTooBig);
        }
        if (limit && n >= kLineNumberLimit) fail(core::kErrTooBig);
        return uint16_t(n);
    }
    // tokenize_line_number: 0x03 and the number.
    void line_number_literal(bool limit = true) {
        skip_blanks();
        if (!is_digit(peek())) fail();
        uint16_t n = line_number_value(limit);
        emit(kCodeLineNumber);
        emit16(n);
    }

    void constant(const values::ScannedNumber& n) {
        uint8_t bytes[9];
        int count = values::encode_constant(n, bytes);
        for (int i = 0; i < count; ++i) emit(bytes[i]);
    }
    // A decimal literal at a digit or a point: code 1, 2, 4 or 7.
    void numeric_literal() {
        values::ScannedNumber n =
            values::scan_literal(reinterpret_cast<const char*>(in_ + at_), size_t(remaining()));
        if (n.status != values::ScanStatus::kNumber) {
            at_ += int(n.length);
            fail();
        }
        at_ += int(n.length);
        constant(n);
    }
    // "&" and capital hexadecimal digits: 0x36, then the byte count and bytes.
    void hex_literal() {
        ++at_;
        values::ScannedNumber n =
            values::scan_hex_literal(reinterpret_cast<const char*>(in_ + at_), size_t(remaining()));
        if (n.status != values::ScanStatus::kNumber) fail();
        at_ += int(n.length);
        emit(kCodeHex);
        constant(n);
    }
    // A literal in double quotes: 0x0C, length, characters; "" stands for ".
    void string_literal() {
        ++at_;
        int length_at = length_;
        emit(kCodeString);
        emit(0);
        int n = 0;
        for (;;) {
            uint8_t c = peek();
            if (c == 13) fail();
            ++at_;
            if (c == '"') {
                if (peek() != '"') break;
                ++at_;
            }
            emit(c);
            ++n;
        }
        out_[length_at + 1] = uint8_t(n);  // at most 254 characters fit in the text
    }

    // ---- Variables.

    // tokenize_variable, at a name start: the name, % or $, "(" for an
    // array; binds it to its record (creating it) and writes the reference.
    // An array element's subscripts follow, each a numeric expression, and
    // their count is stored after the record offset.
    VariableRef variable() {
        uint8_t name[kMaxNameLength];
        int n = 0;
        auto add = [&](uint8_t c) {
            if (n == kMaxNameLength) fail();
            name[n++] = c;
            ++at_;
        };
        while (is_name_char(peek())) add(peek());
        if (peek() == '%' || peek() == '$') add(peek());
        bool array = peek() == '(';
        if (array) add('(');
        values::VariableRecord r = values::find_variable(name, n);
        emit(values::reference_code(r.type));
        emit16(r.reference);
        if (!array) return VariableRef{r.type, -1};
        int count_at = length_;
        emit(0);
        VariableRef ref{r.type, length_};
        if (g_tokenizer_mode & kModeArrayItems) {
            skip_blanks();
            if (peek() == ')') {  // a whole array: no subscripts
                ++at_;
                emit(kCodeClose);
                return ref;
            }
        }
        ArrayItems plain(false);
        int count = 0;
        for (;;) {
            numeric_expression();
            ++count;  // each subscript takes at least two characters: below 128
            skip_blanks();
            if (peek() == ')') {
                ++at_;
                emit(kCodeClose);
                break;
            }
            if (peek() != ',') fail();
            ++at_;
            emit(kCodeComma);
        }
        out_[count_at] = uint8_t(count);
        return ref;
    }
    // A name that is not a keyword starts here (after blanks).
    bool variable_ahead() {
        KeywordMatch m;
        if (keyword_ahead(m)) return false;
        return is_name_start(peek());
    }
    // A variable is required here.
    VariableRef require_variable() {
        if (!variable_ahead()) fail();
        return variable();
    }
    VariableRef require_numeric_variable() {
        VariableRef v = require_variable();
        if (v.is_string()) fail();
        return v;
    }
    VariableRef require_numeric_scalar() {
        VariableRef v = require_numeric_variable();
        if (v.is_array()) fail();
        return v;
    }
    VariableRef require_array_element() {
        VariableRef v = require_variable();
        if (!v.is_array()) fail();
        return v;
    }
    // The name of a procedure or function: the token byte, then the name's
    // characters (an FN name may end in % or $). A PROC name is always 0x10.
    VariableRef routine_name(uint8_t token) {
        uint8_t name[kMaxNameLength];
        int n = 0;
        auto add = [&](uint8_t c) {
            if (n == kMaxNameLength) fail();
            name[n++] = c;
            ++at_;
        };
        name[n++] = token;
        if (!is_name_start(peek())) fail();
        while (is_name_char(peek())) add(peek());
        if (token == tok::kFn && (peek() == '%' || peek() == '$')) add(peek());
        values::VariableRecord r = values::find_variable(name, n);
        uint8_t code = values::reference_code(r.type);
        if (token == tok::kProc) code &= uint8_t(~1);
        emit(code);
        emit16(r.reference);
        return VariableRef{r.type, -1};
    }

    // The "(" of a parameter or argument list after a PROC or FN name.
    // Blanks may come first: LIST writes a real function's name with a
    // blank after it, and the listed text must read back the same.
    bool bracket_after_name() {
        int before = at_;
        skip_blanks();
        if (peek() == '(') return true;
        at_ = before;
        return false;
    }

    // ---- Expressions.

    // Could an operand start here? Skips blanks and takes nothing else.
    bool operand_ahead() {
        skip_blanks();
        uint8_t c = peek();
        if (is_digit(c) || std::strchr(".&\"(+-!?|$", c) != nullptr) return c != 0;
        KeywordMatch m;
        if (keyword_ahead(m)) return is_operand_keyword(m.token);
        return is_name_start(c);
    }
    // A keyword here that starts a statement rather than an operand.
    bool statement_keyword_ahead() {
        KeywordMatch m;
        return keyword_ahead(m) && !is_function_token(m.token);
    }
    // Does a string operand start at text position p? Looks only; a bracket
    // does not count.
    bool string_operand_at(int p) const {
        while (in_[p] == ' ') ++p;
        uint8_t c = in_[p];
        if (c == '"' || c == '$') return true;
        KeywordMatch m;
        if (is_capital(c) && match_keyword(in_ + p, m)) {
            if (is_string_function(m.token)) return true;
            if (m.token != tok::kFn) return false;
            p += m.length;
            while (in_[p] == ' ') ++p;
        } else if (!is_name_start(c)) {
            return false;
        }
        while (is_name_char(in_[p])) ++p;
        return in_[p] == '$';
    }

    // One operand of either kind. A string operand is returned as such; the
    // caller decides what may follow it.
    Kind operand() {
        skip_blanks();
        uint8_t c = peek();
        if (is_digit(c) || c == '.') {
            numeric_literal();
            return kNumeric;
        }
        switch (c) {
            case '&': hex_literal(); return kNumeric;
            case '"': string_literal(); return kString;
            case '(': {
                ++at_;
                emit(kCodeOpen);
                Kind k = expression();
                expect(')', kCodeClose);
                return k;
            }
            case '+':
            case '-':
                ++at_;
                emit(c == '+' ? kCodePlus : kCodeMinus);
                numeric_operand();
                return kNumeric;
            case '!':
            case '?':
                ++at_;
                emit(c == '!' ? kCodePling : kCodeQuery);
                bracketed_operand();
                return kNumeric;
            case '|':
                ++at_;
                emit(kCodeBar);
                numeric_operand();
                return kNumeric;
            case '$':
                ++at_;
                emit(kCodeDollar);
                bracketed_operand();
                return kString;
            default: break;
        }
        KeywordMatch m;
        if (keyword_ahead(m)) return keyword_operand(m);
        if (!is_name_start(c)) fail();
        return variable().is_string() ? kString : kNumeric;
    }
    // A keyword in an operand position: a function with its class routine,
    // HIMEM, LOMEM and PAGE as references to their resident records.
    Kind keyword_operand(const KeywordMatch& m) {
        const uint8_t t = m.token;
        if (t == tok::kHimem || t == tok::kLomem || t == tok::kPage) {
            at_ += m.length;
            skip_blanks();
            emit(kCodeIntegerVariable);
            emit16(t == tok::kHimem ? core::kHimemRef : t == tok::kLomem ? core::kLomemRef : core::kPageRef);
            return kNumeric;
        }
        take_keyword(m);
        if (!is_operand_keyword(t)) fail();
        if (is_open_token(t) && !editions::current().open_anywhere) fail();
        Outcome o = run_class(m, true);
        if (t == tok::kFn) return o.kind;
        return is_string_function(t) ? kString : kNumeric;
    }
    // The operand after a prefix indirection, always in brackets: a typed
    // bracket is used as it is, otherwise one is put around the operand.
    void bracketed_operand() {
        skip_blanks();
        emit(kCodeOpen);
        if (peek() == '(') {
            ++at_;
            numeric_expression();
            skip_blanks();
            if (peek() != ')') fail();
            ++at_;
        } else {
            numeric_operand();
        }
        emit(kCodeClose);
    }

    // A comparison of strings: = <> < > <= >= (the code is written).
    bool comparison_operator() {
        int before = at_;
        skip_blanks();
        uint8_t c = peek(), next = peek(1);
        uint8_t code = 0;
        int width = 1;
        if (c == '=') {
            code = kCodeEqual;
        } else if (c == '<') {
            code = next == '=' ? kCodeLessEqual : next == '>' ? kCodeNotEqual : kCodeLess;
            width = next == '=' || next == '>' ? 2 : 1;
        } else if (c == '>') {
            code = next == '=' ? kCodeGreaterEqual : kCodeGreater;
            width = next == '=' ? 2 : 1;
        }
        if (code == 0) {
            at_ = before;
            return false;
        }
        at_ += width;
        emit(code);
        return true;
    }
    // An infix operator of a numeric expression (the code or token is written).
    bool infix_operator() {
        int before = at_;
        skip_blanks();
        uint8_t code = 0;
        switch (peek()) {
            case '^': code = kCodePower; break;
            case '*': code = kCodeTimes; break;
            case '/': code = kCodeSlash; break;
            case '+': code = kCodePlus; break;
            case '-': code = kCodeMinus; break;
            case '!': code = kCodePling; break;
            case '?': code = kCodeQuery; break;
            case '|': code = kCodeBar; break;
            default: break;
        }
        if (code != 0) {
            ++at_;
            emit(code);
            return true;
        }
        if (comparison_operator()) return true;
        KeywordMatch m;
        if (keyword_ahead(m) && is_infix_keyword(m.token)) {
            take_keyword(m);
            return true;
        }
        at_ = before;
        return false;
    }
    // Further string operands joined by "+".
    void string_rest() {
        for (;;) {
            int before = at_;
            skip_blanks();
            if (peek() != '+') {
                at_ = before;
                return;
            }
            ++at_;
            emit(kCodePlus);
            string_operand();
        }
    }
    // The right side of a string comparison: a string expression, else
    // "Type mismatch" at once.
    void string_right() {
        if (operand() != kString) fail(core::kErrTypeMismatch);
        string_rest();
    }
    // One operand of a numeric expression; a string operand is allowed as the
    // left side of a comparison of strings.
    void numeric_operand() {
        if (operand() != kString) return;
        string_rest();
        if (!comparison_operator()) fail();
        string_right();
    }
    void string_operand() {
        if (operand() != kString) fail();
    }
    // An expression of either kind (E); a string one may be compared, which
    // makes it numeric.
    Kind expression() {
        if (operand() == kString) {
            string_rest();
            if (!comparison_operator()) return kString;
            string_right();
        }
        while (infix_operator()) numeric_operand();
        return kNumeric;
    }
    // tokenize_numeric_expression (N).
    void numeric_expression() {
        if (expression() != kNumeric) fail();
    }
    // tokenize_string_expression (S): string operands joined by "+".
    void string_expression() {
        string_operand();
        string_rest();
    }

    // ---- Pieces shared by several classes.

    // L, or N; or nothing when allowed. A keyword that starts a statement
    // counts as nothing, so that the statement follows.
    void optional_target(bool nothing_allowed) {
        skip_blanks();
        if (is_digit(peek())) {
            line_number_literal();
        } else if (!nothing_allowed || (operand_ahead() && !statement_keyword_ahead())) {
            numeric_expression();
        }
    }
    // The rest of the line unchanged (REM, DATA, star commands, LIST IF).
    void raw_rest() {
        while (peek() != 13) emit(in_[at_++]);
    }
    // The word up to the first blank, in capitals.
    void capital_word() {
        while (peek() != ' ' && peek() != 13) emit(to_capital(in_[at_++]));
    }
    // The string argument of a function written without brackets: "+"
    // continues it only when a string follows, so that LEN A$+1 adds 1 to
    // the length.
    void string_argument() {
        string_operand();
        for (;;) {
            int before = at_;
            skip_blanks();
            if (peek() != '+' || !string_operand_at(at_ + 1)) {
                at_ = before;
                return;
            }
            ++at_;
            emit(kCodePlus);
            string_operand();
        }
    }
    // A variable list: V separated by commas.
    void variable_list(bool strings_only) {
        do {
            VariableRef v = require_variable();
            if (strings_only && !v.is_string()) fail();
        } while (comma());
    }
    // The channel of INPUT# and READ#: an integer variable, then ",".
    void integer_channel() {
        VariableRef v = require_variable();
        if (!v.is_integer()) fail();
        expect(',', kCodeComma);
    }
    // The items of PRINT and of an INPUT display list ({ ... }). Items that
    // were typed with blanks between them keep one blank (0x30) there.
    void print_items(bool in_braces) {
        bool after_item = false;
        for (;;) {
            int before = at_;
            skip_blanks();
            bool blank = at_ != before;
            uint8_t c = peek();
            if (in_braces && c == '}') {
                ++at_;
                emit(kCodeSemicolon);
                emit(kCodeBraceClose);
                return;
            }
            uint8_t code = c == ';' ? kCodeSemicolon : c == ',' ? kCodeComma : c == '\'' ? kCodeQuote
                         : c == '~' ? kCodeTilde : 0;
            if (code != 0) {
                ++at_;
                emit(code);
                after_item = false;
                continue;
            }
            KeywordMatch m;
            bool tab = keyword_ahead(tok::kTab, m);
            if (!tab && !operand_ahead()) {
                if (in_braces) fail();
                at_ = before;
                return;
            }
            if (blank && after_item) emit(kCodeOption);
            if (tab) {
                take_keyword(m);
                class_tab(m.token, true);
            } else {
                expression();
            }
            after_item = true;
        }
    }
    // The channel form of PRINT# and WRITE#: a numeric variable, then "," E
    // repeatedly.
    void channel_items(bool whole_arrays) {
        require_numeric_variable();
        ArrayItems items(whole_arrays);
        while (comma()) expression();
    }
    // Checks that the subscripts written from `at` are all the constant 0, or
    // (first_only) that the first one is.
    bool zero_subscripts(int at, bool first_only) const {
        for (;;) {
            if (at + 2 >= length_ || out_[at] != kCodeByte || out_[at + 1] != 0) return false;
            uint8_t after = out_[at + 2];
            if (after == kCodeClose) return true;
            if (after != kCodeComma) return false;
            if (first_only) return true;
            at += 3;
        }
    }
    // An option letter of SORT: the letter, then a comma.
    bool sort_option(uint8_t letter) {
        skip_blanks();
        if (peek() != letter) return false;
        int p = at_ + 1;
        while (in_[p] == ' ') ++p;
        if (in_[p] != ',') return false;
        at_ = p + 1;
        emit(letter);
        emit(kCodeComma);
        return true;
    }
    // An option of SEARCH(: a comma and one of the letters.
    bool search_option(const char* letters) {
        int before = at_;
        skip_blanks();
        if (peek() == ',') {
            int p = at_ + 1;
            while (in_[p] == ' ') ++p;
            uint8_t c = in_[p];
            if (c != 0 && std::strchr(letters, c) != nullptr && !is_name_char(in_[p + 1])) {
                at_ = p + 1;
                emit(kCodeComma);
                emit(c);
                return true;
            }
        }
        at_ = before;
        return false;
    }

    // ---- Class routines (kClassRoutines, indexed by class / 2).

    // 00 LET and every assignment: V = E of V's type; V ! or ? operand = N;
    // ! ? or $ operand = E.
    Outcome class_let(uint8_t, bool) {
        skip_blanks();
        uint8_t c = peek();
        if (c == '!' || c == '?' || c == '$') {
            ++at_;
            emit(c == '!' ? kCodePling : c == '?' ? kCodeQuery : kCodeDollar);
            bracketed_operand();
            expect('=', kCodeEqual);
            expression();
            return kPlain;
        }
        VariableRef v = require_variable();
        skip_blanks();
        c = peek();
        if (c == '=') {
            ++at_;
            emit(kCodeEqual);
            KeywordMatch m;
            if (v.is_string()) {
                string_expression();
            } else if (v.is_integer() && !v.is_array() && !editions::current().open_anywhere &&
                       keyword_ahead(m) && is_open_token(m.token)) {
                take_keyword(m);  // F% = OPENIN name: the whole value
                class_open(m.token, true);
            } else {
                numeric_expression();
            }
            return kPlain;
        }
        if ((c == '!' || c == '?') && !v.is_string()) {
            ++at_;
            emit(c == '!' ? kCodePling : kCodeQuery);
            numeric_operand();
            expect('=', kCodeEqual);
            numeric_expression();
            return kPlain;
        }
        fail();
    }
    // 02 REM, DATA: the rest of the line as it is; "*" and a command word in
    // capitals when the text starts with one.
    Outcome class_raw(uint8_t, bool) {
        int p = at_;
        while (in_[p] == ' ') ++p;
        if (in_[p] == '*') {
            at_ = p + 1;
            emit('*');
            capital_word();
        }
        raw_rest();
        return kPlain;
    }
    // 04 and 2C: nothing; then statements.
    Outcome class_nothing_then(uint8_t, bool) { return kThenStatements; }
    // 06 RUN: optionally L or N; then statements.
    Outcome class_run(uint8_t, bool) {
        optional_target(true);
        return kThenStatements;
    }
    // 08 DEF: PROC or FN and a name, optional (parameters), optional = E.
    Outcome class_def(uint8_t, bool) {
        KeywordMatch m;
        if (!keyword_ahead(m) || (m.token != tok::kProc && m.token != tok::kFn)) fail();
        take_keyword(m);
        routine_name(m.token);
        if (bracket_after_name()) {
            ++at_;
            emit(kCodeOpen);
            do {
                take_keyword_if(tok::kReturn);
                if (require_variable().is_array()) fail();
            } while (comma());
            expect(')', kCodeClose);
        }
        int before = at_;
        skip_blanks();
        if (peek() == '=') {
            ++at_;
            emit(kCodeEqual);
            expression();
        } else {
            at_ = before;
        }
        return kPlain;
    }
    // 0A ON: ERROR [OFF], then statements; or N GOTO/GOSUB targets.
    Outcome class_on(uint8_t, bool) {
        if (take_keyword_if(tok::kError)) {
            take_keyword_if(tok::kOff);
            return kThenStatements;
        }
        numeric_expression();
        KeywordMatch m;
        if (!keyword_ahead(m) || (m.token != tok::kGoto && m.token != tok::kGosub)) fail();
        take_keyword(m);
        class_on_targets(m.token, false);
        return kPlain;
    }
    // 0C DRAW, MOVE, GCOL: N , N.
    Outcome class_two_numbers(uint8_t, bool) {
        numeric_expression();
        expect(',', kCodeComma);
        numeric_expression();
        return kPlain;
    }
    // 0E, 3C: N.
    Outcome class_number(uint8_t, bool) {
        numeric_expression();
        return kPlain;
    }
    // 10 INPUT: # channel, V list; or [LINE] [(N)] prompt items, V list.
    Outcome class_input(uint8_t, bool) {
        skip_blanks();
        if (peek() == '#') {
            ++at_;
            emit(kCodeHash);
            integer_channel();
            ArrayItems items(true);
            variable_list(false);
            return kPlain;
        }
        take_keyword_if(tok::kLine);
        skip_blanks();
        if (peek() == '(') {
            ++at_;
            emit(kCodeOpen);
            numeric_expression();
            expect(')', kCodeClose);
        }
        for (;;) {
            skip_blanks();
            uint8_t c = peek();
            KeywordMatch m;
            if (c == '"') {
                string_literal();
            } else if (c == ';' || c == ',') {
                ++at_;
                emit(c == ';' ? kCodeSemicolon : kCodeComma);
            } else if (c == '{') {
                ++at_;
                emit(kCodeBraceOpen);
                print_items(true);
            } else if (keyword_ahead(tok::kTab, m)) {
                take_keyword(m);
                class_tab(m.token, true);
            } else {
                break;
            }
        }
        variable_list(false);
        return kPlain;
    }
    // 12 PRINT: # and the channel form of WRITE#; or print items.
    Outcome class_print(uint8_t, bool) {
        skip_blanks();
        if (peek() == '#') {
            ++at_;
            emit(kCodeHash);
            channel_items(true);
            return kPlain;
        }
        print_items(false);
        return kPlain;
    }
    // 14 READ: [LINE], then # channel and string V list, or a V list.
    Outcome class_read(uint8_t, bool) {
        take_keyword_if(tok::kLine);
        skip_blanks();
        if (peek() == '#') {
            ++at_;
            emit(kCodeHash);
            integer_channel();
            ArrayItems items(true);
            variable_list(true);
            return kPlain;
        }
        variable_list(false);
        return kPlain;
    }
    // 16, 5E and the classes of LINE and TO: never valid here.
    Outcome class_invalid(uint8_t, bool) { fail(); }
    // 18 ENVELOPE, PLOT, SOUND: N , N, further , N.
    Outcome class_numbers(uint8_t, bool) {
        numeric_expression();
        expect(',', kCodeComma);
        numeric_expression();
        while (comma()) numeric_expression();
        return kPlain;
    }
    // 1A VDU: N, further N after "," or ";"; a separator may end the list
    // ("VDU 65;" sends a 16-bit value).
    Outcome class_vdu(uint8_t, bool) {
        numeric_expression();
        for (;;) {
            int before = at_;
            skip_blanks();
            uint8_t c = peek();
            if (c != ',' && c != ';') {
                at_ = before;
                return kPlain;
            }
            ++at_;
            emit(c == ',' ? kCodeComma : kCodeSemicolon);
            if (operand_ahead()) numeric_expression();
        }
    }
    // 1C CHAIN, LOAD, MERGE, SAVE: S; SAVE , T | P L | COMPLETE; the others
    // , COMMON.
    Outcome class_file(uint8_t token, bool) {
        string_expression();
        if (!comma()) return kPlain;
        skip_blanks();
        if (token != tok::kSave) {
            if (!take_keyword_if(tok::kCommon)) fail();
        } else if (peek() == 'T') {
            ++at_;
            emit('T');
        } else if (peek() == 'P') {
            ++at_;
            emit('P');
            line_number_literal();
        } else if (!take_keyword_if(tok::kComplete)) {
            fail();
        }
        return kPlain;
    }
    // 1E COMMON, COMPLETE, EXEC: S.
    Outcome class_string(uint8_t, bool) {
        string_expression();
        return kPlain;
    }
    // 20 FOR: numeric scalar V = N TO N [STEP N].
    Outcome class_for(uint8_t, bool) {
        require_numeric_scalar();
        expect('=', kCodeEqual);
        numeric_expression();
        if (!take_keyword_if(tok::kTo)) fail();
        numeric_expression();
        if (take_keyword_if(tok::kStep)) numeric_expression();
        return kPlain;
    }
    // 22 IF, WHILE, UNTIL: N; IF needs a keyword after it: THEN (and
    // optionally L), or any other, before which THEN is inserted.
    Outcome class_condition(uint8_t token, bool) {
        numeric_expression();
        if (token != tok::kIf) return kThenStatements;
        KeywordMatch m;
        if (!keyword_ahead(m)) fail();
        if (m.token == tok::kThen) {
            take_keyword(m);
            if (is_digit(peek())) line_number_literal();
        } else {
            emit(tok::kThen);
        }
        return kThenStatements;
    }
    // 24 GOTO, GOSUB, RESTORE, ELSE, THEN: L or N, or nothing but after
    // GOTO and GOSUB; then statements.
    Outcome class_target(uint8_t token, bool) {
        optional_target(token != tok::kGoto && token != tok::kGosub);
        return kThenStatements;
    }
    // 26 the targets of ON: L separated by commas; from the first target that
    // is not a literal on, N separated by "," or ";".
    Outcome class_on_targets(uint8_t, bool) {
        bool literals = true;
        for (;;) {
            skip_blanks();
            if (literals && is_digit(peek())) {
                line_number_literal();
            } else {
                literals = false;
                numeric_expression();
            }
            if (comma()) continue;
            if (literals) return kPlain;
            int before = at_;
            skip_blanks();
            if (peek() != ';') {
                at_ = before;
                return kPlain;
            }
            ++at_;
            emit(kCodeSemicolon);
        }
    }
    // 28 RESUME: THIS, NEXT, L, N or nothing.
    Outcome class_resume(uint8_t, bool) {
        if (take_keyword_if(tok::kThis) || take_keyword_if(tok::kNext)) return kPlain;
        skip_blanks();
        if (is_digit(peek()))
            line_number_literal();
        else if (operand_ahead())
            numeric_expression();
        return kPlain;
    }
    // 2A TRACE: ON, OFF or L; then optionally P, then optionally S.
    Outcome class_trace(uint8_t, bool) {
        if (!take_keyword_if(tok::kOn) && !take_keyword_if(tok::kOff)) {
            skip_blanks();
            if (!is_digit(peek())) fail();
            line_number_literal();
        }
        for (uint8_t option : {uint8_t('P'), uint8_t('S')}) {
            skip_blanks();
            if (peek() == option) {
                ++at_;
                emit(kCodeOption);
                emit(option);
            }
        }
        return kPlain;
    }
    // 2E DIM: array elements (the bounds) or numeric scalars with a size.
    Outcome class_dim(uint8_t, bool) {
        do {
            VariableRef v = require_variable();
            if (v.is_array()) continue;
            if (v.is_string()) fail();
            numeric_expression();
        } while (comma());
        return kPlain;
    }
    // 30 LOCAL: scalar V separated by commas.
    Outcome class_local(uint8_t, bool) {
        do {
            if (require_variable().is_array()) fail();
        } while (comma());
        return kPlain;
    }
    // 32 CALL: N, further , V.
    Outcome class_call(uint8_t, bool) {
        numeric_expression();
        while (comma()) require_variable();
        return kPlain;
    }
    // 34, 36 PROC, FN: a name, optionally (E separated by commas).
    Outcome class_routine(uint8_t token, bool) {
        VariableRef name = routine_name(token);
        if (bracket_after_name()) {
            ++at_;
            emit(kCodeOpen);
            do {
                expression();
            } while (comma());
            expect(')', kCodeClose);
        }
        return Outcome{false, name.is_string() ? kString : kNumeric};
    }
    // 38 NEXT: nothing, or numeric scalars separated by commas.
    Outcome class_next(uint8_t, bool) {
        if (!variable_ahead()) return kPlain;
        do {
            require_numeric_scalar();
        } while (comma());
        return kPlain;
    }
    // 3A functions without argument: nothing.
    Outcome class_no_argument(uint8_t, bool) { return kPlain; }
    // 3E TAB(: N [, N] ).
    Outcome class_tab(uint8_t, bool) {
        numeric_expression();
        if (comma()) numeric_expression();
        expect(')', kCodeClose);
        return kPlain;
    }
    // 40 MATPLUS, MATMINUS, MATMULT: numeric array , numeric array or (N).
    Outcome class_mat_two(uint8_t, bool) {
        if (require_array_element().is_string()) fail();
        expect(',', kCodeComma);
        skip_blanks();
        if (peek() == '(') {
            ++at_;
            emit(kCodeOpen);
            numeric_expression();
            expect(')', kCodeClose);
        } else if (require_array_element().is_string()) {
            fail();
        }
        return kPlain;
    }
    // 42, 4A MATINV, MATDET: a numeric array.
    Outcome class_mat_numeric(uint8_t, bool) {
        if (require_array_element().is_string()) fail();
        return kPlain;
    }
    // 44 MATTRANS: an array of any type.
    Outcome class_mat_any(uint8_t, bool) {
        require_array_element();
        return kPlain;
    }
    // 46 INKEY(, INKEY$(: N ).
    Outcome class_inkey(uint8_t, bool) {
        numeric_expression();
        expect(')', kCodeClose);
        return kPlain;
    }
    // 48 INSTR(: S , S [, N] ).
    Outcome class_instr(uint8_t, bool) {
        string_expression();
        expect(',', kCodeComma);
        string_expression();
        if (comma()) numeric_expression();
        expect(')', kCodeClose);
        return kPlain;
    }
    // 4C POINT(: N , N ).
    Outcome class_point(uint8_t, bool) {
        numeric_expression();
        expect(',', kCodeComma);
        numeric_expression();
        expect(')', kCodeClose);
        return kPlain;
    }
    // 4E RND: optionally (N).
    Outcome class_rnd(uint8_t, bool) {
        if (peek() == '(') {
            ++at_;
            emit(kCodeOpen);
            numeric_expression();
            expect(')', kCodeClose);
        }
        return kPlain;
    }
    // 50 SEARCH(: array , S ) [, U] [, S or X] for a string array; array , N )
    // for a numeric one.
    Outcome class_search(uint8_t, bool) {
        VariableRef v = require_array_element();
        expect(',', kCodeComma);
        if (!v.is_string()) {
            numeric_expression();
            expect(')', kCodeClose);
            return kPlain;
        }
        string_expression();
        expect(')', kCodeClose);
        search_option("U");
        search_option("SX");
        return kPlain;
    }
    // 52 VARPTR(: V ).
    Outcome class_varptr(uint8_t, bool) {
        require_variable();
        expect(')', kCodeClose);
        return kPlain;
    }
    // 54 LEFT$(, RIGHT$(: S , N ).
    Outcome class_left_right(uint8_t, bool) {
        string_expression();
        expect(',', kCodeComma);
        numeric_expression();
        expect(')', kCodeClose);
        return kPlain;
    }
    // 56 MID$(: S , N [, N] ).
    Outcome class_mid(uint8_t, bool) {
        string_expression();
        expect(',', kCodeComma);
        numeric_expression();
        if (comma()) numeric_expression();
        expect(')', kCodeClose);
        return kPlain;
    }
    // 58 STRING$(: N , S ).
    Outcome class_string_repeat(uint8_t, bool) {
        numeric_expression();
        expect(',', kCodeComma);
        string_expression();
        expect(')', kCodeClose);
        return kPlain;
    }
    // 5A AUTO, LIST, RENUMBER: line numbers separated by "," or "-" (both
    // 0x3C), then optionally IF and the rest of the line as it is. Numbers up
    // to 65535 are taken: the commands check their own ranges.
    Outcome class_line_range(uint8_t, bool) {
        for (;;) {
            skip_blanks();
            if (is_digit(peek())) line_number_literal(false);
            skip_blanks();
            if (peek() != ',' && peek() != '-') break;
            ++at_;
            emit(kCodeComma);
        }
        if (take_keyword_if(tok::kIf)) raw_rest();
        return kPlain;
    }
    // 5C DELETE: a line number or nothing (the constant 0), then optionally
    // "," or "-" and a line number.
    Outcome class_delete(uint8_t, bool) {
        skip_blanks();
        if (is_digit(peek())) {
            line_number_literal(false);
        } else {
            emit(kCodeByte);
            emit(0);
        }
        skip_blanks();
        if (peek() == ',' || peek() == '-') {
            ++at_;
            emit(kCodeComma);
            line_number_literal(false);
        }
        return kPlain;
    }
    // 60 BGET#, CLOSE#, EOF#, EXT#, PTR#: a numeric variable (CLOSE# also a
    // literal); PTR# at a statement start then = N.
    Outcome class_channel(uint8_t token, bool in_expression) {
        skip_blanks();
        if (token == tok::kClose && (is_digit(peek()) || peek() == '.'))
            numeric_literal();
        else
            require_numeric_variable();
        if (token == tok::kPtr && !in_expression) {
            expect('=', kCodeEqual);
            numeric_expression();
        }
        return kPlain;
    }
    // 62 BPUT#: numeric V , N.
    Outcome class_bput(uint8_t, bool) {
        require_numeric_variable();
        expect(',', kCodeComma);
        numeric_expression();
        return kPlain;
    }
    // 64 WRITE#: numeric V, then , E repeatedly.
    Outcome class_write(uint8_t, bool) {
        channel_items(false);
        return kPlain;
    }
    // 66 HIMEM, LOMEM, PAGE, TIME, DATE: = N at a statement start; nothing in
    // an expression.
    Outcome class_resident(uint8_t, bool in_expression) {
        if (!in_expression) {
            expect('=', kCodeEqual);
            numeric_expression();
        }
        return kPlain;
    }
    // 68 one-argument functions: (N), or one operand (a function, a numeric
    // variable, a number, & hex), always stored in brackets; STR$ may have ~.
    Outcome class_one_argument(uint8_t token, bool) {
        if (token == tok::kStrS) {
            skip_blanks();
            if (peek() == '~') {
                ++at_;
                emit(kCodeTilde);
            }
        }
        skip_blanks();
        emit(kCodeOpen);
        uint8_t c = peek();
        KeywordMatch m;
        if (c == '(') {
            ++at_;
            numeric_expression();
            skip_blanks();
            if (peek() != ')') fail();
            ++at_;
        } else if (is_digit(c) || c == '.') {
            numeric_literal();
        } else if (c == '&') {
            hex_literal();
        } else if (keyword_ahead(m)) {
            if (keyword_operand(m) != kNumeric) fail();
        } else {
            require_numeric_variable();
        }
        emit(kCodeClose);
        return kPlain;
    }
    // 6A SORT: [R,] [S,] an array whose first subscript is the constant 0,
    // optionally , and an array whose subscripts are all the constant 0.
    Outcome class_sort(uint8_t, bool) {
        sort_option('R');
        sort_option('S');
        VariableRef key = require_array_element();
        if (!zero_subscripts(key.subscripts_at, true)) fail();
        if (comma()) {
            VariableRef partner = require_array_element();
            if (!zero_subscripts(partner.subscripts_at, false)) fail();
        }
        return kPlain;
    }
    // 6C ASC, EVAL, LEN, VAL: (S) or S, always stored in brackets.
    Outcome class_string_argument(uint8_t, bool) {
        skip_blanks();
        emit(kCodeOpen);
        if (peek() == '(') {
            ++at_;
            string_expression();
            skip_blanks();
            if (peek() != ')') fail();
            ++at_;
        } else {
            string_argument();
        }
        emit(kCodeClose);
        return kPlain;
    }
    // 6E OPENIN, OPENOUT, OPENUP: S.
    Outcome class_open(uint8_t, bool) {
        string_argument();
        return kPlain;
    }

    // ---- Statements and lines.

    bool allowed_at_start(uint8_t token, bool first) const {
        if (token == tok::kEndif) return first;
        if (token < tok::kCommon || token == tok::kError ||
            (token >= tok::kMatPlus && token <= tok::kMatTrans) || token == tok::kSave ||
            token == tok::kDelete)
            return true;
        if (token >= tok::kCont) return first && !numbered_;
        return false;
    }

    // "*", the command word in capitals, the rest unchanged.
    void star_command() {
        ++at_;
        emit(kCodeStar);
        capital_word();
        raw_rest();
    }

    // One statement; returns whether another may follow directly.
    bool statement(bool first) {
        skip_blanks();
        uint8_t c = peek();
        if (c == ':' || c == 13) return false;
        if (c == '*') {
            if (restricted() && !first) fail();
            star_command();
            return false;
        }
        if (c == '=') {  // the result of a multi-line function
            ++at_;
            emit(kCodeEqual);
            expression();
            return false;
        }
        KeywordMatch m;
        if (keyword_ahead(m)) {
            // A keyword refused here is refused once it is written: tokenising
            // stops after it and the blanks that follow.
            if (restricted() && !allowed_at_start(m.token, first)) {
                take_keyword(m);
                fail();
            }
            // An ELSE that does not follow a separator gets one, except at the
            // start of a line (the ELSE of a multi-line IF).
            if (m.token == tok::kElse && length_ > 4 && length_ != separator_end_) emit_separator();
            take_keyword(m);
            return run_class(m, false).then_statements;
        }
        if (is_name_start(c) || c == '!' || c == '?' || c == '$') return class_let(0, false).then_statements;
        fail();
    }

    void statements() {
        bool first = true;
        for (;;) {
            bool then_statements = statement(first);
            first = false;
            skip_blanks();
            uint8_t c = peek();
            if (c == 13) return;
            if (c == ':') {
                ++at_;
                emit_separator();
                continue;
            }
            KeywordMatch m;
            if (keyword_ahead(tok::kElse, m)) continue;
            if (then_statements) continue;
            fail();
        }
    }

    // The line start: the line number into the header, the statements, 13,
    // and the length byte.
    void line() {
        skip_blanks();
        int digits_at = at_;
        uint16_t number = line_number_value(true);
        int digits = at_ - digits_at;
        numbered_ = digits > 0;
        out_[0] = uint8_t(digits);
        out_[1] = uint8_t(number);
        out_[2] = uint8_t(number >> 8);
        length_ = 4;
        statements();
        emit(kCodeEnd);
        out_[3] = uint8_t(length_ - 1);
    }

    // The numeric expression of EVAL, in brackets and ended by 13.
    void bracketed_expression() {
        emit(kCodeOpen);
        numeric_expression();
        skip_blanks();
        if (peek() != 13) fail();
        emit(kCodeClose);
        emit(kCodeEnd);
    }
};

const ClassRoutine kClassRoutines[] = {
    &Tokenizer::class_let,             // 00 LET
    &Tokenizer::class_raw,             // 02 REM DATA
    &Tokenizer::class_nothing_then,    // 04 CLS END ...
    &Tokenizer::class_run,             // 06 RUN
    &Tokenizer::class_def,             // 08 DEF
    &Tokenizer::class_on,              // 0A ON
    &Tokenizer::class_two_numbers,     // 0C DRAW MOVE GCOL
    &Tokenizer::class_number,          // 0E COLOUR MODE ... and the infix keywords
    &Tokenizer::class_input,           // 10 INPUT
    &Tokenizer::class_print,           // 12 PRINT
    &Tokenizer::class_read,            // 14 READ
    &Tokenizer::class_invalid,         // 16 (no keyword)
    &Tokenizer::class_numbers,         // 18 ENVELOPE PLOT SOUND
    &Tokenizer::class_vdu,             // 1A VDU
    &Tokenizer::class_file,            // 1C CHAIN LOAD MERGE SAVE
    &Tokenizer::class_string,          // 1E COMMON COMPLETE EXEC
    &Tokenizer::class_for,             // 20 FOR
    &Tokenizer::class_condition,       // 22 IF WHILE UNTIL
    &Tokenizer::class_target,          // 24 GOTO GOSUB RESTORE ELSE THEN
    &Tokenizer::class_on_targets,      // 26 (the targets of ON)
    &Tokenizer::class_resume,          // 28 RESUME
    &Tokenizer::class_trace,           // 2A TRACE
    &Tokenizer::class_nothing_then,    // 2C CLEAR
    &Tokenizer::class_dim,             // 2E DIM
    &Tokenizer::class_local,           // 30 LOCAL
    &Tokenizer::class_call,            // 32 CALL
    &Tokenizer::class_routine,         // 34 (as 36)
    &Tokenizer::class_routine,         // 36 PROC FN
    &Tokenizer::class_next,            // 38 NEXT
    &Tokenizer::class_no_argument,     // 3A COUNT GET PI ...
    &Tokenizer::class_number,          // 3C ERROR
    &Tokenizer::class_tab,             // 3E TAB(
    &Tokenizer::class_mat_two,         // 40 MATPLUS MATMINUS MATMULT
    &Tokenizer::class_mat_numeric,     // 42 MATINV
    &Tokenizer::class_mat_any,         // 44 MATTRANS
    &Tokenizer::class_inkey,           // 46 INKEY( INKEY$(
    &Tokenizer::class_instr,           // 48 INSTR(
    &Tokenizer::class_mat_numeric,     // 4A MATDET
    &Tokenizer::class_point,           // 4C POINT(
    &Tokenizer::class_rnd,             // 4E RND
    &Tokenizer::class_search,          // 50 SEARCH(
    &Tokenizer::class_varptr,          // 52 VARPTR(
    &Tokenizer::class_left_right,      // 54 LEFT$( RIGHT$(
    &Tokenizer::class_mid,             // 56 MID$(
    &Tokenizer::class_string_repeat,   // 58 STRING$(
    &Tokenizer::class_line_range,      // 5A AUTO LIST RENUMBER
    &Tokenizer::class_delete,          // 5C DELETE
    &Tokenizer::class_invalid,         // 5E LINE TO
    &Tokenizer::class_channel,         // 60 BGET# CLOSE# EOF# EXT# PTR#
    &Tokenizer::class_bput,            // 62 BPUT#
    &Tokenizer::class_write,           // 64 WRITE#
    &Tokenizer::class_resident,        // 66 HIMEM LOMEM PAGE TIME DATE
    &Tokenizer::class_one_argument,    // 68 ABS ... USR
    &Tokenizer::class_sort,            // 6A SORT
    &Tokenizer::class_string_argument, // 6C ASC EVAL LEN VAL
    &Tokenizer::class_open,            // 6E OPENIN OPENOUT OPENUP
};
static_assert(sizeof kClassRoutines / sizeof kClassRoutines[0] == 0x6E / 2 + 1,
              "one routine per class 00..6E");

// Runs `work` on t, recording where it stopped and how much it wrote, also
// when an error is raised.
template <typename Work>
void run(Tokenizer& t, Work work) {
    try {
        work();
    } catch (...) {
        g_tokenizer_stop = t.at_;
        g_tokenized_length = t.length_;
        throw;
    }
    g_tokenizer_stop = t.at_;
    g_tokenized_length = t.length_;
}

}  // namespace

void tokenize_line(const uint8_t* text) {
    g_tokenizer_stop = 0;
    g_tokenized_length = 0;
    Tokenizer t(text, kTextCapacity);
    try {
        run(t, [&] { t.line(); });
    } catch (...) {
        // The bytes so far (the pattern of a LIST IF search).
        if (t.length_ >= 4) t.out_[3] = uint8_t(t.length_ - 1);
        std::memcpy(core::line_buffer(), t.out_, size_t(t.length_));
        throw;
    }
    std::memcpy(core::line_buffer(), t.out_, size_t(t.length_));
}

int tokenize_numeric_expression(const uint8_t* chars, int length, uint8_t* out, int capacity) {
    g_tokenizer_stop = 0;
    g_tokenized_length = 0;
    Tokenizer t(chars, length);
    t.capacity_ = capacity < kLineCapacity ? capacity : kLineCapacity;
    run(t, [&] { t.bracketed_expression(); });
    std::memcpy(out, t.out_, size_t(t.length_));
    return t.length_;
}

}  // namespace program
