// The detokenizer on hand-built lines: the blank table of print_token, the
// indentation counter, every code of the line format, names from their
// records, constants in their stored form, lines damaged by pokes; Escape
// during a listing; and the round trip: a program that uses every keyword is
// typed, listed, the listing typed back in after a fresh start, and the two
// tokenised programs compared byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "core/execution.hpp"
#include "core/keyboard_input.hpp"
#include "core/workspace.hpp"
#include "platform/keyboard.hpp"
#include "platform/memory.hpp"
#include "program/keywords.hpp"
#include "program/lister.hpp"
#include "program/program_store.hpp"
#include "program/tokenizer.hpp"
#include "program/tokens.hpp"
#include "tests/support/session.hpp"
#include "values/variables.hpp"

namespace {

using namespace program::tokens;
using Bytes = std::vector<uint8_t>;

// Codes that serve as the following byte in the print_token tables; kEnd is the 13 that stands
// after a line's last statement.
constexpr uint8_t kChannel = 0x33, kOpen = 0x38, kColon = 0x4A, kEnd = 0x0D;

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// A code followed by a 16-bit value, low byte first. For names the value is the reference found in
// the record, and the code tells the kind: 0x11 for a real, 0x10 for an integer, 0x1C for a
// string.
Bytes ref(uint8_t code, uint16_t at) { return {code, uint8_t(at), uint8_t(at >> 8)}; }
// The code 0x07 and the eight bytes of the double, lowest first: 1.5, with the bits
// 0x3FF8000000000000, is stored as six zeros, 0xF8 and 0x3F.
Bytes real_constant(uint64_t bits) {
    Bytes b{0x07};
    for (int i = 0; i < 8; ++i) b.push_back(uint8_t(bits >> (8 * i)));
    return b;
}
// The code 0x0C, a length byte and the characters. A quote inside the string is stored once and
// doubled in the listing. The length is a single byte, so s may have at most 255 characters.
Bytes text(const std::string& s) {
    Bytes b{0x0C, uint8_t(s.size())};
    b.insert(b.end(), s.begin(), s.end());
    return b;
}
// Characters without code or length, for REM, DATA and star commands, whose text runs on to the
// end of the line.
Bytes raw(const std::string& s) { return Bytes(s.begin(), s.end()); }

class Lister : public ::testing::Test {
protected:
    void SetUp() override { test::fresh_interpreter(host_); }

    // Field 1 of the record of `name`, created if new.
    uint16_t record(const std::string& name) {
        // The name goes in with its length and includes its suffix, such as % or $( . Procedure
        // and function names begin with the byte of their keyword, 0xA4 or 0xE7.
        return values::find_variable(reinterpret_cast<const uint8_t*>(name.data()), int(name.size()))
            .reference;
    }
    // What the screen shows for the call, the line feeds as '\n'.
    template <typename F>
    std::string shown(F f) {
        // Clearing first means that the returned text comes from f alone, so calls can follow one
        // another within a test.
        host_.output.clear();
        f();
        return host_.output;
    }
    // Line 10 holding `statements`, listed with the counter at `indentation`.
    std::string listed(const Bytes& statements, uint8_t indentation = 1) {
        test::store(10, statements);
        // Listing can change the counter, so it is set for each call and not carried over from the
        // last one.
        program::g_indentation = indentation;
        // list_line takes an offset into the program block, not a line number, hence the lookup.
        return shown([] { program::list_line(program::find_line(10)); });
    }

    test::ScriptHost host_;
};

TEST_F(Lister, PrintTokenBlankTable) {
    struct Case {
        // The same token can come out differently depending on the byte after it: PRINT takes a
        // blank before a constant (0x01) but none before kChannel or kOpen, whereas AND, OR and
        // MOD keep theirs even before a bracket. At the line end NEXT still takes a blank and
        // ENDPROC does not. 0x87 is a second code that prints as COLOUR, and 0x7D and 0x9E print
        // nothing.
        uint8_t token, next;
        const char* shown;
    } cases[] = {
        {kPrint, 0x01, "PRINT "},        {kPrint, kChannel, "PRINT"},   {kInput, kChannel, "INPUT"},
        {kRead, 0x11, "READ "},          {kPrint, kOpen, "PRINT"},      {kLeftS, 0x0C, "LEFT$("},
        {kMod, kOpen, "MOD "},           {kAnd, 0x11, "AND "},          {kOr, kOpen, "OR "},
        {kAbs, kOpen, "ABS"},            {kAbs, 0x11, "ABS"},           {kStrS, 0x6E, "STR$ "},
        {kRem, ' ', "REM"},              {kEndproc, kEnd, "ENDPROC"},   {kEndif, kEnd, "ENDIF"},
        {kRepeat, kColon, "REPEAT "},    {kLet, 0x11, "LET "},          {kDef, kProc, "DEF "},
        {kOn, kError, "ON "},            {kBput, kChannel, "BPUT#"},    {kClose, 0x10, "CLOSE#"},
        {kColour, 0x01, "COLOUR "},      {kSort, 0x21, "SORT "},        {kGoto, 0x03, "GOTO "},
        {kProc, 0x10, "PROC"},           {kNext, kEnd, "NEXT "},        {kHimem, 0x4D, "HIMEM"},
        {kTime, kEnd, "TIME"},           {kComplete, kEnd, "COMPLETE"}, {kError, 0x01, "ERROR "},
        {kLine, 0x1C, "LINE "},          {kStep, 0x01, "STEP "},        {kThen, kEnd, "THEN "},
        {kMatPlus, 0x21, "MATPLUS "},    {kAtn, 0x11, "ATN "},          {kOff, kEnd, "OFF"},
        {kTab, 0x01, "TAB("},            {kThis, kEnd, "THIS"},         {kMatDet, 0x21, "MATDET"},
        {kErr, kEnd, "ERR"},             {kNot, 0x11, "NOT "},          {kFn, 0x11, "FN "},
        {kTo, 0x01, "TO "},              {kPi, kEnd, "PI "},            {kRenumber, kEnd, "RENUMBER "},
        {kWend, kEnd, "WEND"},           {0x87, 0x01, "COLOUR "},       {kStar, 'C', "*"},
        {0x7D, 0x01, ""},                {0x9E, 0x01, ""},
    };
    for (const Case& c : cases) {
        // Cast to int so that the trace shows the code as a number and not as a character.
        SCOPED_TRACE(int(c.token));
        EXPECT_EQ(shown([&] { program::print_token(c.token, c.next, 0); }), c.shown);
    }
}

TEST_F(Lister, PrintTokenIndentationTable) {
    struct Case {
        // THEN raises the counter if the line ends after it, as in a multi-line IF, but not before
        // a statement. NEXT lowers 3 to 2 and leaves 1 alone. ENDPROC lowers after THEN but not
        // after a colon, so the previous byte matters as well. REPEAT at 255 stays at 255 instead
        // of wrapping round to 0.
        uint8_t token, next, previous, before, after;
    } cases[] = {
        {kRepeat, kEnd, 0, 1, 2},  {kDef, kProc, 0, 3, 4},     {kFor, 0x11, 0, 1, 2},
        {kWhile, 0x11, 0, 1, 2},   {kThen, kEnd, 0x11, 1, 2},   {kThen, kPrint, 0x11, 1, 1},
        {kNext, kEnd, 0, 3, 2},    {kNext, kEnd, 0, 1, 1},      {kUntil, 0x11, 0, 2, 1},
        {kWend, kEnd, 0, 2, 1},    {kEndif, kEnd, 0, 2, 1},     {kEndproc, kEnd, 0, 2, 1},
        {kEndproc, kEnd, kThen, 2, 1}, {kEndproc, kEnd, kColon, 2, 2}, {kElse, kPrint, kColon, 2, 2},
        {kReturn, kEnd, 0, 2, 2},  {kRepeat, kEnd, 0, 255, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.token));
        program::g_indentation = c.before;
        // The text is thrown away here; calling through shown just keeps it out of the output of
        // later checks.
        shown([&] { program::print_token(c.token, c.next, c.previous); });
        EXPECT_EQ(program::g_indentation, c.after);
    }
}

TEST_F(Lister, EveryCodeOfALine) {
    // The records have to exist before the table is built, because its lines embed their
    // references. The literal "\xE7" "f" is split because a hex escape takes in all hex digits
    // that follow, and f is one.
    const uint16_t x = record("x"), n = record("n%"), s = record("s$"), a = record("a("),
                   b = record("b$("), proc = record("\xA4go"), fn = record("\xE7" "f");
    struct Case {
        const char* what;
        // Constants are stored low byte first: 0x02, 0x2C, 0x01 is 0x012C or 300, and 0x04, 0x70,
        // 0x11, 0x01, 0 is 0x00011170 or 70000. A hex constant has a count byte before its digits'
        // bytes; of the five bytes 1 to 5 the lowest four are shown, giving &4030201.
        Bytes statements;
        // The blank after a real's name keeps it apart from a keyword that may follow; % and $
        // already end the other names. The trailing "\n" is part of what list_line prints.
        const char* shown;
    } cases[] = {
        {"byte, word, long constants", {kPrint, 0x01, 0, 0x3C, 0x02, 0x2C, 0x01, 0x3C, 0x04, 0x70, 0x11, 0x01, 0},
         "   10 PRINT 0,300,70000\n"},
        {"real constants in the general format",
         cat({{kPrint}, real_constant(0x3FF8000000000000), {0x3C}, real_constant(0x4202A05F20000000),
              {0x3C}, real_constant(0x3FB999999999999A), {0x3C}, real_constant(0x41E65A0BC0000000)}),
         "   10 PRINT 1.5,1E10,0.1,3E9\n"},
        {"line-number reference", {kGoto, 0x03, 0xE8, 0x03}, "   10 GOTO 1000\n"},
        {"hex: capitals, no leading zeros, the lowest four bytes",
         {kPrint, 0x36, 1, 0x0F, 0x3C, 0x36, 2, 0x00, 0x01, 0x3C, 0x36, 1, 0, 0x3C, 0x36, 5, 1, 2, 3, 4, 5},
         "   10 PRINT &F,&100,&0,&4030201\n"},
        {"strings with doubled quotes", cat({{kPrint}, text("A\"B"), {0x3B}, text("")}),
         "   10 PRINT \"A\"\"B\"+\"\"\n"},
        {"names: a real takes a blank, integer and string none", cat({ref(0x11, x), {0x4D}, ref(0x10, n),
                                                                     {0x3B}, {0x01, 1}}),
         "   10 x =n%+1\n"},
        {"string variable", cat({ref(0x1C, s), {0x4D}, text("q")}), "   10 s$=\"q\"\n"},
        {"array elements: the count byte is skipped",
         cat({ref(0x21, a), {2, 0x01, 1, 0x3C, 0x01, 2, 0x39, 0x4D}, ref(0x2C, b), {1, 0x01, 0, 0x39}}),
         "   10 a(1,2)=b$(0)\n"},
        {"a procedure call: keyword then name", cat({{kProc}, ref(0x10, proc), {kOpen, 0x01, 1, 0x39}}),
         "   10 PROCgo(1)\n"},
        {"a real function name takes a blank", cat({ref(0x11, x), {0x4D, kFn}, ref(0x11, fn)}),
         "   10 x =FN f \n"},
        {"operator pairs and braces",
         {kIf, 0x01, 1, 0x47, 0x01, 2, 0x4A, kIf, 0x01, 1, 0x48, 0x01, 2, 0x4A, kIf, 0x01, 1, 0x49, 0x01, 2},
         "   10 IF 1<=2:IF 1<>2:IF 1>=2\n"},
        {"INPUT display list", {kInput, 0x6B, 0x0C, 1, 'a', 0x4B, 0x6D}, "   10 INPUT {\"a\"}\n"},
        {"option letters and the blank of 0x30", {kTrace, kOn, 0x30, 'P', 0x30, 'S'}, "   10 TRACE ON  P S\n"},
        {"punctuation", {kPrint, 0x37, 0x4B, 0x6E, 0x01, 1, 0x3A, 0x01, 2, 0x5E, 0x01, 3},
         "   10 PRINT ';~1*2^3\n"},
        {"the blank before THEN unless after a blank or colon",
         cat({{kIf}, ref(0x10, n), {kThen, kPrint, 0x01, 1, kColon, kElse, kPrint, 0x01, 2}}),
         "   10 IF n% THEN PRINT 1:ELSE PRINT 2\n"},
        {"the blank before MOD and TO", {kFor, 0x10, uint8_t(n), uint8_t(n >> 8), 0x4D, 0x01, 1, kTo, 0x01, 7, kMod, 0x01, 3},
         "   10 FOR n%=1 TO 7 MOD 3\n"},
        {"REM text unchanged", cat({{kRem}, raw("  hello: \"x")}), "   10 REM  hello: \"x\n"},
        {"DATA text unchanged", cat({{kData}, raw(" 1,two")}), "   10 DATA 1,two\n"},
        {"star command", cat({{kStar}, raw("CAT  x")}), "   10 *CAT  x\n"},
        {"a 13 inside a constant does not end the line",
         cat({{kPrint}, real_constant(0x400000000000000D), {0x3C, 0x01, 13}}), "   10 PRINT 2,13\n"},
        {"codes tokenised text never holds print nothing", {kPrint, 0x05, 0x01, 1}, "   10 PRINT 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter stands at its default of 1 here, which accounts for the one blank between
        // the number and the first statement.
        EXPECT_EQ(listed(c.statements), c.shown);
    }
}

TEST_F(Lister, ALineOfANumberAloneShowsTheNumberAndOneBlank) {
    // Typing a number alone deletes; a loaded program can hold such a line.
    const uint8_t block[] = {13, 10, 0, 4, 13, 0xFF, 0xFF, 0};
    // One line of header alone, with number 10 and length 4, then the end mark 13, 0xFF, 0xFF and
    // the closing zero. It is copied straight into the block.
    std::memcpy(core::block_ptr(core::kProgramBlock), block, sizeof block);
    // Seven of the eight bytes count as used; the closing zero does not.
    core::g_blocks.block[core::kProgramBlock].used = 7;
    program::g_indentation = 1;
    // The line is the first in the block, so its offset is 0.
    EXPECT_EQ(shown([] { program::list_line(0); }), "   10 \n");
}

TEST_F(Lister, IndentationAtTheLineStart) {
    struct Case {
        const char* what;
        Bytes statements;
        // An ordinary line shows as many blanks as the counter says. NEXT and RETURN show one
        // fewer, so NEXT at 3 gives two blanks and RETURN at 1 gives none. ELSE at 1 also gets
        // none from the counter, and its single blank is the one printed before the keyword.
        uint8_t before, after;
        const char* shown;
    } cases[] = {
        {"ordinary line: counter blanks", {kPrint}, 2, 2, "   10  PRINT \n"},
        {"closing keyword: one less", {kNext}, 3, 2, "   10  NEXT \n"},
        {"ELSE at counter 1: the blank before ELSE only", {kElse}, 1, 1, "   10 ELSE \n"},
        {"RETURN at counter 1 meets the number", {kReturn}, 1, 1, "   10RETURN\n"},
        {"= lowers the counter for good", {0x4D, 0x01, 1}, 3, 2, "   10  =1\n"},
        {"= never below 1", {0x4D, 0x01, 1}, 1, 1, "   10 =1\n"},
        {"multi-line IF", {kIf, 0x01, 1, kThen}, 1, 2, "   10 IF 1 THEN \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(listed(c.statements, c.before), c.shown);
        // Read after listed, which set the counter to the case's starting value and let the
        // listing change it.
        EXPECT_EQ(program::g_indentation, c.after);
    }
}

TEST_F(Lister, RealsIgnoreTheDecimalPlacesAndFormatOfAtPercent) {
    uint8_t* at = core::block_ptr(core::kVariablesBlock, core::kAtPercentValue);
    platform::put32(at, 0x00020310);  // fixed format, 3 places, width 16
    // Under the format just set 1.5 would print as 1.500, padded to the width; the listing has to
    // show the plain constant, or typing it back could give another value.
    EXPECT_EQ(listed(cat({{kPrint}, real_constant(0x3FF8000000000000), {0x3C, 0x01, 7}})),
              "   10 PRINT 1.5,7\n");
    // The listing must also leave the variable as the user set it, whatever format it works with
    // meanwhile.
    EXPECT_EQ(platform::get32(at), 0x00020310u);
    // The width still decides the digits: 16 gives 15 of them.
    EXPECT_EQ(listed(cat({{kPrint}, real_constant(0x3FF5555555555555)})), "   10 PRINT 1.33333333333333\n");
}

TEST_F(Lister, DamagedLinesStopAtTheirEnd) {
    // A string whose length runs past the line's end prints nothing of it.
    EXPECT_EQ(listed({kPrint, 0x01, 1, 0x3C, 0x0C, 200, 'A'}), "   10 PRINT 1,\n");
    // A name reference outside the records prints no name.
    EXPECT_EQ(listed({kPrint, 0x11, 0xF0, 0xFF}), "   10 PRINT \n");
    // A stored length beyond the program's end is cut at the end.
    test::store(10, {kPrint, 0x01, 1});
    uint16_t at = program::find_line(10);
    // The true length is 7: four bytes of header and three of statements. The poke makes the line
    // claim far more than the program holds.
    core::block_ptr(core::kProgramBlock)[at + 3] = 250;
    program::g_indentation = 1;
    std::string s = shown([&] { program::list_line(at); });
    // Just the first fourteen characters are compared, the proper listing of the line with its
    // line feed; the test leaves open what may follow them.
    EXPECT_EQ(s.substr(0, 14), "   10 PRINT 1\n");
}

TEST_F(Lister, EscapeEndsAListingSilently) {
    for (int n = 1; n <= 50; ++n) test::store(uint16_t(n * 10), {kRem});
    // The handlers must be in place before the key is pressed, since it is their hook that sets
    // the flag LIST looks at.
    core::install_keyboard_handlers();
    platform::keyboard::press(27);  // the hook sets the key-pressed flag
    const char* list = "LIST\r";
    program::tokenize_line(reinterpret_cast<const uint8_t*>(list));
    core::set_text_block(core::kLineBufferSegment);
    core::g_exec.line = 0;
    // Execution starts after the four header bytes of the line buffer.
    core::g_exec.statement_offset = 4;
    std::string s = shown([] {
        try {
            core::run_statements();
            // A plain return from run_statements is a failure too; Escape has to leave by way of
            // ReturnToPrompt.
            ADD_FAILURE() << "LIST did not return to the prompt";
        } catch (const core::ReturnToPrompt&) {
        }
    });
    // Fifty lines are stored, so an empty screen shows that the listing stopped before the first
    // of them and that no message was printed.
    EXPECT_EQ(s, "");
    EXPECT_TRUE(core::typeahead_empty());  // no Escape left for the next read
}

// ---- The round trip.

// Every keyword, in the syntax the tokenizer accepts. Typed in ascending
// order, so that the records are made in the order the listing names them.
const char* const kEveryKeyword[] = {
    "10 REM every keyword, listed and typed back in",
    "20 DIM a(3),b%(2,2),c$(4),blk% 20",
    "30 LET x=1:y%=2:z$=\"say \"\"hi\"\"\"",
    "40 IF x=1 AND y%<>2 OR NOT x>=3 EOR x<=4 THEN PRINT \"yes\" ELSE PRINT \"no\"",
    "50 FOR i%=1 TO 10 STEP 2:PRINT i%;:NEXT i%",
    "60 REPEAT:x=x+1:UNTIL x>5",
    "70 WHILE x>0:x=x-1:WEND",
    "80 WHILE x<0:ENDWHILE",
    "90 ON x GOTO 100,110 ELSE 120",
    "100 ON y% GOSUB 200,210",
    "110 GOSUB 200:GOTO 120",
    "120 PRINT ABS(-1),ACS(0.5),ADVAL(1),ASC(\"A\"),ASN(0.5),ATN(1)",
    "130 PRINT COS(0),DEG(1),EXP(1),INT(2.5),LN(2),LOG(10),RAD(90),SGN(-3),SIN(0),SQR(4),TAN(1),USR(0)",
    "140 PRINT CHR$(65),STR$(12),STR$~(255),SPC(3),LEFT$(\"abc\",2),MID$(\"abcde\",2,3),RIGHT$(\"abc\",1),"
    "STRING$(3,\"ab\")",
    "150 PRINT LEN(\"abc\"),VAL(\"12\"),EVAL(\"1+2\"),INSTR(\"hello\",\"l\",2),PI,TRUE,FALSE,COUNT,POS,VPOS",
    "160 PRINT ERL,ERR,GET,GET$,INKEY(10),INKEY$(10),RND,RND(6),TIME,DATE,HIMEM,LOMEM,PAGE",
    "170 PRINT 7 MOD 3,7 DIV 2,&FF,&1A2B,1.5,2E10,1E-5,300,70000,3000000000,0.125",
    "180 COLOUR 1:COLOR 2:MODE 1:WIDTH 40:PRECISION 7:CLS:CLG",
    "190 DRAW 100,100:MOVE 0,0:GCOL 0,1:PLOT 69,10,10:SOUND 1,-15,53,10:ENVELOPE 1,2,3,4",
    "200 VDU 7,8;9:RETURN",
    "210 PROCone(1,\"a\"):x=FNtwo%(2):z$=FNthree$:y%=FNfour%:RETURN",
    "220 DEF PROCone(p,q$)",
    "230 LOCAL r,s%",
    "240 IF r THEN ENDPROC",
    "245 ENDPROC",
    "250 DEF FNtwo%(n)=n*2",
    "260 DEF FNthree$=\"x\"",
    "270 DEF FNfour%",
    "280 =4",
    "290 CALL &1000,x,y%",
    "300 f%=OPENIN \"in\":g%=OPENOUT \"out\":h%=OPENUP \"up\"",
    "310 PRINT#f%,x,z$:INPUT#f%,x,z$:BPUT#f%,65:x=BGET#f%:CLOSE#f%:CLOSE#0",
    "320 WRITE#f%,x,z$:READ#f%,z$:PRINT EOF#f%,EXT#f%,PTR#f%:PTR#f%=0",
    "330 INPUT \"name\";z$:INPUT LINE z$:READ x,z$:DATA 1,two,\"three\"",
    "340 RESTORE 330:RESTORE",
    "350 PRINT TAB(10);x;TAB(1,2);~y%;'",
    "360 ON ERROR GOTO 400",
    "370 ON ERROR OFF",
    "380 ERROR 17",
    "390 TRACE ON:TRACE OFF:TRACE 100",
    "400 RESUME NEXT",
    "410 RESUME 100",
    "420 RESUME",
    "430 RESUME THIS",
    "440 CHAIN \"prog\":CHAIN \"prog\",COMMON",
    "450 SAVE \"prog\":SAVE \"prog\",T:SAVE \"prog\",COMPLETE",
    "460 EXEC \"PRINT 1\"",
    "470 IF x THEN",
    "480 PRINT \"multi\"",
    "490 ELSE",
    "500 PRINT \"line\"",
    "510 ENDIF",
    "520 SORT a(0)",
    "530 x=SEARCH(a(0),1)",
    "540 MATPLUS a(0),a(0)",
    "550 MATMINUS a(0),(2)",
    "560 MATMULT a(0),a(0)",
    "570 MATINV a(0):MATTRANS a(0)",
    "580 x=MATDET a(0)",
    "590 x=VARPTR(x):z$=CGET$",
    "600 DELETE 1000,2000",
    "610 *CAT",
    "620 CLEAR:REPORT:STOP:END",
    "630 x=?blk%+!blk%+blk%?1+blk%!2:?blk%=1:!blk%=2:$blk%=\"ab\"",
    "640 x=(x+1)*2/3-4^2:z$=z$+\"a\"",
    "650 IF z$>\"a\" THEN 100",
    "660 RUN",
    "670 FOR t=1 TO n STEP 2:NEXT",
    "680 HIMEM=HIMEM:LOMEM=LOMEM:PAGE=PAGE:TIME=0",
    "690 x=POINT(1,2)",
};

// The commands that only an unnumbered typed line may hold; a program file
// in text form can hold them, so they go round in that mode.
const char* const kCommands[] = {
    "10 CONT", "20 MERGE \"x\"", "30 LOAD \"x\"", "40 NEW", "50 AUTO 100,10",
    "60 LIST 10,20", "70 LIST ,20 IF PRINT x", "80 RENUMBER 100,10,5",
};

Bytes program_block() {
    const uint8_t* p = core::block_ptr(core::kProgramBlock);
    // One byte more than the used count, to take in the zero that closes the program.
    return Bytes(p, p + core::block_used(core::kProgramBlock) + 1);
}
Bytes variables_block() {
    const uint8_t* p = core::block_ptr(core::kVariablesBlock);
    return Bytes(p, p + core::block_used(core::kVariablesBlock));
}

// The listed lines of a session that ends with LIST.
std::vector<std::string> listing_of(const std::string& screen) {
    std::vector<std::string> lines;
    // The last prompt with LIST is the one wanted, hence the search from the end; with no match
    // the result is an empty listing.
    size_t at = screen.rfind(">LIST\n");
    if (at == std::string::npos) return lines;
    // Six is the length of ">LIST\n", so reading begins at the first listed line.
    std::istringstream in(screen.substr(at + 6));
    // The next prompt ends the listing. Reading line[0] is valid for an empty line as well, where
    // it yields the terminating zero.
    for (std::string line; std::getline(in, line) && line[0] != '>';) lines.push_back(line);
    return lines;
}

// Types the lines in a fresh session, then LIST; the listing and the blocks.
struct Typed {
    std::vector<std::string> listing;
    // Copies, because the blocks belong to the one global workspace and the next session
    // overwrites them.
    Bytes program, variables;
    std::string screen;
};
// The lines go through the keyboard like a user's typing, so the tokenizer and the storing of
// lines at the prompt are exercised together. The blocks are read once the session has ended.
Typed type_and_list(const std::vector<std::string>& lines) {
    test::ScriptHost host;
    for (const std::string& l : lines) host.type(l + "\n");
    host.type("LIST\n");
    Typed t;
    t.screen = test::run_session(host);
    t.listing = listing_of(t.screen);
    t.program = program_block();
    t.variables = variables_block();
    return t;
}

// Lines whose stored bytes differ between the two programs.
std::string differing_lines(const std::vector<test::Line>& a, const std::vector<test::Line>& b,
                            const std::vector<std::string>& listing) {
    std::string out;
    // Compares as far as the shorter program goes; a difference in length is left to the
    // comparison of whole blocks.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (!(a[i] == b[i])) out += (i < listing.size() ? listing[i] : "?") + "\n";
    return out;
}

TEST(ListingRoundTrip, EveryKeywordTypedBackInGivesTheSameBytes) {
    std::vector<std::string> typed(std::begin(kEveryKeyword), std::end(kEveryKeyword));
    Typed first = type_and_list(typed);
    // Without its first letter the word matches both "Error" and "error" in a report, while the
    // keyword ERROR in the echoed lines is in capitals and does not match. After a rejected line
    // the later comparisons would mean little, so the test stops.
    ASSERT_EQ(first.screen.find("rror"), std::string::npos) << first.screen;
    // Taken before the second session replaces the program.
    const std::vector<test::Line> first_lines = test::program_lines();
    ASSERT_EQ(first.listing.size(), typed.size());

    // The listing is typed as it stands, with its leading blanks, indentation and the blanks after
    // real names, all of which the tokenizer has to drop again.
    Typed second = type_and_list(first.listing);
    EXPECT_EQ(second.screen.find("rror"), std::string::npos) << second.screen;
    // Comes before the block comparisons because it names the listed lines that differ, which a
    // dump of bytes would not.
    EXPECT_EQ(differing_lines(first_lines, test::program_lines(), first.listing), "");
    EXPECT_EQ(second.program, first.program);
    // The stored lines hold references into this block, so the records have to arise in the same
    // order and with the same contents both times.
    EXPECT_EQ(second.variables, first.variables);
    EXPECT_EQ(second.listing, first.listing);
}

TEST(ListingRoundTrip, RealFunctionsWithArgumentsTypeBackIn) {
    // A real function's name is listed with a blank after it, so a call with
    // arguments lists as FN f (2); typed back in, that must be the same call.
    std::vector<std::string> typed = {"10 DEF FNf(n)=n*2", "20 x=FNf(2)+FNf"};
    Typed first = type_and_list(typed);
    ASSERT_EQ(first.listing, std::vector<std::string>({"   10 DEF FN f (n )=n *2", "   20  x =FN f (2)+FN f "}));
    Typed second = type_and_list(first.listing);
    EXPECT_EQ(second.screen.find("rror"), std::string::npos) << second.screen;
    // A call read as FNf followed by a separate bracket, or as a different name, would change
    // these bytes.
    EXPECT_EQ(second.program, first.program);
}

TEST(ListingRoundTrip, CommandsInATextProgram) {
    test::ScriptHost host;
    // Tokenizes and stores lines without running them, then lists the result. The commands in it,
    // NEW and LOAD among them, therefore have no effect on the test.
    auto tokenise_all = [&](const std::vector<std::string>& lines) {
        test::fresh_interpreter(host);
        // In this mode a numbered line may hold a command. The mode is global, so it is put back
        // before the listing.
        program::g_tokenizer_mode = program::kModeTextLoad;
        for (const std::string& l : lines) {
            std::string t = l + "\r";
            program::tokenize_line(reinterpret_cast<const uint8_t*>(t.c_str()));
            // The tokenizer leaves its result in the line buffer, and it has to be stored before
            // the next line overwrites it.
            program::store_line(core::line_buffer());
        }
        program::g_tokenizer_mode = program::kModeNormal;
        // Drops what the reset and the storing may have written, leaving the listing alone to be
        // split into lines.
        host.output.clear();
        program::g_indentation = 1;
        for (const test::Line& l : test::program_lines()) program::list_line(program::find_line(l.number));
        std::vector<std::string> listing;
        std::istringstream in(host.output);
        for (std::string line; std::getline(in, line);) listing.push_back(line);
        return listing;
    };
    std::vector<std::string> listing = tokenise_all({std::begin(kCommands), std::end(kCommands)});
    // Copied now, since the second pass resets the program block.
    const Bytes first = program_block();
    EXPECT_EQ(tokenise_all(listing), listing);
    // By now the block holds the program made from the listing, so this compares the stored bytes
    // and not just their listed form.
    EXPECT_EQ(program_block(), first);
}

// The keyword tokens of a tokenised line, found by walking it code by code
// in the line format: the bytes of constants, variable references, string
// literals and the raw text after a star command, REM or DATA are skipped, so
// a byte there that happens to equal a token does not count as its keyword.
std::set<uint8_t> keyword_tokens(const uint8_t* line) {
    std::set<uint8_t> tokens;
    const uint8_t* end = line + line[3];
    for (const uint8_t* p = line + 4; p < end && *p != 0x0D;) {
        const uint8_t code = *p++;
        if (code >= 0x6F) {
            tokens.insert(code);
            if (code <= 0x71) break;  // star command, REM, DATA: raw text to the end
            continue;
        }
        switch (code) {
            case 0x01: case 0x30: p += 1; break;
            case 0x02: case 0x03: case 0x10: case 0x11: case 0x1C: p += 2; break;
            case 0x20: case 0x21: case 0x2C: p += 3; break;  // reference and subscript count
            case 0x04: p += 4; break;
            case 0x07: p += 8; break;
            case 0x0C: case 0x36: p += 1 + *p; break;
            default: break;  // punctuation and option letters: the code alone
        }
    }
    return tokens;
}

TEST(ListingRoundTrip, TheProgramsUseEveryKeyword) {
    // Both programs together hold every token of the keyword table, each as
    // a keyword of some line.
    std::set<uint8_t> used;
    test::ScriptHost host;
    test::fresh_interpreter(host);
    auto tokenise = [&](const char* l) {
        std::string t = std::string(l) + "\r";
        program::tokenize_line(reinterpret_cast<const uint8_t*>(t.c_str()));
        for (uint8_t token : keyword_tokens(core::line_buffer())) used.insert(token);
    };
    for (const char* l : kEveryKeyword) tokenise(l);
    program::g_tokenizer_mode = program::kModeTextLoad;
    for (const char* l : kCommands) tokenise(l);
    program::g_tokenizer_mode = program::kModeNormal;
    for (const program::Keyword& k : program::kKeywords)
        EXPECT_TRUE(used.count(k.token)) << k.spelling;
}

TEST(ListingRoundTrip, TheWalkCountsKeywordsOnly) {
    // A token's byte inside a constant, a string, a name or a remark is no
    // use of its keyword: &85 holds PRINT's byte, "\x94" FOR's, 133 PRINT's.
    test::ScriptHost host;
    test::fresh_interpreter(host);
    std::string t = "10 x=&85+133:y$=\"\x94\":REM \x95\r";
    program::tokenize_line(reinterpret_cast<const uint8_t*>(t.c_str()));
    EXPECT_EQ(keyword_tokens(core::line_buffer()), std::set<uint8_t>({0x70}));
}

TEST(ListingRoundTrip, ListingsAsWrittenOut) {
    // The blank rules, indentation and constant forms on lines of the
    // keyword program, with the listing written out by hand from the rules.
    Typed t = type_and_list({
        "10 FOR i%=1 TO 10 STEP 2:PRINT i%;:NEXT i%",
        "40 IF x=1 AND y%<>2 OR NOT x>=3 EOR x<=4 THEN PRINT \"yes\" ELSE PRINT \"no\"",
        "60 REPEAT:x=x+1:UNTIL x>5",
        "170 PRINT 7 MOD 3,7 DIV 2,&FF,&1A2B,1.5,2E10,1E-5,300,70000,3000000000,0.125",
        "210 PROCone(1,\"a\"):x=FNtwo%(2):z$=FNthree$:y%=FNfour%:RETURN",
        "290 CALL &1000,x,y%",
        "350 PRINT TAB(10);x;TAB(1,2);~y%;'",
        "470 IF x THEN",
        "480 PRINT \"multi\"",
        "490 ELSE",
        "500 PRINT \"li\"\"ne\"",
        "510 ENDIF",
    });
    EXPECT_EQ(t.listing, std::vector<std::string>({
        "   10 FOR i%=1 TO 10STEP 2:PRINT i%;:NEXT i%",
        "   40 IF x =1 AND y%<>2 OR NOT x >=3 EOR x <=4 THEN PRINT \"yes\":ELSE PRINT \"no\"",
        "   60 REPEAT :x =x +1:UNTIL x >5",
        "  170 PRINT 7 MOD 3,7 DIV 2,&FF,&1A2B,1.5,2E10,1E-5,300,70000,3E9,0.125",
        "  210 PROCone(1,\"a\"):x =FN two%(2):z$=FN three$:y%=FN four%:RETURN",
        "  290 CALL &1000,x ,y%",
        "  350 PRINT TAB(10);x ;TAB(1,2);~y%;'",
        "  470 IF x THEN ",
        "  480  PRINT \"multi\"",
        "  490 ELSE ",
        "  500  PRINT \"li\"\"ne\"",
        "  510 ENDIF",
    }));
}

}  // namespace
