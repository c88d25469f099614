// The PNG screenshot of the emulated display.
#include "host/screenshot.hpp"

#include <png.h>

#include <cstdio>
#include <vector>

#include "platform/display.hpp"

namespace host {

namespace {

// libpng reports a failure by a long jump back to here.
bool write_png(std::FILE* f, const platform::display::Frame& frame, png_structp png, png_infop info,
               std::vector<png_byte>& row) {
    // A jump back here runs no destructors, so the row buffer belongs to the caller and nothing
    // below this line may own memory or a handle.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(frame.width), png_uint_32(frame.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            // Red, green and blue sit in bits 16 to 23, 8 to 15 and 0 to 7: 0xAA5500 gives the
            // bytes AA, 55, 00. The casts drop whatever is above.
            const uint32_t p = frame.pixels[size_t(y) * size_t(frame.width) + size_t(x)];
            row[size_t(x) * 3] = png_byte(p >> 16);
            row[size_t(x) * 3 + 1] = png_byte(p >> 8);
            row[size_t(x) * 3 + 2] = png_byte(p);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool write_screenshot(const std::string& file_name) {
    platform::display::Frame frame;
    platform::display::render(frame, true);
    std::FILE* f = std::fopen(file_name.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_byte> row(size_t(frame.width) * 3);
    const bool ok = png && info && write_png(f, frame, png, info, row);
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    // The close comes first in the expression so that it happens after a failed write too. It also
    // writes out what stdio still buffers, so a disk that fills up only now still makes the result
    // false.
    return std::fclose(f) == 0 && ok;
}

}  // namespace host
