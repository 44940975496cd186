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

} // namespace
