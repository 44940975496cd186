// The fonts: faces from fontconfig, glyphs loaded for what a frame draws, the missing-glyph mark
// for characters no font covers, and a bounded rebuild rate.
#include "gui/fonts.hpp"
#include "gui/testing.hpp"
#include "gui/widgets.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(Fonts, FindsARegularAndABoldFace) {
    auto choice = gui::choose_fonts();
    ASSERT_TRUE(choice.has_value()) << "no sans-serif font and no DejaVu Sans";
    EXPECT_FALSE(choice->regular.path.empty());
    EXPECT_TRUE(choice->bold.path != choice->regular.path || choice->bold.synthetic);
}

bool has(const ImFont* font, char32_t c) {
    return font->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
}

TEST(Fonts, TheFirstFrameHoldsTheWindowsOwnTexts) {
    gui::testing::Harness ui;
    const gui::FontStore& fonts = ui.host().fonts();
    ASSERT_TRUE(fonts.choice().has_value());
    EXPECT_NE(fonts.regular(), fonts.bold());
    // German texts, "…" and the replacement character of names that are not UTF-8.
    for (const ImFont* font : {fonts.regular(), fonts.bold()}) {
        for (char32_t c : {U'a', U'ä', U'ß', U'Ü', U'…', U'·', U'–', U'„', U'“', U'\uFFFD'}) {
            EXPECT_TRUE(has(font, c)) << "missing U+" << std::hex << static_cast<unsigned>(c);
        }
    }
}

// Each of these is drawn in a frame; the next frame has its glyph, from the primary face or a
// fallback (CJK comes from a second font in every installation the tests run on). Arabic is
// drawn joined, so its sample is the initial form of meem (U+FEE3), not the letter U+0645.
struct Script {
    const char* name;
    const char* text;
    char32_t sample;
};
constexpr Script SCRIPTS[] = {
    {"Latin Extended", "łŐƒ", U'Ő'}, {"Greek", "Ωλ", U'λ'},
    {"Cyrillic", "Жя", U'Ж'},        {"symbols", "€ ™ → ½ ✓", U'✓'},
    {"Hebrew", "שלום", U'ש'},        {"Arabic", "مرحبا", U'\uFEE3'},
    {"Chinese", "日本语", U'语'},    {"Japanese", "ひらがな", U'ひ'},
    {"Korean", "한국어", U'한'},
};

TEST(Fonts, AGlyphArrivesInTheFrameAfterTheOneThatDrawsIt) {
    gui::testing::Harness ui;
    for (const Script& script : SCRIPTS) {
        SCOPED_TRACE(script.name);
        const gui::FontStore& fonts = ui.host().fonts();
        EXPECT_FALSE(has(fonts.regular(), script.sample));
        auto draw = [&] {
            gui::label(script.text);
            gui::strong_label(script.text);
        };
        // The glyphs of the first frame wait; the rebuild rate may hold them back a little.
        ui.frame(draw);
        for (int i = 0; i < 50 && ui.host().frame_due(); ++i) {
            std::this_thread::sleep_for(10ms);
            ui.frame(draw);
        }
        EXPECT_TRUE(has(ui.host().fonts().regular(), script.sample));
        EXPECT_TRUE(has(ui.host().fonts().bold(), script.sample));
    }
}

// The texture coordinates of every glyph quad drawn in the last frame.
std::vector<ImVec2> drawn_uvs() {
    std::vector<ImVec2> uvs;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data != nullptr && l < data->CmdListsCount; ++l) {
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
            uvs.push_back(v.uv);
        }
    }
    return uvs;
}

bool drew_glyph(const ImFontGlyph* glyph) {
    for (ImVec2 uv : drawn_uvs()) {
        if (uv.x == glyph->U0 && uv.y == glyph->V0) {
            return true;
        }
    }
    return false;
}

TEST(Fonts, UncoveredCharactersDrawTheMissingGlyphMarkNotTheReplacementCharacter) {
    // U+0378 is unassigned, so no font has it; U+1F600 lies beyond ImGui's 16-bit characters.
    for (const char* text : {"a\u0378b", "a\U0001F600b"}) {
        SCOPED_TRACE(text);
        gui::testing::Harness ui;
        auto draw = [&] { gui::label(text); };
        ui.frame(draw);
        for (int i = 0; i < 50 && ui.host().frame_due(); ++i) {
            std::this_thread::sleep_for(10ms);
            ui.frame(draw);
        }
        ui.frame(draw);
        const ImFont* font = ui.host().fonts().regular();
        const ImFontGlyph* mark = font->FindGlyphNoFallback(gui::MISSING_GLYPH);
        const ImFontGlyph* replacement = font->FindGlyphNoFallback(0xFFFD);
        ASSERT_NE(mark, nullptr);
        ASSERT_NE(replacement, nullptr);
        EXPECT_EQ(font->FindGlyph(0x0378), mark);
        EXPECT_TRUE(drew_glyph(mark));
        EXPECT_FALSE(drew_glyph(replacement));
        EXPECT_TRUE(ui.shows(text)); // the program's text itself is untouched
    }
}

TEST(Fonts, AnInvalidSequenceStillDrawsTheReplacementCharacter) {
    gui::testing::Harness ui;
    auto draw = [] { gui::label("a\uFFFDb"); };
    ui.frame(draw);
    const ImFont* font = ui.host().fonts().regular();
    EXPECT_TRUE(drew_glyph(font->FindGlyphNoFallback(0xFFFD)));
    EXPECT_FALSE(drew_glyph(font->FindGlyphNoFallback(gui::MISSING_GLYPH)));
}

TEST(Fonts, DrawableTextReplacesOnlyCharactersBeyondSixteenBits) {
    struct Case {
        std::string_view text;
        std::string_view drawn;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"Grüße 日本", "Grüße 日本"},
        {"a\U0001F600b\U0001F44Dc", "a\uFFFEb\uFFFEc"},
        {"\xF0\x9F", "\xF0\x9F"}, // a cut sequence stays as it is: ImGui draws U+FFFD for it
    };
    for (const Case& c : cases) {
        std::string storage;
        EXPECT_EQ(c.drawn, gui::drawable(c.text, storage)) << c.text;
    }
}

TEST(Fonts, NewGlyphsAreCoalescedIntoAtMostOneRebuildPerInterval) {
    ImFontAtlas atlas;
    gui::FontStore fonts(atlas, 15.0f);
    const auto start = gui::FontStore::Clock::now();
    fonts.want(fonts.regular(), "Ж");
    EXPECT_EQ(start, fonts.due(start));
    EXPECT_TRUE(fonts.update(start));
    EXPECT_TRUE(has(fonts.regular(), U'Ж'));
    const int rebuilds = fonts.rebuilds();

    const auto soon = start + 10ms;
    fonts.want(fonts.regular(), "Я");
    EXPECT_FALSE(fonts.update(soon)); // rasterised, but held back
    fonts.want(fonts.regular(), "Щ");
    EXPECT_FALSE(fonts.update(soon + 10ms));
    EXPECT_EQ(start + gui::FontStore::REBUILD_INTERVAL, fonts.due(soon + 10ms));
    EXPECT_FALSE(has(fonts.regular(), U'Я'));

    EXPECT_TRUE(fonts.update(start + gui::FontStore::REBUILD_INTERVAL));
    EXPECT_EQ(rebuilds + 1, fonts.rebuilds());
    EXPECT_TRUE(has(fonts.regular(), U'Я'));
    EXPECT_TRUE(has(fonts.regular(), U'Щ'));
    EXPECT_FALSE(fonts.due(start + gui::FontStore::REBUILD_INTERVAL));
}

TEST(Fonts, ThousandsOfNewCharactersAreRasterisedOverSeveralUpdates) {
    ImFontAtlas atlas;
    gui::FontStore fonts(atlas, 15.0f);
    std::string text;
    for (char32_t c = 0x4E00; c < 0x4E00 + 3000; ++c) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
    fonts.want(fonts.regular(), text);
    auto now = gui::FontStore::Clock::now();
    fonts.update(now);
    // One update does a bounded share, shows what it has and leaves the rest for later frames.
    EXPECT_EQ(now, fonts.due(now));
    EXPECT_TRUE(has(fonts.regular(), U'\u4E00'));
    int updates = 1;
    while (fonts.due(now) && updates < 10000) {
        now += gui::FontStore::REBUILD_INTERVAL;
        fonts.update(now);
        ++updates;
    }
    EXPECT_GT(updates, 2);
    EXPECT_TRUE(has(fonts.regular(), U'\u4E00' + 2999));
}

TEST(Fonts, ScaleAndZoomRasteriseAtTheNewSize) {
    gui::testing::Harness ui;
    auto draw = [] { gui::label("日本"); };
    ui.frame(draw);
    ui.frame(draw);
    const float base = ui.host().fonts().regular()->FontSize;
    ui.host().set_display_scale(2.0f, 1.0f);
    ui.frame(draw);
    EXPECT_FLOAT_EQ(2.0f, ui.host().scale());
    EXPECT_FLOAT_EQ(2.0f * base, ui.host().fonts().regular()->FontSize);
    EXPECT_TRUE(has(ui.host().fonts().regular(), U'日')); // loaded glyphs come along

    ui.host().set_display_scale(1.0f, 1.0f);
    for (int i = 0; i < 20; ++i) {
        ui.host().zoom(+1);
    }
    ui.frame(draw);
    EXPECT_FLOAT_EQ(2.0f, ui.host().scale()); // 200 % at most
    for (int i = 0; i < 20; ++i) {
        ui.host().zoom(-1);
    }
    ui.frame(draw);
    EXPECT_FLOAT_EQ(0.8f, ui.host().scale()); // 80 % at least
    ui.host().zoom(0);
    ui.frame(draw);
    EXPECT_FLOAT_EQ(1.0f, ui.host().scale());
    EXPECT_FLOAT_EQ(base, ui.host().fonts().regular()->FontSize);
}

} // namespace
