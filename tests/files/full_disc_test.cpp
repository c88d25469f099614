// Every write path on a full disc: channel writes, closing, the text form of
// SAVE (output redirection), the other saves and the recovery file each give
// their error, leave what was on disc before as it was, and never end the
// process (SIGPIPE, SIGXFSZ). The disc is made full by the file layer's
// fault setting, by /dev/full and by the host's file-size limit.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "files/recovery.hpp"
#include "platform/dos_files.hpp"
#include "tests/files/files_support.hpp"
#include "tests/files/rescue.hpp"

namespace {

using namespace files_test;
namespace dos = platform::dos;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The fault setting for one scope.
struct Faults {
    explicit Faults(const dos::Faults& f) { dos::set_faults(f); }
    ~Faults() { dos::set_faults({}); }
};

// The host's file-size limit for one scope, with SIGXFSZ left at its
// default, which ends the process: only the file layer may keep it away.
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        struct rlimit small = saved;
        small.rlim_cur = bytes;
        previous = signal(SIGXFSZ, SIG_DFL);
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, previous);
    }
    struct rlimit saved;
    void (*previous)(int);
};

class FullDisc : public InDirectory {};

TEST_F(FullDisc, EveryChannelWriteThatDoesNotFitIsAnErrorAndEarlierRecordsStay) {
    // R holds three records; each statement is to add one more after them
    // and finds room for only part of it.
    const struct {
        const char* statement;
        int64_t room;
    } cases[] = {
        {"PRINT#F%,\"HELLO\"", 0},
        {"PRINT#F%,\"HELLO\"", 3},
        {"PRINT#F%,12345", 4},
        {"PRINT#F%,1.5", 8},
        {"PRECISION 7:PRINT#F%,1.5", 5},
        {"PRINT#F%,A%()", 2},   // the array's code and size
        {"PRINT#F%,A%()", 10},  // its block
        {"PRINT#F%,S$()", 30},  // its string store
        {"BPUT#F%,1", 0},
        {"WRITE#F%,\"A\",\"B\"", 2},  // the fields, not the line end
    };
    for (const auto& c : cases) {
        fresh("F%=OPENOUT \"R\":PRINT#F%,7,\"OLD\",2.5:CLOSE#F%\n");
        const Bytes before = read_host_file("R");
        more("DIM A%(3),S$(2):S$(1)=\"STRING\"\nF%=OPENUP \"R\":PTR#F%=EXT#F%\n");
        {
            Faults full({c.room, false});
            more(std::string(c.statement) + "\n");
        }
        EXPECT_EQ(core::g_error.number, core::kErrWritingFile) << c.statement;
        const Bytes after = read_host_file("R");
        ASSERT_GE(after.size(), before.size()) << c.statement;
        EXPECT_EQ(Bytes(after.begin(), after.begin() + long(before.size())), before) << c.statement;
        EXPECT_EQ(after.size(), before.size() + size_t(c.room)) << c.statement;
        std::string out = more("PTR#F%=0:INPUT#F%,A%,B$,C:CLOSE#F%:PRINT;A%;B$;C\n");
        EXPECT_TRUE(contains(out, "\n7OLD2.5\n")) << c.statement << ": " << out;
    }
}

TEST_F(FullDisc, TheFullDeviceRefusesEveryChannelWrite) {
    for (const char* statement : {"PRINT#F%,1", "PRINT#F%,\"A\"", "BPUT#F%,65", "WRITE#F%,\"A\"",
                                  "DIM A%(2):PRINT#F%,A%()"}) {
        fresh("F%=OPENOUT \"/dev/full\"\n");
        ASSERT_EQ(core::g_error.number, 0) << "no /dev/full";
        more(std::string(statement) + "\n");
        EXPECT_EQ(core::g_error.number, core::kErrWritingFile) << statement;
    }
}

TEST_F(FullDisc, TheFileSizeLimitIsAFullDiscNotTheEndOfTheProcess) {
    std::string out;
    {
        FileSizeLimit limit(4096);
        out = fresh(
            "F%=OPENOUT \"D\":FOR I%=1 TO 2000:PRINT#F%,I%:NEXT\nCLOSE#F%\nPRINT \"GOES ON\"\n");
    }
    EXPECT_TRUE(contains(out, " Error writing or closing file")) << out;
    EXPECT_TRUE(contains(out, "\nGOES ON\n")) << out;
    EXPECT_EQ(read_host_file("D").size(), 4096u);
}

TEST_F(FullDisc, APipeWhoseReaderHasGoneIsAWriteErrorNotTheEndOfTheProcess) {
    ASSERT_EQ(mkfifo("P", 0600), 0);
    // A named pipe opens for writing only while it has a reader.
    int reader = open("P", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    fresh("F%=OPENOUT \"P\":BPUT#F%,65\n");
    ASSERT_EQ(core::g_error.number, 0);
    close(reader);
    std::string out;
    {
        auto previous = signal(SIGPIPE, SIG_DFL);
        out = more("BPUT#F%,66\nCLOSE#F%:PRINT \"GOES ON\"\n");
        signal(SIGPIPE, previous);
    }
    EXPECT_TRUE(contains(out, " Error writing or closing file")) << out;
    EXPECT_TRUE(contains(out, "\nGOES ON\n")) << out;
}

TEST_F(FullDisc, ACloseThatTheSystemRefusesIsReportedAndFreesTheEntry) {
    const struct {
        const char* close;
        int error;
    } cases[] = {
        {"CLOSE#F%", core::kErrInterpreter},
        {"CLOSE#0", core::kErrInterpreter},
    };
    for (const auto& c : cases) {
        fresh("F%=OPENOUT \"A\":G%=OPENOUT \"B\":BPUT#F%,1:BPUT#G%,2\n");
        {
            Faults refusing({-1, true});
            more(std::string(c.close) + "\n");
        }
        EXPECT_EQ(core::g_error.number, c.error) << c.close;
        EXPECT_TRUE(contains(host_.output, "Interpreter error J")) << c.close << host_.output;
        // The byte went to the file before the close; the entry is free.
        EXPECT_EQ(read_host_file("A"), Bytes{1}) << c.close;
        more("CLOSE#F%\n");
        EXPECT_EQ(core::g_error.number, core::kErrWritingFile) << c.close;
    }
    // RUN closes every channel without a report, as it always does.
    fresh("10 PRINT \"RAN\"\nF%=OPENOUT \"A\"\n");
    std::string out;
    {
        Faults refusing({-1, true});
        out = more("RUN\n");
    }
    EXPECT_TRUE(contains(out, "\nRAN\n")) << out;
}

TEST_F(FullDisc, ASaveThatFindsTheDiscFullAtAnyPointLeavesTheOldFile) {
    const struct {
        const char* form;
        const char* name;
        int error;
    } forms[] = {
        {"", "K.TVK", core::kErrInterpreter},
        {",T", "K.TXT", core::kErrDiscFull},
        {",COMPLETE", "K.IMG", core::kErrInterpreter},
        {",P77", "K.PRO", core::kErrInterpreter},
    };
    for (const auto& f : forms) {
        for (int64_t room : {0, 1, 3, 7, 200}) {
            for (const auto& e : std::filesystem::directory_iterator(dir_))
                std::filesystem::remove_all(e.path());
            fresh(std::string("10 PRINT \"OLD\"\nSAVE \"") + f.name + "\"" + f.form + "\n");
            const Bytes old = read_host_file(f.name);
            more("20 REM " + std::string(200, 'N') + "\n");
            {
                Faults full({room, false});
                more(std::string("SAVE \"") + f.name + "\"" + f.form + "\n");
            }
            EXPECT_EQ(core::g_error.number, f.error) << f.form << " room " << room;
            EXPECT_EQ(read_host_file(f.name), old) << f.form << " room " << room;
            EXPECT_EQ(listing(), std::vector<std::string>{f.name}) << f.form << " room " << room;
            // Nothing of the text form's redirection is left behind.
            std::string out = more("PRINT \"SHOWN\"\n");
            EXPECT_TRUE(contains(out, "\nSHOWN\n")) << f.form << " room " << room << out;
        }
    }
}

class RecoveryOnAFullDisc : public InDirectory {
  protected:
    std::string path() const { return (dir_ / "cache" / "tarvik" / "tarvik.recovery").string(); }
};

TEST_F(RecoveryOnAFullDisc, AFailedWriteKeepsTheEarlierFileAndTheProgram) {
    fresh("10 PRINT \"EARLIER\"\n");
    ASSERT_TRUE(files::write_recovery(path()));
    const Bytes earlier = read_host_file(path());
    more("20 REM " + std::string(200, 'N') + "\n");
    const WorkspacePicture before = picture();
    const struct {
        const char* name;
        int64_t room;
        rlim_t limit;
    } cases[] = {
        {"no byte fits", 0, RLIM_INFINITY},
        {"the header fits", 3, RLIM_INFINITY},
        {"half the image fits", -1, rlim_t(earlier.size() / 2)},
    };
    for (const auto& c : cases) {
        bool written;
        {
            FileSizeLimit limit(c.limit);
            Faults full({c.room, false});
            written = files::write_recovery(path());
        }
        EXPECT_FALSE(written) << c.name;
        EXPECT_EQ(read_host_file(path()), earlier) << c.name;
        EXPECT_EQ(std::filesystem::directory_iterator(dir_ / "cache" / "tarvik")->path(), path())
            << c.name;
        EXPECT_TRUE(picture() == before) << c.name;
    }
    // With room again the program is kept.
    EXPECT_TRUE(files::write_recovery(path()));
    EXPECT_NE(read_host_file(path()), earlier);
}

TEST_F(RecoveryOnAFullDisc, APipeInItsPlaceIsReplacedNotWaitedFor) {
    std::filesystem::create_directories(dir_ / "cache" / "tarvik");
    ASSERT_EQ(mkfifo(path().c_str(), 0600), 0);
    fresh("10 PRINT \"KEPT\"\n");
    bool written;
    {
        const std::string pipe = path();
        Rescue rescue([pipe] {
            int fd = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
            char b[4096];
            for (int i = 0; i < 10000; ++i)
                if (read(fd, b, sizeof b) <= 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            close(fd);
        });
        written = files::write_recovery(path());
    }
    EXPECT_TRUE(written);
    struct stat st;
    ASSERT_EQ(stat(path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

// Where the disc is not full: the recovery file and the two directories made
// for it are its owner's only, whatever the umask lets through.
TEST_F(RecoveryOnAFullDisc, WithRoomTheFileIs0600AndTheDirectoriesMadeForIt0700) {
    fresh("10 PRINT \"KEPT\"\n");
    const mode_t mask = umask(0);
    const bool written = files::write_recovery(path());
    umask(mask);
    ASSERT_TRUE(written);
    auto mode_of = [](const std::filesystem::path& p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    EXPECT_EQ(mode_of(path()), 0600);
    EXPECT_EQ(mode_of(dir_ / "cache" / "tarvik"), 0700);
    EXPECT_EQ(mode_of(dir_ / "cache"), 0700);
}

}  // namespace
