// Programs and channels through named pipes: a program loads from a pipe
// (which cannot seek) and saves into one (which stays a pipe), and Escape
// stops a transfer that waits on one: reads from a pipe whose writer never
// writes (BGET#, INPUT#, READ#, LOAD, CHAIN, MERGE) and writes into one whose
// reader never reads (PRINT#, BPUT#, WRITE#, every form of SAVE). What was in
// memory stays, output goes back to the screen, and the channel still works
// afterwards.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "platform/keyboard.hpp"
#include "tests/files/files_support.hpp"
#include "tests/files/rescue.hpp"

namespace {

using namespace files_test;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Types its script a key at a time while the interpreter waits for keys, and
// presses Escape at the first keyboard poll that comes a while after "!" was
// shown (or, with arm_at_end, after the script's last key): the polls of a
// transfer that waits.
class EscapeWhileWaiting final : public platform::HostLink {
  public:
    using Clock = std::chrono::steady_clock;
    void pump_keys(bool waiting) override {
        if (!waiting) {
            if (armed_ && Clock::now() - armed_at_ >= std::chrono::milliseconds(150)) {
                armed_ = false;
                platform::keyboard::press(27);
            }
            return;
        }
        if (!platform::keyboard::buffer_empty()) return;
        if (typed.empty()) throw platform::ExitRequest{0};
        platform::keyboard::press(uint8_t(typed.front() == '\n' ? '\r' : typed.front()));
        typed.erase(typed.begin());
        if (typed.empty() && arm_at_end) arm();
    }
    void shown_char(uint8_t c) override {
        output += char(c);
        if (c == '!') arm();
    }
    void shown_line_feed() override { output += '\n'; }

    std::string typed, output;
    bool arm_at_end = false;

  private:
    void arm() {
        armed_ = true;
        armed_at_ = Clock::now();
    }
    bool armed_ = false;
    Clock::time_point armed_at_;
};

class NamedPipe : public InDirectory {
  protected:
    // Runs the typed lines on the workspace as it is.
    std::string session(const std::string& typed, bool arm_at_end = false) {
        EscapeWhileWaiting host;
        host.typed = typed;
        host.arm_at_end = arm_at_end;
        platform::set_host(&host);
        core::StartOptions options;
        options.quiet = true;
        options.keep_state = true;
        try {
            core::start_interpreter(options);
        } catch (const platform::ExitRequest&) {
        }
        platform::set_host(nullptr);
        return host.output;
    }
};

TEST_F(NamedPipe, AProgramLoadsFromAPipe) {
    fresh("10 PRINT \"PIPED\"\nSAVE \"T\"\nSAVE \"T.TXT\",T\n");
    const struct {
        const char* name;
        Bytes file;
    } kinds[] = {
        {"text", read_host_file("T.TXT")},
        {"tokenised", read_host_file("T.TVK")},
    };
    for (const auto& k : kinds) {
        std::filesystem::remove("P.B");
        ASSERT_EQ(mkfifo("P.B", 0600), 0);
        // The file waits in the pipe, its writer gone; a reader of the
        // test's own, which never reads, keeps the pipe until the load.
        int keep = open("P.B", O_RDONLY | O_NONBLOCK);
        int writer = open("P.B", O_WRONLY);
        ASSERT_EQ(write(writer, k.file.data(), k.file.size()), ssize_t(k.file.size()));
        close(writer);
        fresh("LOAD \"P.B\"\n");
        close(keep);
        EXPECT_EQ(core::g_error.number, 0) << k.name;
        std::string out = more("LIST\n");
        EXPECT_TRUE(contains(out, "   10 PRINT \"PIPED\"\n")) << k.name << ": " << out;
    }
}

TEST_F(NamedPipe, SavingOverAPipeWritesIntoThePipe) {
    ASSERT_EQ(mkfifo("P.B", 0600), 0);
    // The reader is there before the save and reads once it is over (the
    // pipe holds far more than the file).
    int reader = open("P.B", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    fresh("10 PRINT 1\nSAVE \"P.B\",T\n");
    Bytes got;
    char b[256];
    ssize_t n;
    while ((n = read(reader, b, sizeof b)) > 0) got.insert(got.end(), b, b + n);
    close(reader);
    EXPECT_EQ(core::g_error.number, 0);
    EXPECT_EQ(got, bytes_of("   10 PRINT 1\r\n\x1a"));
    struct stat st;
    ASSERT_EQ(stat("P.B", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(NamedPipe, EscapeStopsAReadFromAPipeThatNeverDelivers) {
    const char* reads[] = {
        "B%=BGET#F%",
        "INPUT#F%,A%",
        "INPUT#F%,A%()",
        "READ#F%,S$",
    };
    for (const char* read : reads) {
        std::filesystem::remove("P");
        ASSERT_EQ(mkfifo("P", 0600), 0);
        // The test holds the writing end and writes nothing.
        int writer = open("P", O_RDWR);
        ASSERT_GE(writer, 0);
        fresh("DIM A%(100):F%=OPENIN \"P\"\n");
        std::string out;
        {
            Rescue rescue([writer] {
                std::vector<uint8_t> lots(1000, 0x40);
                ssize_t ignored = write(writer, lots.data(), lots.size());
                (void)ignored;
            });
            out = session(std::string("PRINT CHR$(33);:") + read + ":PRINT \"READ\"\n");
        }
        EXPECT_TRUE(contains(out, "!Escape \n")) << read << ": " << out;
        EXPECT_EQ(core::g_error.number, core::kErrEscape) << read;
        // The channel goes on: a byte that comes later is read.
        ASSERT_EQ(write(writer, "Z", 1), 1);
        out = session("PRINT BGET#F%:CLOSE#F%\n");
        EXPECT_TRUE(contains(out, "\n        90\n")) << read << ": " << out;
        close(writer);
    }
}

TEST_F(NamedPipe, EscapeStopsALoadFromAPipeThatNeverDeliversAndKeepsTheProgram) {
    for (const char* load : {"LOAD \"P.B\"", "CHAIN \"P.B\"", "MERGE \"P.B\""}) {
        std::filesystem::remove("P.B");
        ASSERT_EQ(mkfifo("P.B", 0600), 0);
        int writer = open("P.B", O_RDWR);
        ASSERT_GE(writer, 0);
        fresh("10 PRINT \"KEPT\"\n");
        const std::vector<test::Line> before = test::program_lines();
        std::string out;
        {
            Rescue rescue([writer] {
                ssize_t ignored = write(writer, "40 REM\r\n\x1a", 9);
                (void)ignored;
            });
            // These are commands, first on their line: Escape comes once
            // the line has been typed.
            out = session(std::string(load) + "\n", true);
        }
        close(writer);
        EXPECT_TRUE(contains(out, "\nEscape \n")) << load << ": " << out;
        EXPECT_TRUE(test::program_lines() == before) << load;
    }
}

TEST_F(NamedPipe, EscapeStopsAWriteIntoAPipeThatIsNeverReadAndGivesTheScreenBack) {
    // The program is larger than the pipe holds, in every form.
    std::string program;
    for (int line = 10; line < 1000; line += 10)
        program += std::to_string(line) + " REM " + std::string(60, 'x') + "\n";
    const char* writes[] = {
        "SAVE \"P.B\"",
        "SAVE \"P.B\",T",
        "SAVE \"P.B\",COMPLETE",
        "SAVE \"P.B\",P9",
        "F%=OPENOUT \"P.B\":FOR I%=1 TO 100000:PRINT#F%,I%:NEXT",
        "F%=OPENOUT \"P.B\":FOR I%=1 TO 100000:BPUT#F%,I%:NEXT",
        "F%=OPENOUT \"P.B\":FOR I%=1 TO 100000:WRITE#F%,\"W\":NEXT",
    };
    for (const char* statement : writes) {
        std::filesystem::remove("P.B");
        ASSERT_EQ(mkfifo("P.B", 0600), 0);
        // A reader that never reads, and a pipe of the smallest size.
        int reader = open("P.B", O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        fcntl(reader, F_SETPIPE_SZ, 4096);
        fresh(program);
        const std::vector<test::Line> before = test::program_lines();
        std::string out;
        {
            Rescue rescue([reader] {
                char b[4096];
                for (int i = 0; i < 10000; ++i) {
                    if (read(reader, b, sizeof b) <= 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
            out = session(std::string("PRINT CHR$(33);:") + statement + "\nPRINT \"SHOWN\"\n");
        }
        close(reader);
        EXPECT_TRUE(contains(out, "!Escape \n")) << statement << ": " << out;
        EXPECT_TRUE(contains(out, "\nSHOWN\n")) << statement << ": " << out;
        EXPECT_TRUE(test::program_lines() == before) << statement;
        struct stat st;
        ASSERT_EQ(stat("P.B", &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << statement;
    }
}

}  // namespace
