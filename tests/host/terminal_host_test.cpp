// The terminal host driven through pipes: what it draws for the emulated
// screen, checked byte by byte and against a small model terminal, and the
// keys it feeds into the BIOS buffer.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/immediate.hpp"
#include "host/terminal_host.hpp"
#include "platform/bios_video.hpp"
#include "platform/codepage.hpp"
#include "platform/host_link.hpp"
#include "platform/keyboard.hpp"

namespace {

namespace bios = platform::bios;
namespace kb = platform::keyboard;

// SGR colour numbers of the sixteen PC colours as foreground, and of the
// eight background colours.
constexpr int kForeground[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
// Indexed by bits 4 to 6 of an attribute. The PC counts blue as 1 and red as 4 while SGR has them
// the other way round, so entry 1 is 44 and entry 4 is 41.
constexpr int kBackground[8] = {40, 44, 42, 46, 41, 45, 43, 47};

// A terminal reduced to what the host may use: cursor positioning, SGR
// colours and blink, clearing, a scrolling region with line feeds scrolling
// it, the alternate screen and cursor visibility. Anything else it is sent
// is a test failure.
class ModelTerminal {
public:
    struct Cell {
        // An untouched cell is a blank in the terminal's default colours, 39 and 49. Neither
        // number is in the colour tables above, so a cell the host never drew cannot pass for a
        // drawn one.
        uint32_t code_point = ' ';
        int fg = 39;
        int bg = 49;
        bool blink = false;
    };

    ModelTerminal(int rows, int columns)
        : rows_(rows), columns_(columns), cells_(size_t(rows) * columns), bottom_(rows - 1) {}

    // Screen, cursor and colours carry over between calls, so the output of successive redraws can
    // be fed in piece by piece, as long as no sequence or character is split across two calls. A
    // failed ASSERT here leaves only this function, with the rest of the bytes not applied.
    void apply(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size();) {
            uint8_t b = uint8_t(bytes[i]);
            if (b == 0x1b) {
                ASSERT_LT(i + 1, bytes.size());
                ASSERT_EQ(bytes[i + 1], '[') << "escape at " << i;
                // Scans from behind the bracket to the final byte, the first one in 0x40 to 0x7e.
                // For "\x1b[4;8H" the parameters are "4;8" and the final byte is 'H'.
                size_t j = i + 2;
                while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7e)) ++j;
                ASSERT_LT(j, bytes.size()) << "unfinished sequence";
                control(bytes.substr(i + 2, j - i - 2), bytes[j]);
                i = j + 1;
            } else if (b == '\n') {
                // A line feed keeps the column. It scrolls only on the last row of the region;
                // elsewhere it moves down, and it stops at the last row of the terminal.
                if (row_ == bottom_) scroll_region();
                else if (row_ < rows_ - 1) ++row_;
                ++i;
            } else if (b == '\r') {
                column_ = 0;
                ++i;
            } else {
                ASSERT_GE(b, 0x20) << "control byte " << int(b);
                // The lead byte gives the length of the UTF-8 sequence and the mask keeps its
                // payload bits. E2 94 80 has length 3 and mask 0x0F: 2, then 2 << 6 | 0x14 = 0x94,
                // then 0x94 << 6 | 0 = 0x2500.
                int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
                uint32_t cp = length == 1 ? b : b & (0x3F >> (length - 1));
                for (int k = 1; k < length; ++k) cp = cp << 6 | (uint8_t(bytes[i + k]) & 0x3F);
                Cell& cell = at(row_, column_);
                cell = Cell{cp, fg_, bg_, blink_};
                // At the last column the cursor stays put, so a further character replaces the one
                // just written there.
                if (column_ < columns_ - 1) ++column_;  // no automatic wrap
                i += size_t(length);
            }
        }
    }

    const Cell& cell(int row, int column) const { return cells_[size_t(row) * columns_ + column]; }
    int row() const { return row_; }
    int column() const { return column_; }
    bool cursor_visible() const { return cursor_visible_; }

private:
    Cell& at(int row, int column) { return cells_[size_t(row) * columns_ + column]; }

    // Splits at semicolons, with -1 for a parameter left out: "0;93;44" gives {0, 93, 44} and an
    // empty string gives {-1}, so the result has at least one element.
    std::vector<int> numbers(const std::string& params) {
        std::vector<int> n;
        int v = -1;
        for (char c : params) {
            if (c == ';') {
                n.push_back(v);
                v = -1;
            } else {
                v = (v < 0 ? 0 : v * 10) + (c - '0');
            }
        }
        n.push_back(v);
        return n;
    }

    void control(const std::string& params, char final_byte) {
        if (!params.empty() && params[0] == '?') {
            // Modes 7 and 2004 are accepted without effect, since neither changes a cell or the
            // cursor here.
            if (params == "?25") cursor_visible_ = final_byte == 'h';
            else if (params != "?7" && params != "?2004") ADD_FAILURE() << "mode " << params;
            return;
        }
        std::vector<int> n = numbers(params);
        // A parameter that is missing, left out (-1) or zero takes the fallback.
        auto arg = [&](size_t k, int fallback) { return k < n.size() && n[k] > 0 ? n[k] : fallback; };
        switch (final_byte) {
            case 'H':
                // Positions are sent counting from 1 and kept counting from 0, so "6;11" becomes
                // row 5, column 10. Positions beyond the edge are pulled back to it.
                row_ = std::min(arg(0, 1), rows_) - 1;
                column_ = std::min(arg(1, 1), columns_) - 1;
                break;
            case 'J':  // below the cursor
                EXPECT_EQ(params, "");
                // Erased cells take the current background, so clearing while a screen colour is
                // still set leaves that colour behind, which check_model_matches notices beside a
                // narrower emulated screen.
                for (int c = column_; c < columns_; ++c) at(row_, c) = Cell{' ', fg_, bg_, false};
                for (int r = row_ + 1; r < rows_; ++r)
                    for (int c = 0; c < columns_; ++c) at(r, c) = Cell{' ', fg_, bg_, false};
                break;
            case 'K':  // the whole row
                EXPECT_EQ(params, "2");
                for (int c = 0; c < columns_; ++c) at(row_, c) = Cell{' ', fg_, bg_, false};
                break;
            case 'r':
                // Without parameters the region is the whole terminal again. Setting it also sends
                // the cursor to the top left, so the host has to position the cursor anew
                // afterwards.
                top_ = arg(0, 1) - 1;
                bottom_ = arg(1, rows_) - 1;
                row_ = column_ = 0;
                break;
            case 'm':
                // The parameters act from left to right: "0;93;44" resets, then sets foreground
                // and background. An empty list arrives as -1 and resets too. Underline (4) is
                // accepted but not kept, so only the byte comparisons in MonochromeAttributes
                // cover it.
                for (int v : n) {
                    if (v <= 0) {
                        fg_ = 39;
                        bg_ = 49;
                        blink_ = false;
                    } else if (v == 5) {
                        blink_ = true;
                    } else if (v == 4) {
                    } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) {
                        fg_ = v;
                    } else if (v >= 40 && v <= 47) {
                        bg_ = v;
                    } else {
                        ADD_FAILURE() << "SGR " << v;
                    }
                }
                break;
            default: ADD_FAILURE() << "sequence " << params << final_byte;
        }
    }

    void clear() {
        for (Cell& c : cells_) c = Cell{' ', fg_, bg_, false};
    }

    void scroll_region() {
        // Runs from the top down so that each row is copied before it is overwritten. The region's
        // top row is lost and its bottom row is blanked in the current background; rows outside
        // the region stay.
        for (int r = top_; r < bottom_; ++r)
            for (int c = 0; c < columns_; ++c) at(r, c) = at(r + 1, c);
        for (int c = 0; c < columns_; ++c) at(bottom_, c) = Cell{' ', fg_, bg_, false};
    }

    int rows_, columns_;
    std::vector<Cell> cells_;
    int row_ = 0, column_ = 0;
    // First and last row of the scrolling region, both counted from 0 and both inside it.
    int top_ = 0, bottom_;
    int fg_ = 39, bg_ = 49;
    bool blink_ = false;
    bool cursor_visible_ = true;
};

// Joins a host to two pipes: tests write key bytes into keys_ and read what the host draws from
// screen_. Everything runs on the test's own thread, so output appears only when a test makes the
// host flush or wait.
class TerminalHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pipe(keys_), 0);
        ASSERT_EQ(pipe(screen_), 0);
        // With O_NONBLOCK the read on an empty pipe fails at once, which is how the loop in
        // drawn() ends; a blocking read would hang there.
        fcntl(screen_[0], F_SETFL, O_NONBLOCK);
        // The flush in drawn() finishes before the reading starts, so the output of a whole redraw
        // has to fit in the pipe; 1 << 20 asks for one MiB.
        fcntl(screen_[0], F_SETPIPE_SZ, 1 << 20);
        core::reset_interpreter_state();
        start(25, 80);
    }

    void TearDown() override {
        // Unregistered before it is destroyed, so the platform is not left with a pointer to a
        // dead host. The descriptors it was built on are closed last.
        platform::set_host(nullptr);
        host_.reset();
        for (int fd : {keys_[0], keys_[1], screen_[0], screen_[1]})
            if (fd >= 0) close(fd);
    }

    // A new host on a terminal of the given size; what it sent when taking
    // the terminal is read and dropped.
    void start(int rows, int columns) {
        platform::set_host(nullptr);
        // Destroyed explicitly first: the assignment below would build the new host while the old
        // one still existed on the same pipes.
        host_.reset();
        host_ = std::make_unique<host::TerminalHost>(keys_[0], screen_[1]);
        // The host is on a pipe, which has no window size to report, so the test supplies one.
        host_->assume_size(rows, columns);
        platform::set_host(host_.get());
        drawn();
    }

    // What the host sends when it brings the terminal up to date.
    std::string drawn() {
        // Takes everything waiting in the pipe, including bytes from earlier calls such as
        // suspend() or bell(). A second call with no change in between therefore shows whether the
        // host sends anything needlessly.
        host_->flush();
        std::string out;
        char buffer[65536];
        ssize_t n;
        while ((n = read(screen_[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
        return out;
    }

    void type(const std::string& bytes) {
        ASSERT_EQ(write(keys_[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

    void end_input() {
        // Closing the only write end lets the host read what is still in the pipe and then meet
        // end of file. The -1 keeps TearDown from closing the descriptor again.
        close(keys_[1]);
        keys_[1] = -1;
    }

    // The keys in the BIOS buffer, as the interpreter reads them.
    std::vector<int> bios_keys() {
        // A negative result means the buffer is empty. A key without a character takes two
        // entries, 0 and then its scan code, as Up gives 0, 72.
        std::vector<int> keys;
        for (int k; (k = kb::read_nowait()) >= 0;) keys.push_back(k);
        return keys;
    }

    static void put(uint8_t row, uint8_t column, const std::string& text, uint8_t attr) {
        for (size_t i = 0; i < text.size(); ++i) {
            // Writing a character leaves the cursor where it is, so it is placed for each one and
            // ends on the last character of the text, not behind it.
            bios::set_cursor_pos(row, uint8_t(column + i));
            bios::write_char_attr(uint8_t(text[i]), attr);
        }
    }

    int keys_[2] = {-1, -1};
    int screen_[2] = {-1, -1};
    std::unique_ptr<host::TerminalHost> host_;
};

int count(const std::string& text, const std::string& what) {
    int n = 0;
    // The search resumes one position after each match, so overlapping matches count separately.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// ---- What is sent ----

TEST_F(TerminalHostTest, DrawsTextInItsColours) {
    put(0, 0, "HELLO", 0x1E);  // yellow on blue
    std::string out = drawn();
    EXPECT_NE(out.find("\x1b[0;93;44mHELLO"), std::string::npos) << out;
}

TEST_F(TerminalHostTest, SendsNothingWhenNothingChanged) {
    put(3, 3, "TEXT", 0x07);
    drawn();
    EXPECT_EQ(drawn(), "");
}

TEST_F(TerminalHostTest, ACursorMoveAloneSendsOnlyTheMove) {
    drawn();
    bios::set_cursor_pos(5, 10);
    // Row 5, column 10 counted from 0 is 6;11 for the terminal. No hiding or showing of the cursor
    // is expected, as no cell is drawn.
    EXPECT_EQ(drawn(), "\x1b[6;11H");
}

TEST_F(TerminalHostTest, OneChangedCellSendsOnlyThatCell) {
    drawn();
    bios::set_cursor_pos(3, 7);
    bios::write_char_attr('X', 0x07);
    // Cursor hidden while drawing, the cell, the cursor back under it.
    EXPECT_EQ(drawn(), "\x1b[?25l\x1b[4;8HX\x1b[4;8H\x1b[?25h");
}

TEST_F(TerminalHostTest, TheAttributeIsSentOnlyWhenItChanges) {
    drawn();
    // 160 cells in one attribute, running across a change of text and a row boundary, may cost a
    // single colour sequence.
    put(2, 0, std::string(40, 'A'), 0x1F);
    put(2, 40, std::string(40, 'B'), 0x1F);
    put(3, 0, std::string(80, 'C'), 0x1F);
    std::string out = drawn();
    EXPECT_EQ(count(out, "\x1b[0;"), 1) << out;
    EXPECT_EQ(count(out, "A"), 40);
}

TEST_F(TerminalHostTest, ColourAttributes) {
    struct Row {
        uint8_t attr;
        const char* sgr;
    };
    // The low four bits choose the foreground, bits 4 to 6 the background and bit 7 blinking. 0xCF
    // is foreground 15 (97), background 4 (41) and blink (5).
    const Row rows[] = {
        {0x07, "0;37;40"},   {0x01, "0;34;40"},   {0x02, "0;32;40"},   {0x04, "0;31;40"},
        {0x06, "0;33;40"},   {0x08, "0;90;40"},   {0x09, "0;94;40"},   {0x0C, "0;91;40"},
        {0x0E, "0;93;40"},   {0x0F, "0;97;40"},   {0x10, "0;30;44"},   {0x40, "0;30;41"},
        {0x2A, "0;92;42"},   {0x70, "0;30;47"},   {0x87, "0;37;40;5"}, {0xCF, "0;97;41;5"},
    };
    for (const Row& row : rows) {
        // Without this step a '#' already on screen in the wanted attribute would send nothing.
        // Flipping the lowest bit makes the cell differ for every row of the table.
        put(0, 0, "#", uint8_t(row.attr ^ 1));  // drawn with another attribute first
        drawn();
        put(0, 0, "#", row.attr);
        EXPECT_NE(drawn().find(std::string("\x1b[") + row.sgr + "m#"), std::string::npos)
            << "attribute " << int(row.attr);
    }
}

TEST_F(TerminalHostTest, MonochromeAttributes) {
    bios::set_mode(7);
    drawn();
    struct Row {
        uint8_t attr;
        const char* sgr;
    };
    // Here a foreground of 1 stands for underlining instead of blue: 0x01 is normal and 0x09
    // bright, both with SGR 4.
    const Row rows[] = {
        {0x07, "0;37;40"}, {0x0F, "0;97;40"}, {0x01, "0;37;40;4"}, {0x09, "0;97;40;4"},
        {0x70, "0;30;47"}, {0x00, "0;30;40"}, {0x87, "0;37;40;5"},
    };
    for (const Row& row : rows) {
        put(0, 0, "#", uint8_t(row.attr ^ 1));  // drawn with another attribute first
        drawn();
        put(0, 0, "#", row.attr);
        EXPECT_NE(drawn().find(std::string("\x1b[") + row.sgr + "m#"), std::string::npos)
            << "attribute " << int(row.attr);
    }
}

TEST_F(TerminalHostTest, CodePageCharactersGoOutAsUtf8) {
    drawn();
    // Code 0x01 has a glyph in the code page and must go out as that glyph, not as a control byte.
    put(1, 0, "\xc4\xc4\xdb\x82\x01", 0x07);
    EXPECT_NE(drawn().find("\u2500\u2500\u2588\u00e9\u263a"), std::string::npos);
}

TEST_F(TerminalHostTest, AScrolledScreenSendsOnlyTheNewRows) {
    for (uint8_t r = 0; r < 25; ++r) put(r, 0, "row " + std::to_string(r), 0x07);
    drawn();
    // "row 5" is still on screen one row higher, so finding it in the output would mean it was
    // drawn again. The line feed shows that the terminal did the scrolling; 200 bytes is far below
    // the 2000 cells of a full redraw.
    bios::scroll_up(1, 0x07, 0, 0, 24, 79);
    put(24, 0, "new", 0x07);
    std::string out = drawn();
    EXPECT_NE(out.find("\n"), std::string::npos);
    EXPECT_EQ(out.find("row 5"), std::string::npos) << out;
    EXPECT_NE(out.find("new"), std::string::npos);
    EXPECT_LT(out.size(), 200u) << out;
}

TEST_F(TerminalHostTest, TakingAndGivingBackTheTerminal) {
    drawn();
    host_->suspend();
    std::string given_back = drawn();
    EXPECT_NE(given_back.find("\x1b[?2004l"), std::string::npos);
    EXPECT_NE(given_back.find("\x1b[?7h"), std::string::npos);
    put(0, 0, "while away", 0x07);  // drawn only once the terminal is back
    EXPECT_EQ(drawn(), "");
    host_->resume();
    std::string back = drawn();
    EXPECT_NE(back.find("\x1b[?2004h"), std::string::npos);
    EXPECT_NE(back.find("while away"), std::string::npos);
}

// The host's output, applied to a model terminal after every change, always
// leaves the model showing the emulated screen (or the part of it around the
// cursor, on a smaller terminal) on its bottom rows with the cursor in its
// place; the rows above hold what scrolled off and are not looked at.
void check_model_matches(const ModelTerminal& model, int term_rows, int term_columns) {
    bios::TextGeometry g = bios::geometry();
    int rows = std::min<int>(g.rows, term_rows), columns = std::min<int>(g.columns, term_columns);
    // On a taller terminal the picture sits at the bottom: 25 rows on 30 give origin 5.
    const int origin = term_rows - rows;
    // The visible part is worked out from where both cursors stand. On 12 rows, with the emulated
    // cursor on row 20 and the model's on row 11, it starts at row 9. The bounds below force the
    // start to 0 when the whole screen fits.
    int top = bios::cursor_row() - (model.row() - origin);
    int left = bios::cursor_column() - model.column();
    ASSERT_TRUE(model.cursor_visible());
    ASSERT_GE(top, 0);
    ASSERT_GE(left, 0);
    ASSERT_LE(top + rows, g.rows);
    ASSERT_LE(left + columns, g.columns);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < term_columns; ++c) {
            const ModelTerminal::Cell& cell = model.cell(origin + r, c);
            // Reached only on a terminal wider than the screen: the columns to the right must stay
            // blank in the default background.
            if (c >= columns) {
                ASSERT_EQ(cell.code_point, uint32_t(' ')) << r << "," << c;
                ASSERT_EQ(cell.bg, 49) << r << "," << c;
                continue;
            }
            uint8_t ch = bios::cell_char(uint8_t(top + r), uint8_t(left + c));
            uint8_t attr = bios::cell_attr(uint8_t(top + r), uint8_t(left + c));
            ASSERT_EQ(cell.code_point, platform::codepage::to_unicode(ch)) << r << "," << c;
            ASSERT_EQ(cell.fg, kForeground[attr & 15]) << r << "," << c;
            ASSERT_EQ(cell.bg, kBackground[(attr >> 4) & 7]) << r << "," << c;
            ASSERT_EQ(cell.blink, (attr & 0x80) != 0) << r << "," << c;
        }
    }
}

TEST_F(TerminalHostTest, TheTerminalAlwaysShowsTheScreen) {
    struct Size {
        int rows, columns;
    };
    // The exact size, one row short, larger both ways and smaller both ways.
    for (Size size : {Size{25, 80}, Size{24, 80}, Size{30, 100}, Size{12, 50}}) {
        SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.columns));
        core::reset_interpreter_state();
        start(size.rows, size.columns);
        ModelTerminal model(size.rows, size.columns);
        // start() has already dropped the first takeover, so the terminal is given back and taken
        // again. The drawn() in between discards the farewell, and the output of resume() waits
        // for the first apply().
        host_->suspend();
        drawn();
        host_->resume();  // taken afresh: the model sees it all
        // The seed depends only on the size, so a failing step comes up again on the next run.
        std::mt19937 random(uint32_t(size.rows * 1000 + size.columns));
        auto pick = [&](int n) { return int(random() % unsigned(n)); };
        for (int step = 0; step < 400; ++step) {
            switch (pick(6)) {
                case 0: {  // text anywhere, in any colours and characters
                    std::string text(size_t(1 + pick(30)), ' ');
                    for (char& c : text) c = char(pick(4) ? 'a' + pick(26) : pick(256));
                    // Columns stay below 50 and texts within 30 characters, so the last one lands
                    // on column 78 at most.
                    put(uint8_t(pick(25)), uint8_t(pick(50)), text, uint8_t(pick(256)));
                    break;
                }
                case 1:  // the screen scrolls, as printing at the bottom does
                    bios::scroll_up(uint8_t(1 + pick(3)), 0x07, 0, 0, 24, 79);
                    break;
                case 2:  // output through the teletype, with line feeds
                    // The count is drawn once, before the loop; in the condition it would be drawn
                    // afresh on every turn.
                    for (int i = 0, n = pick(200); i < n; ++i)
                        bios::teletype(pick(10) ? uint8_t('A' + pick(26)) : uint8_t(10));
                    break;
                case 3: bios::set_cursor_pos(uint8_t(pick(25)), uint8_t(pick(80))); break;
                case 4:
                    // Scrolling by 0 lines is the BIOS way to clear the window, here in a random
                    // attribute. The extra draw keeps it to about one step in sixty, so that
                    // content can build up.
                    if (pick(10) == 0) bios::scroll_up(0, uint8_t(pick(256)), 0, 0, 24, 79);
                    break;
                // Moves only rows 5 to 20, so the rows above and below must be left alone.
                case 5: bios::scroll_down(1, 0x1E, 5, 0, 20, 79); break;
            }
            if (pick(3) == 0) continue;  // several changes in one redraw
            model.apply(drawn());
            ASSERT_NO_FATAL_FAILURE(check_model_matches(model, size.rows, size.columns))
                << "step " << step;
        }
    }
}

TEST_F(TerminalHostTest, TheBellRingsTheTerminalsBell) {
    drawn();
    host_->bell();
    EXPECT_EQ(drawn(), "\a");
}

// ---- Keys ----

TEST_F(TerminalHostTest, KeysReachTheBiosBuffer) {
    // The UTF-8 pair for é arrives as its code page character, 130, and the sequence for Up as 0,
    // 72.
    type("ab\x1b[A\xc3\xa9\r");
    host_->pump_keys(true);
    EXPECT_EQ(bios_keys(), (std::vector<int>{'a', 'b', 0, 72, 130, 13}));
}

TEST_F(TerminalHostTest, KeysBeyondTheBiosBufferComeOnLaterPumps) {
    std::string typed;
    for (int i = 0; i < 40; ++i) typed += char('A' + i % 26);
    type(typed);
    host_->pump_keys(true);
    std::vector<int> first = bios_keys();
    // The buffer takes 16 keys at a time; the host has to hold the other 24 back in order. The
    // limit of ten pumps makes lost keys fail the test instead of looping forever.
    EXPECT_EQ(first.size(), 16u);
    std::string got(first.begin(), first.end());
    for (int pumps = 0; pumps < 10 && got.size() < typed.size(); ++pumps) {
        host_->pump_keys(true);
        for (int k : bios_keys()) got += char(k);
    }
    EXPECT_EQ(got, typed);
}

TEST_F(TerminalHostTest, ALoneEscapeComesAfterAShortWait) {
    type("\x1b");
    auto before = std::chrono::steady_clock::now();
    host_->pump_keys(true);
    auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_EQ(bios_keys(), std::vector<int>{27});
    // An Escape may be the start of a sequence, so the host must wait for more bytes before
    // passing it on as key 27.
    EXPECT_GE(waited, std::chrono::milliseconds(45));
    // What follows later is not taken as a sequence.
    type("[A");
    host_->pump_keys(true);
    EXPECT_EQ(bios_keys(), (std::vector<int>{'[', 'A'}));
}

// Global because the handler below is a lambda without captures, which cannot reach a local of the
// test.
int g_breaks = 0;

TEST_F(TerminalHostTest, CtrlCIsTheKeyboardsCode3InItsPlace) {
    g_breaks = 0;
    kb::install(nullptr, [] { ++g_breaks; });
    // The literal is split because "\x03b" would be read as the single hex escape 0x3b.
    type("a\x03" "b");
    host_->pump_keys(true);
    EXPECT_EQ(bios_keys(), (std::vector<int>{'a', 3, 'b'}));
    EXPECT_EQ(g_breaks, 0);
    // Takes the handler out again so that it does not stay installed for later tests.
    kb::install(nullptr, nullptr);
}

TEST_F(TerminalHostTest, PastedKeysAreToldFromTypedOnes) {
    type("\x1b[200~P\r\x1b[201~");
    host_->pump_keys(true);
    EXPECT_EQ(bios_keys(), (std::vector<int>{'P', 13}));
    // The paste markers themselves yield no keys, and the answer still holds after the end marker,
    // until a typed key has come through.
    EXPECT_TRUE(host_->keys_pasted());
    type("T");
    host_->pump_keys(true);
    EXPECT_EQ(bios_keys(), std::vector<int>{'T'});
    EXPECT_FALSE(host_->keys_pasted());
}

TEST_F(TerminalHostTest, EndOfInputLeavesAfterTheLastKeys) {
    type("x\x1b");  // the Escape is known to be alone when the input ends
    end_input();
    std::vector<int> keys;
    // Stays -1 if the exit is never requested, so that case fails the comparison with 0.
    int status = -1;
    try {
        for (int pumps = 0; pumps < 5; ++pumps) {
            host_->pump_keys(true);
            // Emptied after each pump, so keys delivered before the pump that throws are already
            // collected.
            for (int k : bios_keys()) keys.push_back(k);
        }
    } catch (const platform::ExitRequest& exit) {
        status = exit.status;
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(keys, (std::vector<int>{'x', 27}));
    host_->pump_keys(false);  // a running program is not stopped by it
}

TEST_F(TerminalHostTest, ShiftAndAltWaitsEndOnSpaceOrReturnAndLeaveOtherKeys) {
    // The paged-mode and step-trace waits: until released, then until pressed.
    auto wait_for_alt = [&] {
        while (host_->alt_held()) host_->pump_keys(true);
        while (!host_->alt_held()) host_->pump_keys(true);
    };
    type("x y\rz");
    // Each wait first needs Alt to read as released, so the Space that ended this one cannot end
    // the next as well.
    wait_for_alt();  // the Space
    wait_for_alt();  // the Return
    host_->pump_keys(false);
    EXPECT_EQ(bios_keys(), (std::vector<int>{'x', 'y', 'z'}));  // for the type-ahead, in order
    // Escape ends the wait and stays, for the interpreter to stop on.
    type("q\x1b");
    while (host_->shift_held()) host_->pump_keys(true);
    while (!host_->shift_held()) host_->pump_keys(true);
    host_->pump_keys(false);
    EXPECT_EQ(bios_keys(), (std::vector<int>{'q', 27}));
}

TEST_F(TerminalHostTest, WaitingForAKeyDrawsFirst) {
    put(0, 0, "READY", 0x07);
    // The pipe is read directly afterwards because drawn() would flush by itself and hide a wait
    // that had not drawn.
    host_->wait_keys(10);  // INKEY's wait with no key: drawn, then gives up
    EXPECT_TRUE(kb::buffer_empty());
    char buffer[65536];
    ssize_t n = read(screen_[0], buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    EXPECT_NE(std::string(buffer, size_t(n)).find("READY"), std::string::npos);
}

}  // namespace
