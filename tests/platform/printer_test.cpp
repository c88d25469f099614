// The printer device: what is printed is in the printer file at each line
// end and at flush(), and a failing file is remembered with its reason.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/printer.hpp"

namespace {

namespace printer = platform::printer;

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void print(const std::string& text) {
    for (char c : text) printer::write(uint8_t(c));
}

TEST(Printer, EachLineIsInTheFileWhenItEnds) {
    char path[] = "/tmp/tarvik-printer-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::FILE* file = fdopen(fd, "wb");
    printer::attach(file);
    const struct {
        const char* printed;
        const char* in_the_file;
    } steps[] = {
        {"FIRST", ""},                 // a line being printed waits in the stream
        {"\r\n", "FIRST\r\n"},         // its end writes it through
        {"SECOND", "FIRST\r\n"},
    };
    for (const auto& step : steps) {
        print(step.printed);
        EXPECT_EQ(contents(path), step.in_the_file) << step.printed;
    }
    printer::flush();  // VDU 3 and the hosts' regular flushes
    EXPECT_EQ(contents(path), "FIRST\r\nSECOND");
    EXPECT_EQ(printer::failure(), 0);
    printer::attach(nullptr);
    std::fclose(file);
    std::remove(path);
}

TEST(Printer, AFullFileIsRememberedWithItsReason) {
    std::FILE* file = std::fopen("/dev/full", "wb");
    ASSERT_NE(file, nullptr);
    printer::attach(file);
    print("LOST\r\n");
    EXPECT_EQ(printer::failure(), ENOSPC);
    printer::attach(nullptr);
    std::fclose(file);
    EXPECT_EQ(printer::failure(), 0);
}

}  // namespace
