// The text screen as rows of UTF-8 text.
#include "host/screen_text.hpp"

#include <cstdio>

#include "platform/bios_video.hpp"
#include "platform/codepage.hpp"

namespace host {

std::string screen_text() {
    namespace bios = platform::bios;
    bios::TextGeometry g = bios::geometry();
    std::string text;
    for (int row = 0; row < g.rows; ++row) {
        std::string line;
        for (int col = 0; col < g.columns; ++col) {
            char utf8[4];
            // to_utf8 gives a length and `utf8` is not used as a terminated string, so exactly n
            // bytes are appended.
            int n = platform::codepage::to_utf8(bios::cell_char(uint8_t(row), uint8_t(col)), utf8);
            line.append(utf8, size_t(n));
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        text += line;
        // A blank row still yields its line feed, so 25 rows give 25 lines.
        text += '\n';
    }
    return text;
}

bool write_screen_text(const std::string& file_name) {
    std::FILE* f = std::fopen(file_name.c_str(), "wb");
    if (!f) return false;
    std::string text = screen_text();
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose stands first so that the file is closed even after a short write, and a failure while
    // flushing counts too.
    return std::fclose(f) == 0 && ok;
}

}  // namespace host
