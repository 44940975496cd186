// The visible form of texts on screen: which characters are escaped, and how.
#include "textkit/quoted.hpp"
#include "textkit/visible.hpp"

#include <gtest/gtest.h>

#include <unicode/uchar.h>

namespace {

using textkit::Layout;

TEST(VisibleText, EscapesFormatCharactersAndDoublesBackslashes) {
    struct Case {
        std::string_view text;
        std::string_view lines;    // Layout::Lines
        std::string_view one_line; // Layout::OneLine
    };
    const Case cases[] = {
        {"", "", ""},
        {"plain text", "plain text", "plain text"},
        {"Grüße 日本 שלום", "Grüße 日本 שלום", "Grüße 日本 שלום"},
        {"evil\u202Etxt.qbox", "evil\\u{202E}txt.qbox", "evil\\u{202E}txt.qbox"},
        {"\u202A\u202B\u202C\u202D", "\\u{202A}\\u{202B}\\u{202C}\\u{202D}",
         "\\u{202A}\\u{202B}\\u{202C}\\u{202D}"},
        {"\u2066x\u2069\u200E\u200F\u061C", "\\u{2066}x\\u{2069}\\u{200E}\\u{200F}\\u{061C}",
         "\\u{2066}x\\u{2069}\\u{200E}\\u{200F}\\u{061C}"},
        // At least four digits, upper case, and as many as the code point needs.
        {"\u00AD\u200B\uFEFF\U000E0041", "\\u{00AD}\\u{200B}\\u{FEFF}\\u{E0041}",
         "\\u{00AD}\\u{200B}\\u{FEFF}\\u{E0041}"},
        // A literal escape stays apart from an escaped character.
        {"a\\u{202E}b", "a\\\\u{202E}b", "a\\\\u{202E}b"},
        // Line breaks and tabs stay in lines and become spaces on one line; other controls,
        // visible spaces and marks stay as they are, and so do bytes that are not UTF-8.
        {"one\ntwo\tthree\r", "one\ntwo\tthree\r", "one two three "},
        {"\x1B\x7F\u00A0b\u0301", "\x1B\x7F\u00A0b\u0301", "\x1B\x7F\u00A0b\u0301"},
        {"bad\xFF\xE2\x80", "bad\xFF\xE2\x80", "bad\xFF\xE2\x80"},
        // A U+202E cut short is not one.
        {"x\xE2\x80", "x\xE2\x80", "x\xE2\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textkit::visible_text(c.text), c.lines) << c.text;
        EXPECT_EQ(textkit::visible_text(c.text, Layout::OneLine), c.one_line) << c.text;
    }
}

// For a terminal every control is written visibly too, C1 ones included (U+009B is a CSI to
// many terminals), while a message keeps its own backslashes single.
TEST(VisibleText, EscapedLayoutWritesEveryControlVisibly) {
    struct Case {
        std::string_view text;
        std::string_view escaped; // Layout::Escaped
        std::string_view message; // append_visible_message
    };
    const Case cases[] = {
        {"title\x1B]0;owned\x07", "title\\e]0;owned\\u{0007}", "title\\e]0;owned\\u{0007}"},
        {"a\tb\nc\rd", "a\\tb\\nc\\rd", "a\\tb\\nc\\rd"},
        {std::string_view("nul\0x", 5), "nul\\0x", "nul\\0x"},
        {"\x01\x1F\x7F", "\\u{0001}\\u{001F}\\u{007F}", "\\u{0001}\\u{001F}\\u{007F}"},
        {"\u0080\u009B2J\u00A0", "\\u{0080}\\u{009B}2J\u00A0", "\\u{0080}\\u{009B}2J\u00A0"},
        {"evil\u202Etxt", "evil\\u{202E}txt", "evil\\u{202E}txt"},
        {"a\\b '\\u{1B}'", "a\\\\b '\\\\u{1B}'", "a\\b '\\u{1B}'"},
        // Bytes that are not UTF-8 are no control: a raw 0x9B stays as it is.
        {"bad\x9B\xFF", "bad\x9B\xFF", "bad\x9B\xFF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textkit::visible_text(c.text, Layout::Escaped), c.escaped) << c.text;
        EXPECT_EQ(textkit::visible_message(c.text), c.message) << c.text;
    }
    for (char32_t code = 0; code < 0xA0; ++code) {
        EXPECT_EQ(textkit::is_control_character(code), u_iscntrl(static_cast<UChar32>(code)) != 0)
            << static_cast<unsigned>(code);
    }
}

// The table is Unicode 15's category Cf; characters that a later Unicode added to it are
// ignored, so that a newer ICU does not fail the test before the table is brought up to date.
TEST(VisibleText, FormatCharactersAreExactlyUnicodesCategoryCf) {
    const UVersionInfo fifteen = {15, 0, 0, 0};
    std::size_t format = 0;
    for (char32_t code = 0; code <= 0x10FFFF; ++code) {
        const auto c = static_cast<UChar32>(code);
        UVersionInfo age;
        u_charAge(c, age);
        const bool known = std::lexicographical_compare(age, age + 4, fifteen, fifteen + 4) ||
                           std::equal(age, age + 4, fifteen);
        const bool cf = u_charType(c) == U_FORMAT_CHAR;
        if (known || !cf) {
            ASSERT_EQ(textkit::is_format_character(code), cf && known)
                << std::hex << static_cast<unsigned>(code);
        }
        format += textkit::is_format_character(code) ? 1 : 0;
    }
    EXPECT_EQ(format, 170u);
}

TEST(VisibleText, EveryFormatCharacterIsAlsoHiddenFromMessages) {
    for (char32_t code = 0; code <= 0x10FFFF; ++code) {
        if (textkit::is_format_character(code)) {
            ASSERT_FALSE(textkit::is_visible(code)) << std::hex << static_cast<unsigned>(code);
        }
    }
}

} // namespace
