// The tokenizer: line numbers, statements, the statement-start rules, the
// class routines and the constant encodings.
#include "program/tokenizer.hpp"

#include <cstring>
#include <initializer_list>

#include "core/errors.hpp"
#include "core/execution.hpp"
#include "program/keywords.hpp"
#include "program/tokens.hpp"

namespace program {

int g_tokenizer_stop = 0;
int g_tokenized_length = 0;

namespace {

namespace tok = tokens;

constexpr uint8_t kCodeByte = 0x01, kCodeWord = 0x02, kCodeLineNumber = 0x03, kCodeLong = 0x04;
constexpr uint8_t kCodeOption = 0x30, kCodeColon = 0x4A, kCodeStar = 0x6F;

struct Tokenizer {
    const uint8_t* in;
    int at = 0;
    uint8_t out[600];
    int length = 4;
    bool typed_without_number = false;

    [[noreturn]] void fail(int error = core::kErrSyntax) {
        g_tokenizer_stop = at;
        core::raise_error(error);
    }
    uint8_t peek() const { return in[at]; }
    void skip_blanks() {
        while (in[at] == ' ') ++at;
    }
    void emit(uint8_t b) {
        if (length >= 300) {
            g_tokenizer_stop = at;
            core::raise_error(core::kErrLineTooLong);
        }
        out[length++] = b;
    }
    bool digit(uint8_t c) const { return c >= '0' && c <= '9'; }

    // Decimal digits as a line number: "Too big" past 16 bits or from 65280.
    uint32_t line_number_value() {
        uint32_t n = 0;
        while (digit(peek())) {
            n = n * 10 + (in[at++] - '0');
            if (n > 0xFFFF) fail(core::kErrTooBig);
        }
        if (n >= 65280) fail(core::kErrTooBig);
        return n;
    }

    void line_number_literal() {
        uint32_t n = line_number_value();
        emit(kCodeLineNumber);
        emit(uint8_t(n));
        emit(uint8_t(n >> 8));
    }

    void integer_constant(uint32_t n) {
        if (n < 256) {
            emit(kCodeByte);
            emit(uint8_t(n));
        } else if (n < 65536) {
            emit(kCodeWord);
            emit(uint8_t(n));
            emit(uint8_t(n >> 8));
        } else {
            emit(kCodeLong);
            for (int i = 0; i < 4; ++i) emit(uint8_t(n >> (8 * i)));
        }
    }

    // Numeric expression: for now a decimal integer literal.
    void numeric_expression() {
        skip_blanks();
        if (!digit(peek())) fail();
        uint64_t n = 0;
        while (digit(peek())) {
            n = n * 10 + (in[at++] - '0');
            if (n > 2147483647) fail();
        }
        integer_constant(uint32_t(n));
        skip_blanks();
    }

    // The rest of the line as raw text (REM, DATA, star commands).
    void raw_rest() {
        while (peek() != 13) emit(in[at++]);
    }

    void star_command() {
        emit(kCodeStar);
        ++at;
        while (peek() != ' ' && peek() != 13) {
            uint8_t c = in[at++];
            emit(c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c);
        }
        raw_rest();
    }

    // Class 0x02: REM and DATA.
    void class_raw() {
        int probe = at;
        while (in[probe] == ' ') ++probe;
        if (in[probe] == '*') {
            at = probe + 1;
            emit('*');
            while (peek() != ' ' && peek() != 13) {
                uint8_t c = in[at++];
                emit(c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c);
            }
        }
        raw_rest();
    }

    // Class 0x2A: TRACE ON / OFF / line, then P, then S.
    void class_trace() {
        KeywordMatch m;
        if (match_keyword(in + at, m) && (m.token == tok::kOn || m.token == tok::kOff)) {
            emit(m.token);
            at += m.length;
        } else if (digit(peek())) {
            line_number_literal();
        } else {
            fail();
        }
        skip_blanks();
        for (uint8_t option : {uint8_t('P'), uint8_t('S')}) {
            if (peek() == option) {
                emit(kCodeOption);
                emit(option);
                ++at;
                skip_blanks();
            }
        }
    }

    bool allowed_at_start(uint8_t token, bool first) const {
        if (token < 0xAC || token == tok::kError || (token >= tok::kMatPlus && token <= tok::kMatTrans) ||
            token == tok::kSave || token == tok::kDelete)
            return token != tok::kEndif || first;
        if (token >= tok::kCont) return first && typed_without_number;
        return false;
    }

    // One statement; returns after it, before the separator.
    void statement(bool first) {
        skip_blanks();
        uint8_t c = peek();
        if (c == ':' || c == 13) return;
        if (c == '*') {
            if (!first) fail();
            star_command();
            return;
        }
        KeywordMatch m;
        if (!match_keyword(in + at, m)) fail();
        if (!allowed_at_start(m.token, first)) fail();
        at += m.length;
        emit(m.token);
        skip_blanks();
        switch (m.tokenizer_class) {
            case 0x02: class_raw(); return;
            case 0x04: return;
            case 0x06:  // RUN: optionally a line number or an expression
                if (digit(peek())) line_number_literal();
                return;
            case 0x2A: class_trace(); return;
            case 0x3C: numeric_expression(); return;
            default: fail();
        }
    }

    void line() {
        skip_blanks();
        int digits_start = at;
        uint32_t number = line_number_value();
        int digits = at - digits_start;
        typed_without_number = digits == 0;
        out[0] = uint8_t(digits);
        out[1] = uint8_t(number);
        out[2] = uint8_t(number >> 8);
        bool first = true;
        for (;;) {
            statement(first);
            first = false;
            skip_blanks();
            uint8_t c = peek();
            if (c == 13) break;
            if (c == ':') {
                emit(kCodeColon);
                ++at;
                continue;
            }
            KeywordMatch m;
            if (match_keyword(in + at, m) && m.token == tok::kElse) {
                if (out[length - 1] != kCodeColon) emit(kCodeColon);
                continue;
            }
            fail();
        }
        emit(13);
        out[3] = uint8_t(length - 1 > 255 ? 255 : length - 1);
    }
};

}  // namespace

void tokenize_line(const uint8_t* text) {
    Tokenizer t{text, 0, {}, 4, false};
    g_tokenizer_stop = 0;
    t.line();
    g_tokenized_length = t.length;
    g_tokenizer_stop = t.at;
    int copy = t.length > 256 ? 256 : t.length;
    std::memcpy(core::line_buffer(), t.out, size_t(copy));
}

}  // namespace program
