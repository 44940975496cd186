// The loaded fonts hold every glyph the German texts and the display form of paths need.
#include "gui/fonts.hpp"
#include "gui/testing.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Fonts, FindsARegularAndABoldFace) {
    auto choice = gui::choose_fonts();
    ASSERT_TRUE(choice.has_value()) << "no sans-serif font and no DejaVu Sans";
    EXPECT_FALSE(choice->regular.path.empty());
    EXPECT_TRUE(choice->bold.path != choice->regular.path || choice->bold.synthetic);
}

TEST(Fonts, CoverTheScriptsAndPunctuationTheWindowShows) {
    gui::testing::Harness ui;
    const gui::LoadedFonts& fonts = ui.host().fonts();
    ASSERT_TRUE(fonts.choice.has_value());
    // Latin-1, Latin Extended-A and -B, Greek, Cyrillic, "…" and "·", U+FFFD.
    const char32_t wanted[] = {U'ä', U'ß', U'Ü', U'ł', U'Ő', U'ƒ', U'ǅ', U'Ω',
                               U'λ', U'Ж', U'я', U'…', U'·', U'–', U'„', U'\uFFFD'};
    for (ImFont* font : {fonts.regular, fonts.bold}) {
        for (char32_t c : wanted) {
            EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                << "missing U+" << std::hex << static_cast<unsigned>(c);
        }
    }
    EXPECT_NE(fonts.regular, fonts.bold);
}

} // namespace
