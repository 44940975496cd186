#include "textkit/space.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Space, AsciiTrimTakesTheSixCSpaces) {
    EXPECT_EQ(textkit::trim_ascii(" \t\n\v\f\r 42 \r\n"), "42");
    EXPECT_EQ(textkit::trim_ascii("  "), "");
    EXPECT_EQ(textkit::trim_ascii("a b"), "a b");
    // No-break space is not ASCII space.
    EXPECT_EQ(textkit::trim_ascii("\xC2\xA0x"), "\xC2\xA0x");
}

TEST(Space, UnicodeTrimTakesWhiteSpaceCharactersWhole) {
    struct Case {
        std::string_view text;
        std::string_view trimmed;
    };
    const Case cases[] = {
        {" de_DE ", "de_DE"},
        {"\xC2\xA0\xE2\x80\x83x y\xE3\x80\x80\xC2\x85", "x y"},
        {"\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE1\x9A\x80", ""},
        // U+200B (zero width space) has no White_Space property.
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
        // Broken bytes are not space, nor is a continuation byte that looks like one's tail.
        {"x\xA0", "x\xA0"},
        {"\x80\x80x", "\x80\x80x"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textkit::trim_unicode(c.text), c.trimmed) << c.text;
    }
    EXPECT_EQ(textkit::leading_space("\xE2\x80\x83z"), 3u);
    EXPECT_EQ(textkit::trailing_space("z\xC2\xA0"), 2u);
    EXPECT_EQ(textkit::leading_space("z "), 0u);
}

} // namespace
