// Display forms: reading order of Hebrew and Arabic, Arabic joining, mirrored brackets, digits
// inside right-to-left text, and left-to-right text left alone (and cheap).
#include "gui/bidi.hpp"

#include "textkit/utf8.hpp"

#include <fribidi.h>
#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    std::string_view what;
    std::string_view logical;
    std::string_view visual;
    bool right_to_left;
};

// Hebrew letters: ש U+05E9, ל U+05DC, ו U+05D5, ם U+05DD (final mem), ק U+05E7, ב U+05D1,
// ץ U+05E5 (final tsadi).
const Case CASES[] = {
    {"Hebrew word", "שלום", "םולש", true},
    {"Hebrew words keep their order right to left", "שלום עולם", "םלוע םולש", true},
    {"digits inside Hebrew read left to right", "קובץ 123", "123 ץבוק", true},
    {"a number between Hebrew words", "פרק 12 סוף", "ףוס 12 קרפ", true},
    {"brackets are mirrored", "(שלום)", "(םולש)", true},
    {"a bracket pair around a number", "שלום [3]", "[3] םולש", true},
    {"Latin paragraph with a Hebrew word", "file שלום.txt", "file םולש.txt", false},
    {"first strong character decides: Latin", "a שלום", "a םולש", false},
    {"first strong character decides: Hebrew", "שלום a", "a םולש", true},
    {"each line is a paragraph", "שלום\nabc\nקובץ", "םולש\nabc\nץבוק", true},
    {"bytes that are not UTF-8 become U+FFFD", "\xffשל", "לש\xEF\xBF\xBD", true},
    // Arabic: سلام is seen U+0633 U+0644 U+0627 U+0645; shaped, seen initial U+FEB3, lam and alef
    // as the final lam-alef ligature U+FEFC, and an isolated meem U+FEE1, drawn right to left.
    {"Arabic word joined", "سلام", "\uFEE1\uFEFC\uFEB3", true},
    // كتاب: kaf initial U+FEDB, teh medial U+FE98, alef final U+FE8E, beh isolated U+FE8F.
    {"Arabic letters take their joining forms", "كتاب", "\uFE8F\uFE8E\uFE98\uFEDB", true},
    {"Arabic with European digits", "ص 25", "25 \uFEB9", true},
};

TEST(BidiLayout, GivesTheDisplayFormInReadingOrder) {
    for (const auto& c : CASES) {
        const auto layout = gui::bidi_layout(c.logical);
        EXPECT_EQ(layout.visual, c.visual) << c.what;
        EXPECT_EQ(layout.right_to_left, c.right_to_left) << c.what;
        EXPECT_TRUE(gui::needs_bidi_layout(c.logical)) << c.what;
    }
}

// A line of a wrapped paragraph takes the paragraph's direction, not its own first letter's.
TEST(BidiLayout, AGivenDirectionOverridesTheFirstStrongCharacter) {
    const struct {
        std::string_view logical;
        gui::BaseDirection base;
        std::string_view visual;
        bool right_to_left;
    } cases[] = {
        {"abc!", gui::BaseDirection::RightToLeft, "!abc", true},
        {"abc de", gui::BaseDirection::RightToLeft, "abc de", true},
        {"שלום!", gui::BaseDirection::LeftToRight, "םולש!", false},
        {"שלום!", gui::BaseDirection::FirstStrong, "!םולש", true},
    };
    for (const auto& c : cases) {
        const auto layout = gui::bidi_layout(c.logical, c.base);
        EXPECT_EQ(layout.visual, c.visual) << c.logical;
        EXPECT_EQ(layout.right_to_left, c.right_to_left) << c.logical;
        EXPECT_EQ(gui::display_form(c.logical, c.base).text, c.visual) << c.logical;
    }
    for (const auto& [paragraph, right_to_left] :
         {std::pair<std::string_view, bool>{"123 שלום", true},
          {"abc שלום", false},
          {"", false},
          {"(שלום", true},
          {"plain", false},
          {"abc\nשלום", false},
          {"\u200Fabc", true}}) {
        EXPECT_EQ(gui::first_strong_is_right_to_left(paragraph), right_to_left) << paragraph;
    }
}

TEST(BidiLayout, LeftToRightTextIsShownAsItIs) {
    for (std::string_view text :
         {"", "plain ASCII (with brackets) [1] <2>", "Grüße, 中文, Ελληνικά, Кириллица",
          "\xff\xfe not UTF-8", "emoji \U0001F600 beyond 16 bits", "Arabic digits ١٢٣"}) {
        EXPECT_FALSE(gui::needs_bidi_layout(text)) << text;
        const auto shown = gui::display_form(text);
        EXPECT_EQ(shown.text.data(), text.data()) << text; // the caller's own text, not a copy
        EXPECT_FALSE(shown.right_to_left) << text;
    }
}

// The quick test passes over most lead bytes without decoding; no right-to-left character of
// any plane may slip through it.
TEST(BidiLayout, EveryRightToLeftCharacterIsNoticed) {
    int right_to_left = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        const FriBidiCharType type = fribidi_get_bidi_type(static_cast<FriBidiChar>(c));
        const bool expected = type == FRIBIDI_TYPE_RTL || type == FRIBIDI_TYPE_AL ||
                              type == FRIBIDI_TYPE_RLE || type == FRIBIDI_TYPE_RLO ||
                              type == FRIBIDI_TYPE_RLI;
        std::string text = "a";
        textkit::append_utf8(text, c);
        ASSERT_EQ(gui::needs_bidi_layout(text), expected)
            << "U+" << std::hex << static_cast<unsigned>(c);
        right_to_left += expected ? 1 : 0;
    }
    EXPECT_GT(right_to_left, 1000); // Hebrew, Arabic, … are there at all
}

TEST(DisplayForm, LaysOutEachTextOnceAndKeepsTheLogicalTextApart) {
    const std::string logical = "קובץ 123";
    const auto first = gui::display_form(logical);
    EXPECT_EQ(first.text, "123 ץבוק");
    EXPECT_TRUE(first.right_to_left);
    const auto again = gui::display_form(std::string(logical));
    EXPECT_EQ(again.text.data(), first.text.data()); // from the cache
    EXPECT_EQ(logical, "קובץ 123");
}

TEST(DisplayForm, ManyTextsStayCorrectPastTheCachesLimit) {
    for (int i = 0; i < 40000; ++i) {
        const std::string logical = "שלום " + std::to_string(i);
        const auto shown = gui::display_form(logical);
        ASSERT_EQ(shown.text, std::to_string(i) + " םולש") << i;
    }
}

} // namespace
