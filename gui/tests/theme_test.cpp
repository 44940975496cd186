// A theme preference set from any thread takes effect at the start of the next frame.
#include "gui/testing.hpp"
#include "gui/theme.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

float brightness(ImVec4 c) {
    return (c.x + c.y + c.z) / 3.0f;
}

TEST(Theme, FollowsThePreferenceFromTheNextFrameOn) {
    gui::testing::Harness ui;
    float background = 0;
    ImVec4 error;
    auto draw = [&] {
        background = brightness(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]);
        error = gui::error_colour();
    };
    ui.frame(draw);
    EXPECT_LT(background, 0.5f); // FollowSystem: ImGui's default, dark
    std::thread([gui = ui.gui()] {
        gui->set_theme_preference(gui::ThemePreference::Light);
    }).join();
    ui.frame(draw);
    EXPECT_GT(background, 0.5f);
    EXPECT_EQ(gui::ThemePreference::Light, ui.host().theme());
    ImVec4 light_error = error;
    ui.gui()->set_theme_preference(gui::ThemePreference::Dark);
    ui.frame(draw);
    EXPECT_LT(background, 0.5f);
    // The error colour stays readable on each background.
    EXPECT_LT(brightness(light_error), 0.5f);
    EXPECT_GT(brightness(error), 0.5f);
}

// Every text colour the window uses against every background it is drawn on, in both themes:
// at least 4.5:1. Translucent backgrounds are taken over the window's background, and a
// disabled widget's colours are faded by the style's DisabledAlpha as ImGui draws them.
TEST(Theme, EveryTextColourReachesFourAndAHalfToOneInBothThemes) {
    enum class Text { Normal, Weak, Error };
    struct Pair {
        Text text;
        ImGuiCol background; // ImGuiCol_COUNT: the window background itself
        bool disabled;
    };
    constexpr ImGuiCol WINDOW = ImGuiCol_COUNT;
    const Pair pairs[] = {
        {Text::Normal, WINDOW, false},
        {Text::Normal, ImGuiCol_PopupBg, false},
        {Text::Normal, ImGuiCol_FrameBg, false},
        {Text::Normal, ImGuiCol_Button, false},
        {Text::Normal, ImGuiCol_ButtonHovered, false},
        {Text::Normal, ImGuiCol_ButtonActive, false},
        {Text::Normal, ImGuiCol_Header, false},
        {Text::Normal, ImGuiCol_HeaderHovered, false},
        {Text::Normal, ImGuiCol_HeaderActive, false},
        {Text::Normal, ImGuiCol_TableRowBgAlt, false},
        {Text::Weak, WINDOW, false},
        {Text::Weak, ImGuiCol_PopupBg, false},
        {Text::Weak, ImGuiCol_FrameBg, false}, // a text field's hint
        {Text::Weak, ImGuiCol_TableRowBgAlt, false},
        {Text::Error, WINDOW, false},
        {Text::Error, ImGuiCol_PopupBg, false},
        {Text::Error, ImGuiCol_TableRowBgAlt, false},
        {Text::Normal, WINDOW, true},
        {Text::Normal, ImGuiCol_Button, true},
        {Text::Normal, ImGuiCol_FrameBg, true},
        {Text::Weak, WINDOW, true},
        {Text::Weak, ImGuiCol_FrameBg, true}, // the hint of a disabled field
    };
    for (auto theme : {gui::ThemePreference::Dark, gui::ThemePreference::Light}) {
        gui::testing::Harness ui;
        ui.gui()->set_theme_preference(theme);
        ui.frame([] {});
        const ImGuiStyle& style = ImGui::GetStyle();
        ImVec4 window = style.Colors[ImGuiCol_WindowBg];
        window.w = 1.0f;
        for (const Pair& p : pairs) {
            ImVec4 text = p.text == Text::Normal ? style.Colors[ImGuiCol_Text]
                          : p.text == Text::Weak ? style.Colors[ImGuiCol_TextDisabled]
                                                 : gui::error_colour(theme);
            ImVec4 background = p.background == WINDOW ? window : style.Colors[p.background];
            if (p.disabled) {
                text.w *= style.DisabledAlpha;
                background.w *= style.DisabledAlpha;
            }
            const ImVec4 under = gui::over(background, window);
            const double ratio = gui::contrast_ratio(gui::over(text, under), under);
            EXPECT_GE(ratio, 4.5) << (theme == gui::ThemePreference::Light ? "light" : "dark")
                                  << " text kind " << static_cast<int>(p.text) << " on colour "
                                  << p.background << (p.disabled ? " disabled" : "");
        }
    }
}

// What is selected stands out more than what is under the pointer, its text keeps 4.5:1, and
// what is not text keeps 3:1 against the panel: the light style's field borders and the focus
// ring in both.
TEST(Theme, SelectionOutranksHoverAndControlsKeepThreeToOne) {
    for (auto theme : {gui::ThemePreference::Dark, gui::ThemePreference::Light}) {
        SCOPED_TRACE(theme == gui::ThemePreference::Light ? "light" : "dark");
        gui::testing::Harness ui;
        ui.gui()->set_theme_preference(theme);
        ImVec4 selection;
        ImVec4 hover;
        ui.frame([&] {
            selection = gui::selection_colour();
            hover = gui::hover_colour();
        });
        const ImGuiStyle& style = ImGui::GetStyle();
        ImVec4 window = style.Colors[ImGuiCol_WindowBg];
        window.w = 1.0f;
        const ImVec4 selected = gui::over(selection, window);
        const ImVec4 hovered = gui::over(hover, window);
        const ImVec4 text = style.Colors[ImGuiCol_Text];
        EXPECT_GE(gui::contrast_ratio(gui::over(text, selected), selected), 4.5);
        EXPECT_GE(gui::contrast_ratio(gui::over(text, hovered), hovered), 4.5);
        // The selection is far from the panel, the hover near it, and the two apart.
        EXPECT_GE(gui::contrast_ratio(selected, window), 1.6);
        EXPECT_LE(gui::contrast_ratio(hovered, window), 1.4);
        EXPECT_GE(gui::contrast_ratio(selected, hovered), 1.3);
        // Not the colour of the table's header.
        const ImVec4 header = gui::over(style.Colors[ImGuiCol_TableHeaderBg], window);
        EXPECT_GE(gui::contrast_ratio(selected, header), 1.3);
        const ImVec4 ring = gui::over(style.Colors[ImGuiCol_NavHighlight], window);
        EXPECT_GE(gui::contrast_ratio(ring, window), 3.0);
        if (theme == gui::ThemePreference::Light) {
            EXPECT_GE(style.FrameBorderSize, 1.0f);
            const ImVec4 border = gui::over(style.Colors[ImGuiCol_Border], window);
            EXPECT_GE(gui::contrast_ratio(border, window), 3.0);
        }
    }
}

TEST(Theme, ContrastRatioMatchesKnownPairs) {
    EXPECT_NEAR(21.0, gui::contrast_ratio(ImVec4(0, 0, 0, 1), ImVec4(1, 1, 1, 1)), 0.01);
    EXPECT_NEAR(1.0, gui::contrast_ratio(ImVec4(0.3f, 0.3f, 0.3f, 1), ImVec4(0.3f, 0.3f, 0.3f, 1)),
                0.01);
    // #999 on #F0F0F0, the light theme's old dimmed text.
    EXPECT_NEAR(2.5,
                gui::contrast_ratio(ImVec4(0.6f, 0.6f, 0.6f, 1), ImVec4(0.94f, 0.94f, 0.94f, 1)),
                0.05);
}

} // namespace
