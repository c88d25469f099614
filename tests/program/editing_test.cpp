// RENUMBER and DELETE on hand-built programs: the numbering rule, the
// references pass with its skipping rules and "Failed at ", error 47 before
// anything changes, damaged programs; the ranges of DELETE.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.hpp"
#include "core/execution.hpp"
#include "core/workspace.hpp"
#include "program/program_store.hpp"
#include "program/tokenizer.hpp"
#include "program/tokens.hpp"
#include "tests/support/session.hpp"

namespace {

using namespace program::tokens;
using Bytes = std::vector<uint8_t>;
using test::Line;
using Program = std::vector<Line>;

// Builds small tokenised programs byte by byte, runs RENUMBER, DELETE or AUTO on them and compares
// the lines that remain, the screen or the error. The helpers from here on make statement bytes,
// and the fixture offers two ways in: run() stores a program and types the command at the prompt,
// while execute() runs a statement directly on whatever is already stored, which the tests with
// damaged line lengths need. Both work on the interpreter's global program block, so they begin
// from a fresh interpreter.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Code 3, then the line number with its low byte first: ref(10) is 3, 10, 0 and ref(300) is 3, 44,
// 1.
Bytes ref(uint16_t n) { return {0x03, uint8_t(n), uint8_t(n >> 8)}; }
Bytes go(uint16_t n) { return cat({{kGoto}, ref(n)}); }
Bytes rem() { return {kRem}; }
const Bytes kVariable = {0x11, 0x20, 0x01};  // a real variable's reference

class Editing : public ::testing::Test {
protected:
    void SetUp() override { test::fresh_interpreter(host_); }

    // Runs the typed command on the program; the program afterwards and the
    // screen (without the echo of the command).
    struct Result {
        Program program;
        std::string screen;
    };
    Result run(const Program& program, const std::string& command) {
        // Started afresh here as well as in SetUp, because the tables call run() many times within
        // one test.
        test::fresh_interpreter(host_);
        for (const Line& l : program) test::store(l.number, l.statements);
        // Cleared after the lines are stored, so that the screen holds the command's session
        // alone.
        host_.output.clear();
        host_.type(command + "\n");
        std::string screen = test::run_session(host_, true);
        const std::string echo = ">" + command + "\n";
        // The echo is removed only if the screen begins with it; otherwise the text stays whole
        // and shows up in the failed comparison.
        if (screen.compare(0, echo.size(), echo) == 0) screen.erase(0, echo.size());
        return {test::program_lines(), screen};
    }

    // Runs the statement typed as `command` straight from the line buffer,
    // without the program check of the prompt; the error it raises or -1.
    struct Raised {
        // Stays -1 when the statement ends without an error, including when it ends by returning
        // to the prompt.
        int number = -1;
        char subcode = 0;
    };
    Raised execute(const std::string& command) {
        std::string t = command + "\r";
        program::tokenize_line(reinterpret_cast<const uint8_t*>(t.c_str()));
        // The tokenised statement is in the line buffer, so execution has to read from there
        // instead of the program block.
        core::set_text_block(core::kLineBufferSegment);
        core::g_exec.line = 0;
        // Skips the four bytes before a line's statements: the 13, the two bytes of the number and
        // the length.
        core::g_exec.statement_offset = 4;
        core::g_exec.statement_counter = 0;
        try {
            core::run_statements();
        } catch (const core::BasicError& e) {
            return {e.number, e.subcode};
        } catch (const core::ReturnToPrompt&) {
        }
        return {};
    }

    test::ScriptHost host_;
};

TEST_F(Editing, RenumberTable) {
    const Program four = {{10, rem()}, {20, rem()}, {50, rem()}, {60, rem()}};
    struct Case {
        const char* what;
        Program before;
        const char* command;
        Program after;
        const char* screen;
    } cases[] = {
        {"defaults: from 10 in tens", four, "RENUMBER", {{10, rem()}, {20, rem()}, {30, rem()}, {40, rem()}},
         "\n>"},
        {"lines below the old number keep theirs", four, "RENUMBER 100,10,50",
         {{10, rem()}, {20, rem()}, {100, rem()}, {110, rem()}}, "\n>"},
        {"the first new number must lie above the kept lines", four, "RENUMBER 15,10,50", four,
         "Impossible Renumber - Program Corrupted \n>"},
        {"a kept line equal to the first new number", {{0, rem()}, {5, rem()}}, "RENUMBER 0",
         {{0, rem()}, {5, rem()}}, "Impossible Renumber - Program Corrupted \n>"},
        {"no number may reach 65280, and nothing changes", {{10, go(30)}, {20, rem()}, {30, go(10)}},
         "RENUMBER 65270,5", {{10, go(30)}, {20, rem()}, {30, go(10)}},
         "Impossible Renumber - Program Corrupted \n>"},
        {"a step past 16 bits", {{10, rem()}, {20, rem()}}, "RENUMBER 100,65535", {{10, rem()}, {20, rem()}},
         "Impossible Renumber - Program Corrupted \n>"},
        {"references follow their lines",
         {{10, go(30)}, {20, cat({{kGosub}, ref(10)})}, {30, cat({{kOn}, kVariable, {kGoto}, ref(10), {0x3C}, ref(20)})}},
         "RENUMBER 100,5",
         {{100, go(110)}, {105, cat({{kGosub}, ref(100)})},
          {110, cat({{kOn}, kVariable, {kGoto}, ref(100), {0x3C}, ref(105)})}},
         "\n>"},
        {"references to kept lines stay", {{10, go(50)}, {50, go(10)}}, "RENUMBER 100,10,50",
         {{10, go(100)}, {100, go(10)}}, "\n>"},
        {"a missing line: Failed at, the reference left alone",
         {{10, go(35)}, {20, go(10)}, {40, rem()}}, "RENUMBER 100,10",
         {{100, go(35)}, {110, go(100)}, {120, rem()}}, "\nFailed at 10\n>"},
        {"a reference past the last line", {{10, go(20)}, {15, go(99)}}, "RENUMBER",
         {{10, go(20)}, {20, go(99)}}, "\nFailed at 10\nFailed at 15\n>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Result r = run(c.before, c.command);
        EXPECT_EQ(r.program, c.after);
        EXPECT_EQ(r.screen, c.screen);
    }
}

TEST_F(Editing, RenumberSkipsEverythingThatIsNotAReference) {
    // Each line holds the bytes 3, 10, 0 (a reference to line 10) inside
    // something else; none of them may be rewritten.
    const Bytes real_ending_like_a_reference = {0x07, 0x11, 0x22, 0x33, 0x44, 0x55, 0x03, 0x0A, 0x00};
    // The codes decide how many bytes to step over: 8 after 0x07, 4 after 0x04, 2 after 0x11 or
    // 0x02, 1 after 0x01, and after 0x0C a count and that many characters. After REM, DATA and
    // 0x6F the rest of the line is plain text.
    const Program program = {
        {10, cat({kVariable, {0x4D}, real_ending_like_a_reference})},
        {20, cat({{kPrint, 0x0C, 3, 0x03, 0x0A, 0x00}})},
        {30, cat({{kRem, 0x03, 0x0A, 0x00}})},
        {40, cat({{kData, 0x03, 0x0A, 0x00}})},
        {50, cat({{0x6F, 'X', 0x03, 0x0A, 0x00}})},
        {60, cat({{kPrint, 0x11, 0x03, 0x0A, 0x3B, 0x01, 0x03, 0x3B, 0x02, 0x03, 0x0A}})},
        {70, cat({{kPrint, 0x04, 0x03, 0x0A, 0x00, 0x00}})},
    };
    Result r = run(program, "RENUMBER 100");
    // The loop indexes both programs by the same i, so a different number of lines has to stop the
    // test here.
    ASSERT_EQ(r.program.size(), program.size());
    for (size_t i = 0; i < program.size(); ++i) {
        SCOPED_TRACE(program[i].number);
        EXPECT_EQ(r.program[i].number, 100 + 10 * i);
        EXPECT_EQ(r.program[i].statements, program[i].statements);
    }
    EXPECT_EQ(r.screen, "\n>");
}

TEST_F(Editing, RenumberOfADamagedProgramChangesNothing) {
    test::store(10, go(20));
    test::store(20, go(10));
    test::store(30, rem());
    const Program before = test::program_lines();
    uint8_t* prog = core::block_ptr(core::kProgramBlock);
    // Line 20's length now points into line 30, at no line end.
    uint16_t at = program::find_line(20);
    prog[at + 3] = uint8_t(prog[at + 3] + 2);
    Raised e = execute("RENUMBER 100");
    EXPECT_EQ(e.number, core::kErrInterpreter);
    EXPECT_EQ(e.subcode, '!');
    // The length is put back first, since the lines have to be walked again to compare them with
    // the program from before.
    prog[at + 3] = uint8_t(prog[at + 3] - 2);
    EXPECT_EQ(test::program_lines(), before);
}

TEST_F(Editing, DeleteTable) {
    // The rows cover both separators, a missing line, a reversed range, which deletes nothing, and
    // a range without its start, which begins at 0.
    const Program five = {{10, rem()}, {20, rem()}, {30, rem()}, {40, rem()}, {50, rem()}};
    struct Case {
        const char* command;
        std::vector<uint16_t> left;
    } cases[] = {
        {"DELETE 30", {10, 20, 40, 50}},         {"DELETE 20,40", {10, 50}},
        {"DELETE 20-40", {10, 50}},              {"DELETE 35", {10, 20, 30, 40, 50}},
        {"DELETE 40,20", {10, 20, 30, 40, 50}},  {"DELETE 45,65535", {10, 20, 30, 40}},
        {"DELETE 0,65535", {}},                  {"DELETE ,20", {30, 40, 50}},
        {"DELETE 10", {20, 30, 40, 50}},         {"DELETE 50", {10, 20, 30, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Result r = run(five, c.command);
        std::vector<uint16_t> left;
        for (const Line& l : r.program) left.push_back(l.number);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(r.screen, ">");
        // The program still ends properly.
        const uint8_t* p = core::block_ptr(core::kProgramBlock);
        // block_used is the offset of the closing 0. In the block 13, 10, 0, 4, 13, 0xFF, 0xFF, 0
        // it is 7, so the last line's 13 is at 4 and a 0xFF at 6.
        uint16_t end = core::block_used(core::kProgramBlock);
        EXPECT_EQ(p[end - 3], 13);
        EXPECT_EQ(p[end - 1], 0xFF);
        EXPECT_EQ(p[end], 0);
    }
}

TEST_F(Editing, DeleteWithoutANumberDeletesLineZero) {
    Result r = run({{0, rem()}, {10, rem()}}, "DELETE");
    EXPECT_EQ(r.program, Program({{10, rem()}}));
}

TEST_F(Editing, DeleteStopsSilentlyAtADamagedLine) {
    test::store(10, rem());
    test::store(20, rem());
    test::store(30, rem());
    uint8_t* prog = core::block_ptr(core::kProgramBlock);
    uint16_t at = program::find_line(20);
    prog[at + 3] = uint8_t(prog[at + 3] + 1);
    EXPECT_EQ(execute("DELETE 10,30").number, -1);
    prog = core::block_ptr(core::kProgramBlock);
    // Offset 0 holds the 13, so the first remaining line's number is at 1.
    EXPECT_EQ(platform::get16(prog + 1), 20);  // line 10 went, the walk stopped at 20
}

TEST_F(Editing, ASyntaxErrorUnderAutoBecomesTheReportText) {
    // The session ends while AUTO waits for the line offered again.
    host_.type("AUTO\nTO\n");
    std::string screen = test::run_session(host_);
    EXPECT_EQ(screen, ">AUTO\n   10 TO\nSyntax error \n   10 TO");
    EXPECT_STREQ(core::g_error.report, "Syntax error ");
    EXPECT_EQ(core::g_error.number, core::kErrSyntax);
}

}  // namespace
