// Program files as bytes on the host: the tokenised file, the text file, the
// workspace and protected images, the name rules, and loads that fail (a
// truncated or random file of every kind, a foreign image, an image too big,
// an unwritable place, a write that fails half way), each of which must
// leave the program in memory and the old file as they were (a bad text
// file keeps the lines read before its bad one).
#include <signal.h>
#include <sys/resource.h>

#include <random>

#include "editions/edition.hpp"
#include "files/protection.hpp"
#include "files/soundness.hpp"
#include "program/tokens.hpp"
#include "screen/vdu.hpp"
#include "tests/files/files_support.hpp"

namespace {

using namespace files_test;
using platform::get16;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Copies the bytes from offset `from` up to but not including `to`, so `to` can be the block's
// used size as it stands. `from` must not be greater than `to`.
Bytes block_bytes(int d, uint16_t from, uint16_t to) {
    const uint8_t* p = core::block_ptr(d);
    return Bytes(p + from, p + to);
}

// The identification word is stored low byte first, so the expected headers below take it apart in
// that order.
const uint8_t kIdLow = uint8_t(files::kIdentificationWord);
const uint8_t kIdHigh = uint8_t(files::kIdentificationWord >> 8);

class ProgramFiles : public InDirectory {
  protected:
    // The program of `typed` as stored lines.
    std::vector<test::Line> typed_program(const std::string& typed) {
        // Runs the text through the interpreter and reads back what it stored. Expected programs
        // made this way carry the interpreter's own tokens, and the tests need not spell them out.
        fresh(typed);
        return test::program_lines();
    }
    // Loads `file` (written as given) over the program of `typed`; true when
    // an error was reported and the workspace is as it was.
    ::testing::AssertionResult load_fails_cleanly(const std::string& typed, const Bytes& file,
                                                  const std::string& statement = "LOAD \"CUT\"") {
        // The file is named CUT.TVK whatever its contents, so `statement` must lead there. LOAD
        // "CUT" does so through the default extension, but MERGE takes the name as written and has
        // to say "CUT.TVK".
        write_host_file("CUT.TVK", file);
        fresh(typed);
        // The picture is taken after the old program is typed and before the statement runs, so
        // any difference found later is the statement's doing.
        WorkspacePicture before = picture();
        // Clears an error left by the typed program. A non-zero number afterwards can then only
        // come from the statement, and it stays set so that the caller can check which error it
        // was.
        core::g_error.number = 0;
        std::string out = more(statement + "\n");
        if (core::g_error.number == 0) return ::testing::AssertionFailure() << "no error: " << out;
        if (!(picture() == before))
            return ::testing::AssertionFailure()
                   << "workspace changed after error " << int(core::g_error.number);
        return ::testing::AssertionSuccess();
    }
};

// ---- the bytes of each kind

TEST_F(ProgramFiles, AnEmptyProgramIsTheSevenByteHeaderAndTheEndMarker) {
    fresh("SAVE \"E\"\n");
    // After the identification word come two sizes, low byte first: 3 for the program and 1 for
    // the variable records. The body is therefore 13, 0xFF, 0xFF and a single 0, which makes 7 + 3
    // + 1 = 11 bytes in all.
    EXPECT_EQ(read_host_file("E.TVK"),
              (Bytes{0x80, kIdLow, kIdHigh, 3, 0, 1, 0, 13, 0xFF, 0xFF, 0}));
}

TEST_F(ProgramFiles, ATokenisedFileHoldsTheProgramBlockAndTheRecordsAfterTheResidentOnes) {
    fresh("10 total=1\n20 name$=\"X\":PRINT total\nSAVE \"T\"\n");
    const uint16_t P = core::block_used(core::kProgramBlock);
    const uint16_t used = core::block_used(core::kVariablesBlock);
    // The first 278 bytes of the variables block are not written to the file, so the size in the
    // header counts only what lies beyond them. The copy below starts at the same offset, and the
    // two must change together.
    const uint16_t V = uint16_t(used - 278);
    Bytes want =
        cat({{0x80, kIdLow, kIdHigh, uint8_t(P), uint8_t(P >> 8), uint8_t(V), uint8_t(V >> 8)},
             block_bytes(core::kProgramBlock, 0, P),
             block_bytes(core::kVariablesBlock, 278, used)});
    EXPECT_EQ(read_host_file("T.TVK"), want);
    // The program starts at index 7, after the header, so its last three bytes start at 7 + P - 3.
    // For the empty program, where P is 3, that is index 7 itself.
    EXPECT_EQ(want[7 + P - 3], 13);  // the end marker, without its length byte
    EXPECT_EQ(want.back(), 0);       // the records end with their zero
}

TEST_F(ProgramFiles, ATextFileIsTheListingWithCrLfAndCtrlZWhateverAtPercentSays) {
    // The two saves run under different values of @% and must give the same bytes, with line
    // numbers right-aligned in five columns both times. A listing that used @% for its numbers
    // would make the files differ.
    fresh(
        "10 PRINT \"HI\"\n20 GOTO 10\n@%=&20309\nSAVE \"A.TXT\",T\n@%=&1000010\nSAVE \"B.TXT\",T\n"
        "PRINT ~@%\n");
    EXPECT_EQ(read_host_file("A.TXT"), bytes_of("   10 PRINT \"HI\"\r\n   20 GOTO 10\r\n\x1A"));
    EXPECT_EQ(read_host_file("B.TXT"), read_host_file("A.TXT"));
    EXPECT_TRUE(contains(host_.output, "1000010"));  // @% is back
}

TEST_F(ProgramFiles, ATextSaveListsRealsWithTheFormatTenZeroZero) {
    // @% = 16 (width 16) would show 15 digits; the text save sets the three
    // low bytes to 10, 0, 0, so the constant goes out with 9, and @% is back
    // afterwards.
    fresh("10 X=1.2345678912345\n@%=16\nSAVE \"R.TXT\",T\nPRINT 1/3:PRINT ;@%\n");
    EXPECT_EQ(read_host_file("R.TXT"), bytes_of("   10 X =1.23456789\r\n\x1A"));
    EXPECT_TRUE(contains(host_.output, "\n0.333333333333333\n16\n")) << host_.output;
}

TEST_F(ProgramFiles, NamesGetTheDefaultExtensionUnlessAFullStopIsNearTheEnd) {
    // The directory is made in small letters while the names below say SUB, so those two cases
    // also need the directory to be found whatever its case.
    std::filesystem::create_directory("sub");
    const struct {
        const char* typed;
        const char* made;
    } cases[] = {
        {"PROG", "PROG.TVK"},
        {"PROG.B", "PROG.B"},
        {"A:X.BAS", "X.BAS"},
        {"AB", "AB.TVK"},
        {"LONG.NAME", "LONG.NAME.TVK"},
        {"SUB\\P", "sub/P.TVK"},
        {"C:SUB\\Q.DAT", "sub/Q.DAT"},
        {"M\x81LLER", "M\xC3\xBCLLER.TVK"},  // code page 437 inside, UTF-8 on the host
    };
    fresh("10 PRINT 1\n");
    // The cases fix how near the end the full stop must be. In "X.BAS" it is the fourth character
    // from the end and the name stays as it is; in "LONG.NAME" it is the fifth and .TVK is added.
    // Drive letters are dropped and a backslash separates directories.
    for (const auto& c : cases) {
        more(std::string("SAVE \"") + c.typed + "\"\n");
        EXPECT_TRUE(std::filesystem::exists(c.made)) << c.typed;
    }
}

TEST_F(ProgramFiles, MergeTakesTheNameAsWritten) {
    write_host_file("PROG", bytes_of("10 PRINT 1\n"));
    fresh("LOAD \"PROG\"\n");
    EXPECT_EQ(core::g_error.number, core::kErrFileNotFound);  // PROG.TVK
    more("MERGE \"PROG\"\n");
    {
        const auto now = test::program_lines();  // before typed_program starts afresh
        EXPECT_EQ(now, typed_program("10 PRINT 1\n"));
    }
}

TEST_F(ProgramFiles, ANameInCapitalsFindsTheFileWhateverItsCaseAndSavingReplacesThatFile) {
    write_host_file("prog.tvk", bytes_of("10 PRINT 1\r\n"));
    fresh("LOAD \"PROG\"\n20 PRINT 2\nSAVE \"PROG\"\n");
    EXPECT_EQ(listing(), std::vector<std::string>{"prog.tvk"});
    EXPECT_EQ(read_host_file("prog.tvk")[0], 0x80);
    fresh("LOAD \"Prog\"\n");
    {
        const auto now = test::program_lines();  // before typed_program starts afresh
        EXPECT_EQ(now, typed_program("10 PRINT 1\n20 PRINT 2\n"));
    }
}

TEST_F(ProgramFiles, AProtectedImageIsTheWorkspaceImageScrambledAndLoadsWithoutItsNumber) {
    fresh("10 PRINT \"SECRET\"\n20 A=7\nA=7\nSAVE \"C\",COMPLETE:SAVE \"P\",P1234\n");
    const Bytes c = read_host_file("C.TVK"), p = read_host_file("P.TVK");
    ASSERT_EQ(c.size(), p.size());
    ASSERT_GT(c.size(), 3u + 2044u);
    EXPECT_EQ(c[0], 0xFF);
    EXPECT_EQ(get16(&c[1]), files::kIdentificationWord);
    EXPECT_EQ(get16(&c[3]), 0);     // descriptor 0: the state record itself,
    EXPECT_EQ(get16(&c[5]), 2044);  // at base 0 with its size
    EXPECT_EQ(p[0], 0x50);
    const uint16_t start = files::kIdentificationWord & 1023;
    const uint16_t key_word =
        uint16_t(files::kKeyTable[start] | files::kKeyTable[(start + 1) & 1023] << 8);
    EXPECT_EQ(get16(&p[1]), 1234 ^ key_word);
    uint16_t index = (start + 1234) & 1023;
    size_t differing = 0;
    for (size_t i = 3; i < c.size(); ++i) {
        differing += uint8_t(p[i] ^ files::kKeyTable[index]) != c[i];
        index = uint16_t((index & 0x300) | ((index + 1) & 0xFF));
    }
    EXPECT_EQ(differing, 0u);
    fresh("LOAD \"P\"\nPRINT A\n");
    EXPECT_TRUE(contains(host_.output, "         7"));
    {
        const auto now = test::program_lines();  // before typed_program starts afresh
        EXPECT_EQ(now, typed_program("10 PRINT \"SECRET\"\n20 A=7\n"));
    }
}

TEST_F(ProgramFiles, AnImageWithoutItsHeaderAndTheOldTokenisedVariantLoad) {
    fresh("10 PRINT 1\n20 B=2\nSAVE \"C\",COMPLETE\nSAVE \"T\"\n");
    const auto program = test::program_lines();
    Bytes image = read_host_file("C.TVK"), tokenised = read_host_file("T.TVK");
    // Without its first three bytes the image begins with descriptor 0, whose base is 0, so the
    // first byte of this file is 0x00.
    write_host_file("H.TVK", Bytes(image.begin() + 3, image.end()));
    // The old variant has 0x79 as its first byte and no identification word; the two sizes and the
    // blocks follow as in the present form.
    write_host_file("O.TVK", cat({{0x79}, Bytes(tokenised.begin() + 3, tokenised.end())}));
    for (const char* name : {"H", "O"}) {
        fresh(std::string("LOAD \"") + name + "\"\n");
        EXPECT_EQ(core::g_error.number, 0) << name;
        EXPECT_EQ(test::program_lines(), program) << name;
    }
}

TEST_F(ProgramFiles, EachEditionReadsTheOthersImages) {
    const auto program = typed_program("10 PRINT 1\n");
    editions::select(editions::kInterpreter);
    fresh("10 PRINT 1\nVDU 14\nSAVE \"I\",COMPLETE\n");  // paged mode on
    fresh("LOAD \"I\"\n");
    EXPECT_TRUE(screen::g_vdu.paged);  // the image brings it back
    editions::select(editions::kEarly);
    fresh("LOAD \"I\"\nSAVE \"E\",COMPLETE\n");
    // Both results are kept in locals because the next `fresh` and LOAD replace the state they are
    // read from.
    const bool early_paged = screen::g_vdu.paged;  // a mode the early edition lacks
    const auto early_program = test::program_lines();
    editions::select(editions::kInterpreter);
    fresh("LOAD \"E\"\n");
    EXPECT_FALSE(early_paged);
    EXPECT_EQ(early_program, program);
    EXPECT_EQ(test::program_lines(), program);
    EXPECT_EQ(core::g_error.number, 0);
}

// ---- loading

TEST_F(ProgramFiles, TextFilesLoadWhateverEndsTheirLines) {
    // One of the cases below splits its literal after \x1A. A hex escape takes in all the hex
    // digits that follow, so an unbroken "\x1A30" would swallow the 30.
    const auto want = typed_program("10 PRINT 1\n20 GOTO 10\n");
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"CR LF and Ctrl-Z", "10 PRINT 1\r\n20 GOTO 10\r\n\x1A"},
        {"CR only", "10 PRINT 1\r20 GOTO 10\r\x1A"},
        {"LF only, no Ctrl-Z", "10 PRINT 1\n20 GOTO 10\n"},
        {"no end to the last line", "10 PRINT 1\n20 GOTO 10"},
        {"blank and unnumbered lines", "\n\r\n10 PRINT 1\n   \nPRINT 3\n20 GOTO 10\n"},
        {"bytes after Ctrl-Z",
         "10 PRINT 1\r\n20 GOTO 10\r\n\x1A"
         "30 X\x01\x02"},
        {"lines out of order", "20 GOTO 10\n10 PRINT 1\n"},
        {"leading blanks", "   10 PRINT 1\n   20 GOTO 10\n"},
    };
    for (const auto& c : cases) {
        write_host_file("T.TXT", bytes_of(c.file));
        fresh("5 OLD=1\nLOAD \"T.TXT\"\n");
        EXPECT_EQ(test::program_lines(), want) << c.name;
    }
}

TEST_F(ProgramFiles, ALineTheTokenizerRejectsIsKeptAsARemarkWithoutAMessage) {
    using program::tokens::kRem;
    write_host_file("T.TXT", bytes_of("10 PRINT (\r\n20 FOR\r\n\x1A"));
    std::string out = fresh("LOAD \"T.TXT\"\n");
    // The whole output is compared, so any message about the two rejected lines would show here.
    EXPECT_EQ(out, ">LOAD \"T.TXT\"\n>");
    // A rejected line is stored as the REM token, an asterisk and a blank, followed by its text as
    // plain characters. PRINT and FOR stay spelled out and are not turned into tokens.
    std::vector<test::Line> want = {
        {10, {kRem, '*', ' ', 'P', 'R', 'I', 'N', 'T', ' ', '('}},
        {20, {kRem, '*', ' ', 'F', 'O', 'R'}},
    };
    EXPECT_EQ(test::program_lines(), want);
}

TEST_F(ProgramFiles, ABadTextFileGivesItsErrorAndKeepsTheLinesReadBeforeIt) {
    // LOAD replaces the program and MERGE adds to it up to the bad line; the
    // lines after it are not read.
    const struct {
        const char* name;
        std::string file;
        int error;
    } cases[] = {
        {"a tab", "10 PRINT 1\n20\tPRINT 2\n30 PRINT 3\n", core::kErrBadProgram},
        {"a control byte", "10 PRINT 1\n\x01\n30 PRINT 3\n", core::kErrBadProgram},
        {"line 65280", "10 PRINT 1\n65280 PRINT 2\n30 PRINT 3\n", core::kErrTooBig},
        {"a line of 300 characters", "10 PRINT 1\n20 REM " + std::string(300, 'x') + "\n30 PRINT 3\n",
         core::kErrLineTooLong},
        {"a remark too long to store", "10 PRINT 1\n20 PRINT " + std::string(245, '(') + "\n30 PRINT 3\n",
         core::kErrLineTooLong},
    };
    const auto loaded = typed_program("10 PRINT 1\n");
    const auto merged = typed_program("5 OLD=1\n10 PRINT 1\n40 PRINT 4\n");
    for (const auto& c : cases) {
        write_host_file("CUT.TVK", bytes_of(c.file));
        fresh("5 OLD=1\n6 PRINT OLD\nLOAD \"CUT\"\n");
        EXPECT_EQ(core::g_error.number, c.error) << c.name;
        EXPECT_EQ(test::program_lines(), loaded) << c.name;
        fresh("5 OLD=1\n40 PRINT 4\nMERGE \"CUT.TVK\"\n");
        EXPECT_EQ(core::g_error.number, c.error) << c.name;
        EXPECT_EQ(test::program_lines(), merged) << c.name;
    }
}

TEST_F(ProgramFiles, ABadTextFileChainedByAProgramStopsItWithoutTrapOrContinuation) {
    // The program that ran CHAIN is gone: its ON ERROR handler is not
    // entered, CONT is refused, and ERL is the number of the CHAIN's line.
    write_host_file("BAD.TXT", bytes_of("10 PRINT 1\n20\tPRINT 2\n"));
    std::string out = fresh("5 ON ERROR PRINT \"trapped\":END\n40 CHAIN \"BAD.TXT\"\nRUN\n");
    EXPECT_FALSE(contains(out, "\ntrapped\n")) << out;
    EXPECT_TRUE(contains(out, "Bad Program \n")) << out;
    const auto kept = test::program_lines();
    EXPECT_EQ(kept, typed_program("10 PRINT 1\n"));
    fresh("5 ON ERROR PRINT \"trapped\":END\n40 CHAIN \"BAD.TXT\"\nRUN\n");
    out = more("PRINT ERR;ERL\nCONT\n");
    EXPECT_TRUE(contains(out, "         340\n")) << out;
    EXPECT_TRUE(contains(out, "Can't CONT")) << out;
}

TEST_F(ProgramFiles, ATokenisedLoadKeepsTheNamesButNotTheValues) {
    // A has the value 5 when the program is saved, so there is something to lose, and NEW clears
    // it before the load.
    std::string out = fresh("10 A=1\nA=5\nSAVE \"V\"\nNEW\nLOAD \"V\"\nPRINT A\n");
    EXPECT_TRUE(contains(out, "No such variable"));
}

TEST_F(ProgramFiles, MergeAddsTheLinesOfATextFileOnly) {
    write_host_file("M.TXT", bytes_of("   20 PRINT 2\r\n   10 PRINT 9\r\n\x1A"));
    fresh("10 PRINT 1\n30 PRINT 3\nSAVE \"T\"\nMERGE \"M.TXT\"\n");
    {
        const auto now = test::program_lines();  // before typed_program starts afresh
        EXPECT_EQ(now, typed_program("10 PRINT 9\n20 PRINT 2\n30 PRINT 3\n"));
    }
    EXPECT_TRUE(load_fails_cleanly("10 PRINT 1\n", read_host_file("T.TVK"), "MERGE \"CUT.TVK\""));
    EXPECT_EQ(core::g_error.number, core::kErrBadFileType);
}

// ---- failures

TEST_F(ProgramFiles, ATruncatedFileOfEveryKindChangesNothing) {
    // The workspace holds a loop, an array and a string variable, so that the image files have
    // more in them than a bare program for the cuts to fall in.
    fresh(
        "10 FOR I%=1 TO 2\n20 PRINT I%\n30 NEXT\nDIM A(20)\nA(3)=9\nS$=\"STRING\"\n"
        "SAVE \"T\"\nSAVE \"C\",COMPLETE\nSAVE \"P\",P77\n");
    for (const char* name : {"T.TVK", "C.TVK", "P.TVK"}) {
        const Bytes full = read_host_file(name);
        std::vector<size_t> cuts;
        // Tries each length from 1 to 64, where the headers and first descriptors lie, and then
        // goes in steps of 53: 64, 117, 170 and so on. The length one byte short of the whole is
        // added below because the steps may miss it.
        for (size_t n = 1; n < full.size(); n += n < 64 ? 1 : 53) cuts.push_back(n);
        cuts.push_back(full.size() - 1);
        for (size_t n : cuts) {
            EXPECT_TRUE(load_fails_cleanly("5 OLD=1\n6 PRINT OLD\nDIM K(3)\n",
                                           Bytes(full.begin(), full.begin() + long(n))))
                << name << " cut to " << n;
            EXPECT_EQ(core::g_error.number, core::kErrInterpreter) << name << " cut to " << n;
        }
    }
}

TEST_F(ProgramFiles, ATextFileCutAnywhereLoadsItsWholeLinesAndAtMostOnePiece) {
    // The end of a text file ends its program (files from other editors have
    // no Ctrl-Z), so a cut one is not an error: what it loads is the lines
    // before the cut and the piece of the line it cut.
    fresh("10 PRINT \"HELLO\"\n20 FOR I%=1 TO 3:X=I%*2\n30 NEXT\nSAVE \"T.TXT\",T\n");
    const auto whole = test::program_lines();
    const Bytes full = read_host_file("T.TXT");
    for (size_t n = 1; n < full.size(); ++n) {
        write_host_file("CUT.TXT", Bytes(full.begin(), full.begin() + long(n)));
        fresh("LOAD \"CUT.TXT\"\n");
        ASSERT_EQ(core::g_error.number, 0) << n;
        const auto loaded = test::program_lines();
        // A fatal check, because the loop below uses the same index in `whole`.
        ASSERT_LE(loaded.size(), whole.size()) << n;
        // The last loaded line is left out, as it may be the piece. Writing the test as i + 1 <
        // size also copes with a cut that loads no line, where size - 1 would wrap round to a huge
        // number.
        for (size_t i = 0; i + 1 < loaded.size(); ++i) EXPECT_EQ(loaded[i], whole[i]) << n;
    }
}

TEST_F(ProgramFiles, AFileOfRandomBytesChangesNothingWhateverItsFirstByte) {
    std::mt19937 random(1987);
    for (int first : {0x00, 0xFF, 0x50, 0x80, 0x79, int('1'), int(' '), int('A')}) {
        for (int round = 0; round < 12; ++round) {
            Bytes file(200 + random() % 6000);
            for (uint8_t& b : file) b = uint8_t(random());
            file[0] = uint8_t(first);
            if (first == '1' || first == ' ' || first == 'A') {
                // Read as text: what comes before the first bad byte stays,
                // and it is a sound program.
                write_host_file("CUT.TVK", file);
                for (const char* statement : {"LOAD \"CUT\"\n", "MERGE \"CUT.TVK\"\n"}) {
                    fresh(std::string("5 OLD=1\n") + statement);
                    EXPECT_NE(core::g_error.number, 0) << first << "/" << round;
                    EXPECT_TRUE(files::sound_program(core::block_ptr(core::kProgramBlock),
                                                     core::block_used(core::kProgramBlock)))
                        << first << "/" << round;
                }
                continue;
            }
            EXPECT_TRUE(load_fails_cleanly("5 OLD=1\n6 PRINT OLD\n", file))
                << first << "/" << round;
        }
    }
}

TEST_F(ProgramFiles, AnImageTooBigForTheMemoryLeftChangesNothing) {
    fresh("10 PRINT A(100)\nDIM A(6000)\nA(100)=5\nSAVE \"BIG\",COMPLETE\n");
    fresh("20 PRINT 2\nDIM X% 500000\nLOAD \"BIG\"\n");
    EXPECT_EQ(core::g_error.number, core::kErrProgramTooBig);
    {
        const auto now = test::program_lines();  // before typed_program starts afresh
        EXPECT_EQ(now, typed_program("20 PRINT 2\n"));
    }
    fresh("LOAD \"BIG\"\nPRINT A(100)\n");
    EXPECT_TRUE(contains(host_.output, "         5"));
}

TEST_F(ProgramFiles, AnImageOfAnotherLayoutStartsCold) {
    fresh("10 PRINT 1\nSAVE \"C\",COMPLETE\n");
    Bytes image = read_host_file("C.TVK");
    Bytes other_size = image, other_mark = image;
    // Offset 5 is the three header bytes plus the two of descriptor 0's base. The bytes 0xD0, 0x07
    // read as 0x07D0 = 2000, where this layout has 2044.
    other_size[5] = 0xD0, other_size[6] = 0x07;  // descriptor 0's used size: 2000
    other_mark[3 + 240] ^= 1;                    // the layout mark
    for (const Bytes& file : {other_size, other_mark}) {
        write_host_file("O.TVK", file);
        std::string out = fresh("20 PRINT 2\nLOAD \"O\"\n");
        EXPECT_TRUE(contains(out, "Incompatible program - executing cold start"));
        EXPECT_TRUE(test::program_lines().empty());
    }
}

// Places where no file can be made whoever runs the test (root included, as
// CI does): the name is taken by a directory, or the path runs through a
// regular file. Each gives one error, by the create mapping (code 5 or above
// Access Denied, 3 or below Path not found), for every kind of save, and
// leaves the program and the directory as they were.
TEST_F(ProgramFiles, SavingWhereNoFileCanBeMadeGivesTheCreateErrorAndKeepsTheProgram) {
    std::filesystem::create_directory("TAKEN.TVK");
    write_host_file("PLAIN", {1});
    const struct {
        const char* name;
        int error;
    } places[] = {
        {"TAKEN", 20},    // a directory of that name: " Access Denied "
        {"PLAIN/X", 21},  // not a directory on the way: " Path not found "
    };
    const std::vector<std::string> before = listing();
    for (const auto& place : places) {
        for (const char* form : {"", ",T", ",COMPLETE", ",P5"}) {
            fresh("10 PRINT 1\nSAVE \"" + std::string(place.name) + "\"" + form + "\n");
            EXPECT_EQ(core::g_error.number, place.error) << place.name << form;
            const auto now = test::program_lines();  // before typed_program starts afresh
            EXPECT_EQ(now, typed_program("10 PRINT 1\n")) << place.name << form;
            EXPECT_EQ(listing(), before) << place.name << form;
        }
    }
    EXPECT_EQ(read_host_file("PLAIN"), Bytes{1});
}

TEST_F(ProgramFiles, ASaveThatFailsHalfWayLeavesTheOldFileAsItWas) {
    fresh("10 PRINT 1\nSAVE \"K\"\nSAVE \"K.TXT\",T\nSAVE \"K.IMG\",COMPLETE\n");
    const std::vector<std::string> names = {"K.IMG", "K.TVK", "K.TXT"};
    std::vector<Bytes> old;
    for (const std::string& n : names) old.push_back(read_host_file(n));
    std::string program;
    // Adds 290 lines of more than 60 characters each, over 17000 bytes, so that each of the three
    // new files must pass the limit of 8192 set below.
    for (int line = 20; line < 600; line += 2)
        program += std::to_string(line) + " REM " + std::string(60, 'x') + "\n";
    more(program);
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // Only the soft limit is lowered. A process may raise that again up to the hard limit, so the
    // old value can be put back without privileges.
    struct rlimit small = saved;
    small.rlim_cur = 8192;  // every old file is smaller, every new one larger
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error that the interpreter can report.
    auto previous = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    const struct {
        const char* statement;
        int error;
    } saves[] = {
        {"SAVE \"K\"", core::kErrInterpreter},
        {"SAVE \"K.TXT\",T", core::kErrDiscFull},
        {"SAVE \"K.IMG\",COMPLETE", core::kErrInterpreter},
    };
    // Errors are gathered here and checked only after the limit and the signal are restored, so
    // that a failed check or its report is not itself cut short by the limit.
    std::vector<int> errors;
    for (const auto& s : saves) {
        more(std::string(s.statement) + "\n");
        errors.push_back(core::g_error.number);
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(errors[i], saves[i].error) << saves[i].statement;
    EXPECT_EQ(listing(), names);  // nothing left over beside them
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(read_host_file(names[i]), old[i]) << names[i];
}

}  // namespace
