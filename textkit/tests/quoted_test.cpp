/*
 * Checks the quoted forms of whole texts and of single characters against exact expected strings,
 * then asks is_visible directly about characters next to the hidden ranges. The text cases run
 * through UTF-8 decoding as well, so a change to how invalid bytes are cut shows up here too.
 */
#include "textkit/quoted.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::string_view_literals;

TEST(Quoted, EscapesByNameAndMakesInvisibleCharactersVisible) {
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    // Raw literals show the output as it reads, backslashes included. The text with a NUL needs
    // the sv suffix, since a view built from a plain literal would end at the NUL.
    const Case cases[] = {
        {"", R"("")"},
        {"tabulet.toml", R"("tabulet.toml")"},
        {"a\\b\"c", R"("a\\b\"c")"},
        {"\t\r\n\0"sv, R"("\t\r\n\0")"},
        {"it's", R"("it's")"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\""},
        // Spaces other than U+0020 and invisible format characters.
        {"a\xC2\xA0z", R"("a\u{A0}z")"},
        {"em\xE2\x80\x83space", R"("em\u{2003}space")"},
        {"\xE2\x80\xAEtxt.exe", R"("\u{202E}txt.exe")"},
        {"\xE2\x80\x8B\xEF\xBB\xBF", R"("\u{200B}\u{FEFF}")"},
        {"\x1B[31m\x7F", R"("\u{1B}[31m\u{7F}")"},
        {"\xC2\xAD\xE3\x80\x80", R"("\u{AD}\u{3000}")"},
        {"\xEE\x80\x80\xEF\xBF\xBE\xF3\xA0\x80\x81", R"("\u{E000}\u{FFFE}\u{E0001}")"},
        // Invalid UTF-8 reads as U+FFFD, one per maximal subpart.
        {"a\xE2\x82z\xFF", "\"a\xEF\xBF\xBDz\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textkit::quoted(c.text), c.expected) << c.text;
    }
}

// Only the enclosing mark is escaped: a double quote stays bare here, as the apostrophe does in
// the text form.
TEST(Quoted, CharacterFormEscapesTheSingleQuote) {
    EXPECT_EQ(textkit::quoted_char(U'!'), "'!'");
    EXPECT_EQ(textkit::quoted_char(U'\''), R"('\'')");
    EXPECT_EQ(textkit::quoted_char(U'"'), "'\"'");
    EXPECT_EQ(textkit::quoted_char(0xE9), "'\xC3\xA9'");
    EXPECT_EQ(textkit::quoted_char(0), R"('\0')");
    EXPECT_EQ(textkit::quoted_char(0x2066), R"('\u{2066}')");
}

// Guards against ranges that reach one too far: U+00AC and U+00AE enclose the soft hyphen, and
// U+2010 follows U+200F, the end of a format range.
TEST(Quoted, VisibleCharactersSurroundingTheHiddenRanges) {
    // The neighbours of each hidden range stay as they are.
    for (char32_t code :
         {U' ', U'~', char32_t{0xA1}, char32_t{0xAC}, char32_t{0xAE}, char32_t{0x1FFF},
          char32_t{0x2010}, char32_t{0x2027}, char32_t{0x2030}, char32_t{0x3001}, char32_t{0xF900},
          char32_t{0xFFFD}, char32_t{0x1F4E6}}) {
        EXPECT_TRUE(textkit::is_visible(code)) << std::hex << static_cast<unsigned>(code);
    }
}

} // namespace
