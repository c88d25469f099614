// The newline routine of each edition, seen from the screen stream, the
// cursor and the printer: the interpreter sends 13 and 10 through the VDU
// entry, the early edition moves the cursor itself past it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "editions/edition.hpp"
#include "platform/printer.hpp"
#include "tests/support/session.hpp"

namespace {

// What the printer received while `typed` ran on `edition`; the screen
// stream in `shown`.
std::string printed_by(const editions::Edition& edition, const std::string& typed, std::string& shown) {
    editions::select(edition);
    std::FILE* file = std::tmpfile();
    platform::printer::attach(file);
    shown = test::run_typed(typed);
    platform::printer::flush();
    platform::printer::attach(nullptr);
    editions::select(editions::kInterpreter);
    std::string bytes;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) bytes += char(c);
    std::fclose(file);
    return bytes;
}

TEST(Newline, EachEditionsRouteForTheLineEnd) {
    const struct {
        const char* name;
        bool early;
        std::string typed, shown_end, printed;
    } cases[] = {
        // An open VDU 31 takes the 13 of the interpreter's line end as its
        // row; in the early edition the first blank of the number after it.
        {"open sequence", false, "CLS:PRINT \"AB\";:VDU 31,4:PRINT:PRINT POS;VPOS\n", "\n         414\n>", ""},
        {"open sequence", true, "CLS:PRINT \"AB\";:VDU 31,4:PRINT:PRINT POS;VPOS\n", "AB\n        01\n>", ""},
        // VDU 1 takes the interpreter's 13 for the printer; the early line
        // end leaves it for the first blank of the number.
        {"VDU 1", false, "CLS:PRINT \"AB\";:VDU 1:PRINT:PRINT POS\n", "AB\n         2\n>", "\r"},
        {"VDU 1", true, "CLS:PRINT \"AB\";:VDU 1:PRINT:PRINT POS\n", "AB\n        0\n>", " "},
        // With printer echo on both send 13 and 10 to the printer.
        {"echo", false, "VDU 2:PRINT \"A\":VDU 3\n", "A\n>", "A\r\n"},
        {"echo", true, "VDU 2:PRINT \"A\":VDU 3\n", "A\n>", "A\r\n"},
        // At the bottom of the window, after a wrap: one scroll, left column.
        {"bottom", false, "CLS:PRINT TAB(0,24);STRING$(80,\"x\");:PRINT:PRINT POS;VPOS\n", "\n         024\n>", ""},
        {"bottom", true, "CLS:PRINT TAB(0,24);STRING$(80,\"x\");:PRINT:PRINT POS;VPOS\n", "\n         024\n>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.early ? " (early)" : ""));
        std::string shown;
        const std::string printed = printed_by(c.early ? editions::kEarly : editions::kInterpreter, c.typed, shown);
        ASSERT_GE(shown.size(), c.shown_end.size()) << shown;
        EXPECT_EQ(shown.substr(shown.size() - c.shown_end.size()), c.shown_end) << shown;
        EXPECT_EQ(printed, c.printed);
    }
}

}  // namespace
