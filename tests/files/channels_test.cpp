// Channels as bytes on the host: every typed record of PRINT# with each
// PRECISION, what INPUT# makes of each record type, whole arrays and the
// checks that keep a foreign record out of an array, the text records of
// WRITE# and READ#, the channel errors and the open-channel table.
#include "files/real_forms.hpp"
#include "tests/files/files_support.hpp"

namespace {

using namespace files_test;

// These tests type BASIC lines into an interpreter and compare the bytes left in host files, the
// text shown and the last error number with what is expected. `fresh` starts from a new
// interpreter and `more` goes on with the variables and channels of the session before, so a value
// is often read by one and printed by the other. Expected text is mostly searched for with a line
// feed on both sides, so that it has to be a whole line of output. Most tests walk a table of
// cases, and the failure message names the case.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class Channels : public InDirectory {};

// The eight-byte real record: 0xF7 and the real's bits, low byte first.
Bytes real8(uint64_t bits) {
    Bytes b = {0xF7};
    // For 1.5, bits 0x3FF8000000000000, this gives F7, six zero bytes, then F8 3F.
    for (int i = 0; i < 8; ++i) b.push_back(uint8_t(bits >> (8 * i)));
    return b;
}

// The value's type picks the record, not the way the item is written: Z=0 goes out as a real, the
// comparison S$="AB" as the integer -1. In the PRECISION 7 form the last byte is the exponent plus
// 128, and the sign takes the place of the mantissa's leading one: 1.5 is 0.75 * 2^1, so 0xC0
// becomes 0x40 and the exponent 129; -0.75 keeps 0xC0 with 128.
TEST_F(Channels, PrintWritesOneTypedRecordPerItem) {
    const struct {
        const char* precision;  // the PRECISION statement, if any
        const char* item;
        Bytes record;
    } cases[] = {
        {"", "\"HI\"", {0x00, 2, 'H', 'I'}},
        {"", "\"\"", {0x00, 0}},
        {"", "-2", {0x40, 0xFE, 0xFF, 0xFF, 0xFF}},
        {"", "N%", {0x40, 0x39, 0x30, 0, 0}},
        {"", "1.5", real8(0x3FF8000000000000)},
        {"PRECISION 8", "1.5", real8(0x3FF8000000000000)},
        {"PRECISION 7", "1.5", {0xFF, 0, 0, 0, 0x40, 129}},
        {"PRECISION 7", "Z", {0xFF, 0, 0, 0, 0, 0}},
        {"PRECISION 7", "-0.75", {0xFF, 0, 0, 0, 0xC0, 128}},
        {"PRECISION 5", "1.5", {0xFF, 0, 0, 0, 0x80, 0x3F}},
        {"PRECISION 5", "-4", {0x40, 0xFC, 0xFF, 0xFF, 0xFF}},
        {"PRECISION 5", "S$+\"!\"", {0x00, 3, 'A', 'B', '!'}},
        {"PRECISION 5", "S$=\"AB\"", {0x40, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        // The variables are set before PRECISION and the PRINT#, so any item may use them; CLOSE#
        // comes before the host reads the file.
        fresh(std::string("N%=12345:Z=0:S$=\"AB\"\n") + c.precision +
              "\nF%=OPENOUT \"R\"\nPRINT#F%," + c.item + "\nCLOSE#F%\n");
        EXPECT_EQ(read_host_file("R"), c.record) << c.precision << " " << c.item;
    }
}

TEST_F(Channels, BgetSeesTheRecordsByteByByte) {
    std::string out = fresh(
        "PRECISION 7\nF%=OPENOUT \"R\":PRINT#F%,1.5:CLOSE#F%\n"
        "F%=OPENIN \"R\":REPEAT:PRINT;BGET#F%;\" \";:UNTIL EOF#F%:CLOSE#F%\n");
    // The prompt's ">" straight after 129 shows that EOF# ended the loop there, with no seventh
    // byte read.
    EXPECT_TRUE(contains(out, "255 0 0 0 64 129 >")) << out;
}

// Whole numbers go out as integer records, so the last item, 0 or 3, also tests an integer read
// into the real D. 1E100 stands only in the PRECISION 8 row: it is near 2^332, beyond the one-byte
// exponent of the PRECISION 7 form.
TEST_F(Channels, EveryRecordReadsBackIntoEachKindOfVariable) {
    const struct {
        const char* write_precision;
        const char* read_precision;
        const char* items;
        const char* shown;
    } cases[] = {
        {"8", "8", "7,-2.25,\"TEXT\",1E100", "7 -2.25 TEXT 1E100"},
        {"7", "7", "7,-2.25,\"TEXT\",0", "7 -2.25 TEXT 0"},
        {"5", "5", "7,-2.25,\"TEXT\",0", "7 -2.25 TEXT 0"},
        {"7", "7", "1,1/3,\"S\",3", "1 0.333333333 S 3"},
    };
    for (const auto& c : cases) {
        std::string out =
            fresh(std::string("PRECISION ") + c.write_precision + "\nF%=OPENOUT \"R\":PRINT#F%," +
                  c.items + ":CLOSE#F%\nPRECISION " + c.read_precision +
                  "\nF%=OPENIN \"R\":INPUT#F%,A%,B,C$,D:CLOSE#F%\n"
                  "PRINT;A%;\" \";B;\" \";C$;\" \";D\n");
        EXPECT_TRUE(contains(out, std::string("\n") + c.shown + "\n")) << out;
    }
}

TEST_F(Channels, AFiveByteRecordIsReadInTheFormOfThePrecisionAtReadingTime) {
    // 1.5 in form 7 is 00 00 00 40 81. Read as form 5: bytes 0 to 3 give
    // f51..f20 = 0x40000000 (f50 alone set); byte 4 = 1000 0001 gives the
    // sign 1, E bit 10 = 0, so E bits 9..6 = 1111, and E bits 5..0 = 000001:
    // E = 0x3C1. The real is 1 | 0x3C1 | f50: -1.25 * 2^-62, bits BC14000000000000
    // (62 doublings, each exact, make it -1.25).
    fresh(
        "PRECISION 7\nF%=OPENOUT \"R\":PRINT#F%,1.5:CLOSE#F%\nPRECISION 8\n"
        "F%=OPENIN \"R\":INPUT#F%,X:CLOSE#F%\n"
        "Y=X:FOR I%=1 TO 62:Y=Y*2:NEXT:PRINT Y=-1.25:PRINT X=1.5\n");
    EXPECT_TRUE(contains(host_.output, "\n        -1\n         0\n")) << host_.output;
    const Bytes record = read_host_file("R");
    ASSERT_EQ(record, Bytes({0xFF, 0x00, 0x00, 0x00, 0x40, 0x81}));
    EXPECT_EQ(files::decode_form5(record.data() + 1).bits, 0xBC14000000000000u);
}

// Short integers are filled up with zeros, not with their sign: 0xFE gives 254, and 34 12 gives
// 0x1234, which is 4660. The real is -2.5 and arrives as -2, not -3.
TEST_F(Channels, InputTakesEachRecordTypeOrRefusesIt) {
    const struct {
        const char* name;
        Bytes file;
        const char* variable;
        int error;  // 0: read, and the value printed is `shown`
        const char* shown;
    } cases[] = {
        {"one-byte integer", {0x41, 0xFE}, "A%", 0, "254"},
        {"two-byte integer", {0x42, 0x34, 0x12}, "A%", 0, "4660"},
        {"integer into a real", {0x40, 0x05, 0, 0, 0}, "X", 0, "5"},
        {"real into an integer", real8(0xC004000000000000), "A%", 0, "-2"},
        {"five integer bytes keep the low four", {0x45, 1, 0, 0, 0, 9}, "A%", 0, "1"},
        {"string into a string", {0x00, 2, 'O', 'K'}, "S$", 0, "OK"},
        {"type 0x01", {0x01, 0, 0, 0, 0}, "A%", core::kErrTypeMismatch, ""},
        {"type 0x3F", {0x3F, 0, 0, 0, 0}, "A%", core::kErrTypeMismatch, ""},
        {"string into a number", {0x00, 1, 'X'}, "A%", core::kErrTypeMismatch, ""},
        {"number into a string", {0x40, 1, 0, 0, 0}, "S$", core::kErrTypeMismatch, ""},
        {"nothing left", {}, "A%", core::kErrReadPastEnd, ""},
        {"a record cut short", {0x40, 1, 0}, "A%", core::kErrReadPastEnd, ""},
        {"a string cut short", {0x00, 5, 'A'}, "S$", core::kErrReadPastEnd, ""},
    };
    for (const auto& c : cases) {
        write_host_file("R", c.file);
        // The number outlasts later statements that succeed, so it is cleared to keep one case's
        // error from counting for the next.
        core::g_error.number = 0;
        fresh(std::string("F%=OPENIN \"R\":INPUT#F%,") + c.variable + "\n");
        EXPECT_EQ(core::g_error.number, c.error) << c.name;
        if (c.error) continue;
        std::string out = more(std::string("PRINT;") + c.variable + "\n");
        EXPECT_TRUE(contains(out, std::string("\n") + c.shown + "\n")) << c.name << ": " << out;
    }
}

TEST_F(Channels, AWholeStringArrayGoesOutAndComesBackWithItsStrings) {
    // A$(1) is never set and must come back empty, which is why two slashes meet in the expected
    // line.
    std::string out = fresh(
        "DIM A$(3),B$(3),C$(4)\nA$(0)=\"ZERO\":A$(2)=STRING$(40,\"x\"):A$(3)=\"3\"\n"
        "F%=OPENOUT \"R\":PRINT#F%,A$():CLOSE#F%\n"
        "F%=OPENIN \"R\":INPUT#F%,B$():CLOSE#F%\n"
        "PRINT B$(0);\"/\";B$(1);\"/\";LEN B$(2);\"/\";B$(3)\n"
        "C$(1)=\"KEEP\"\nF%=OPENIN \"R\":INPUT#F%,C$():CLOSE#0\nPRINT C$(1)\n");
    EXPECT_TRUE(contains(out, "\nZERO//40/3\n")) << out;
    EXPECT_TRUE(contains(out, "Error writing or closing file"));  // other dimensions
    EXPECT_TRUE(contains(out, "\nKEEP\n"));
}

TEST_F(Channels, AWholeArrayRecordThatDoesNotFitTheArrayChangesNothing) {
    fresh(
        "DIM A$(1),N%(2)\nA$(0)=\"AB\":A$(1)=\"CD\"\nF%=OPENOUT \"S\":PRINT#F%,A$():CLOSE#F%\n"
        "F%=OPENOUT \"N\":PRINT#F%,N%():CLOSE#F%\n");
    const Bytes strings = read_host_file("S"), numbers = read_host_file("N");
    // S: 0x2C, size, block (n, 0, bound, cells..., spare), store size, store.
    const size_t first_cell = 3 + 4;
    Bytes bad_chunk = strings, bad_length = strings, bad_bound = strings, bad_code = numbers;
    bad_chunk[first_cell + 2] = 0xF0;   // a chunk outside the store
    bad_length[first_cell + 1] = 0xFF;  // longer than its capacity
    bad_bound[3 + 2] = 0;               // the same size, another bound
    bad_code[0] = 0x21;                 // a real array's record
    const struct {
        const char* name;
        Bytes file;
        const char* array;
    } cases[] = {
        {"chunk", bad_chunk, "B$()"},
        {"length", bad_length, "B$()"},
        {"bound", bad_bound, "B$()"},
        {"code", bad_code, "M%()"},
        {"cut short", Bytes(strings.begin(), strings.end() - 1), "B$()"},
    };
    for (const auto& c : cases) {
        write_host_file("R", c.file);
        // Each case fills both arrays first, so OLD7 shows that neither the array being read nor
        // the other one was touched.
        std::string out = fresh(
            "DIM B$(1),M%(2)\nB$(0)=\"OLD\":M%(1)=7\n"
            "F%=OPENIN \"R\":INPUT#F%," +
            std::string(c.array) + "\nCLOSE#0\nPRINT B$(0);M%(1)\n");
        EXPECT_EQ(core::g_error.number, core::kErrWritingFile) << c.name;
        EXPECT_TRUE(contains(out, "\nOLD7\n")) << c.name << ": " << out;
    }
}

TEST_F(Channels, WriteQuotesWhatNeedsItAndReadGivesItBack) {
    std::string out = fresh(
        "F%=OPENOUT \"W\":WRITE#F%,\"A\",\"B,C\",\"Q\"\"Q\":WRITE#F%,\"\",\"2\":CLOSE#F%\n"
        "F%=OPENIN \"W\":READ#F%,A$,B$,C$,D$,E$:CLOSE#F%\n"
        "PRINT A$;\"|\";B$;\"|\";C$;\"|\";D$;\"|\";E$;\"|\"\n");
    // A comma or a quote in the string brings quotes round it, and an inner quote is doubled; the
    // empty string is written as nothing at all, so the second line starts with its comma.
    EXPECT_EQ(read_host_file("W"), bytes_of("A,\"B,C\",\"Q\"\"Q\"\r\n,2\r\n"));
    EXPECT_TRUE(contains(out, "\nA|B,C|Q\"Q||2|\n")) << out;
}

// After a carriage return the next byte is looked at and dropped only if it is a line feed; in
// "ab\rcd" the c must still begin B$. A field needs a comma or a carriage return to end it, so in
// "ab,c" the c is not accepted as a short last field.
TEST_F(Channels, ReadEndsAFieldAtACarriageReturnWithOrWithoutItsLineFeed) {
    const struct {
        const char* name;
        std::string file;
        int error;
        const char* shown;
    } cases[] = {
        {"CR LF", "ab\r\ncd\r\n", 0, "ab|cd"},
        {"CR alone gives the next byte back", "ab\rcd\r\n", 0, "ab|cd"},
        {"blanks are kept", " a b ,c\r\n", 0, " a b |c"},
        {"a comma inside quotes", "\"x,y\",z\r\n", 0, "x,y|z"},
        {"CR as the last byte", "ab\r", core::kErrReadPastEnd, ""},
        {"the end of the file in a field", "ab,c", core::kErrReadPastEnd, ""},
    };
    for (const auto& c : cases) {
        write_host_file("R", bytes_of(c.file));
        core::g_error.number = 0;
        fresh("F%=OPENIN \"R\":READ#F%,A$,B$\n");
        EXPECT_EQ(core::g_error.number, c.error) << c.name;
        if (c.error) continue;
        std::string out = more("PRINT A$;\"|\";B$\n");
        EXPECT_TRUE(contains(out, std::string("\n") + c.shown + "\n")) << c.name << ": " << out;
    }
}

// Position 1000 of a 1000-byte file may be set, and only the BGET# there fails. An unopened number
// gives one error from CLOSE# and another from EOF#.
TEST_F(Channels, TheChannelErrors) {
    write_host_file("D", Bytes(1000, 7));
    const struct {
        const char* statement;
        int error;
    } cases[] = {
        {"PRINT PTR#C%", core::kErrChannel},  // C% = 1
        {"PRINT EXT#C%", core::kErrChannel},
        {"PTR#C%=0", core::kErrChannel},
        {"PRINT#T%,1", core::kErrChannel},  // T% = 3
        {"WRITE#T%,\"A\"", core::kErrChannel},
        {"CLOSE#U%", core::kErrWritingFile},  // U% = 99, not open
        {"PRINT EOF#U%", core::kErrChannel},
        {"PTR#F%=1000:PRINT BGET#F%", core::kErrReadPastEnd},
        {"PTR#F%=-1", core::kErrChannel},
        {"PRECISION 6", core::kErrArgument},
        {"BPUT#F%,1", core::kErrWritingFile},  // F% is open for reading only
    };
    for (const auto& c : cases) {
        core::g_error.number = 0;
        fresh(std::string("C%=1:T%=3:U%=99:F%=OPENIN \"D\"\n") + c.statement + "\n");
        EXPECT_EQ(core::g_error.number, c.error) << c.statement;
    }
}

TEST_F(Channels, ExtGivesTheLengthAndLeavesThePointer) {
    write_host_file("D", Bytes(1000, 7));
    // The pointer is put at 10 before EXT# and printed after it, so a length found by moving the
    // pointer without putting it back would show.
    std::string out = fresh(
        "F%=OPENIN \"D\":PTR#F%=10:PRINT;EXT#F%;\" \";PTR#F%;\" \";EOF#F%\n"
        "PTR#F%=1000:PRINT;EOF#F%\n");
    EXPECT_TRUE(contains(out, "\n1000 10 0\n")) << out;
    EXPECT_TRUE(contains(out, "\n-1\n")) << out;
}

// The table holds 24 channels: the 24th OPENOUT still gives a number above 4, the 25th gives 0. F1
// exists by then, so the last OPENUP can fail only if CLOSE#0 freed nothing.
TEST_F(Channels, OpenGivesZeroForAMissingFileOrAFullTableAndCloseZeroFreesIt) {
    std::string typed = "H%=OPENIN \"MISSING\":PRINT;H%\nDIM C%(30)\n";
    typed +=
        "FOR I%=1 TO 25:H%=OPENOUT \"F\"+STR$ I%:C%(I%)=H%:NEXT\nPRINT;C%(24)>4;\" \";C%(25)\n";
    typed += "CLOSE#0\nH%=OPENUP \"F1\":PRINT;H%>4\n";
    std::string out = fresh(typed);
    EXPECT_TRUE(contains(out, "\n0\n")) << out;
    EXPECT_TRUE(contains(out, "\n-1 0\n")) << out;
    EXPECT_TRUE(contains(out, "\n-1\n")) << out;
}

// RUN has already closed the channel, so the CLOSE# typed after it meets a number that is no
// longer open.
TEST_F(Channels, RunClosesEveryChannelAndCloseOfAClosedOneIsAnError) {
    fresh("10 PRINT 1\nF%=OPENOUT \"A\"\nRUN\nCLOSE#F%\n");
    EXPECT_EQ(core::g_error.number, core::kErrWritingFile);
}

}  // namespace
