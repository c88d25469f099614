// Keyword matching over the keyword table.
#include "program/keywords.hpp"

#include "editions/edition.hpp"

namespace program {

// Takes the first table entry whose whole spelling, or a shorter start of it closed by a dot,
// matches the text, so table order decides between keywords that share an abbreviation.
bool match_keyword(const uint8_t* text, KeywordMatch& match) {
    if (text[0] < 'A' || text[0] > 'X') return false;
    const bool endwhile = editions::current().has_endwhile;
    for (const Keyword& k : kKeywords) {
        if (uint8_t(k.spelling[0]) != text[0]) continue;
        if (!endwhile && k.spelling == "ENDWHILE") continue;
        size_t i = 1;
        while (i < k.spelling.size() && uint8_t(k.spelling[i]) == text[i]) ++i;
        if (i == k.spelling.size()) {
            match = KeywordMatch{k.token, k.tokenizer_class, int(i)};
            return true;
        }
        // For the entry PRINT and the text "PR.", i stops at 2 and the length is 3, dot included.
        if (text[i] == '.') {
            match = KeywordMatch{k.token, k.tokenizer_class, int(i + 1)};
            return true;
        }
    }
    return false;
}

}  // namespace program
