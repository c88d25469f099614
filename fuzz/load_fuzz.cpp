// Fuzz targets: the program-file loaders on arbitrary bytes. The input is
// written as a program file whose first byte is forced to the kind under
// test (TARVIK_LOAD_KIND: tokenised, text, image or protected image); LOAD,
// CHAIN and MERGE read it, and what was loaded is listed, run, saved and
// loaded again. A damaged file must give an error and leave a consistent
// workspace; nothing may crash or read outside the workspace.
#include <vector>

#include "fuzz/file_fuzz.hpp"

#define KIND_TOKENISED 1
#define KIND_TEXT 2
#define KIND_IMAGE 3
#define KIND_PROTECTED 4

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_private_directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 70000) return 0;
    std::vector<uint8_t> file(data, data + size);
#if TARVIK_LOAD_KIND == KIND_TOKENISED
    // 0x80, or the older 0x79 when the first byte is odd.
    if (file.empty()) return 0;
    file[0] = (file[0] & 1) ? 0x79 : 0x80;
#elif TARVIK_LOAD_KIND == KIND_TEXT
    if (!file.empty() && (file[0] == 0x80 || file[0] == 0x79 || file[0] == 0xFF ||
                          file[0] == 0x00 || file[0] == 0x50))
        file[0] = ' ';
#elif TARVIK_LOAD_KIND == KIND_IMAGE
    // 0xFF with its header, or 0x00 (no header) when the first byte is even.
    if (file.empty()) return 0;
    if (file[0] != 0xFF) file[0] = 0x00;
#elif TARVIK_LOAD_KIND == KIND_PROTECTED
    if (file.empty()) return 0;
    file[0] = 0x50;
#else
#error "TARVIK_LOAD_KIND"
#endif
    fuzz::write_file("F.TVK", file.data(), file.size());
    fuzz::run_session(
        "LOAD \"F\"\nLIST\nRUN\nSAVE \"G\"\nLOAD \"G\"\nLIST\n"
        "SAVE \"H\",COMPLETE\nLOAD \"H\"\nNEW\n10 PRINT 1\nMERGE \"F\"\nLIST\nCHAIN \"F\"\n");
    return 0;
}
