// The window memory keeps typed values between frames and treats a type mismatch as absence.
#include "gui/memory.hpp"
#include "gui/testing.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Exercises a store that holds one typed value per key, first directly and then through the
// harness, where a value inserted inside one frame is read back after the next.
TEST(Memory, KeepsTypedValuesAndForgetsOnRemove) {
    gui::Memory memory;
    ImGuiID key = 7;
    EXPECT_EQ(memory.get<int>(key), nullptr);
    // The reference returned is to the stored value, so adding 1 to the inserted 3 leaves 4 there;
    // the later default of 100 is then ignored.
    memory.get_or_insert<int>(key, 3) += 1;
    EXPECT_EQ(*memory.get<int>(key), 4);
    EXPECT_EQ(memory.get_or_insert<int>(key, 100), 4);
    EXPECT_EQ(memory.get<std::string>(key), nullptr);            // stored as int
    EXPECT_EQ(memory.get_or_insert<std::string>(key, "s"), "s"); // replaces the int
    EXPECT_EQ(memory.get<int>(key), nullptr);
    EXPECT_TRUE(memory.remove(key));
    EXPECT_FALSE(memory.remove(key));
    EXPECT_FALSE(memory.contains(key));
}

TEST(Memory, SurvivesFramesAndNamedKeysIgnoreTheIdStack) {
    gui::testing::Harness ui;
    ImGuiID in_a = 0;
    ImGuiID in_b = 0;
    ui.frame([&] {
        ImGui::Begin("a");
        in_a = gui::memory_id("tabulet::typing");
        gui::memory().insert<std::string>(in_a, "half typed");
        ImGui::End();
    });
    ui.frame([&] {
        ImGui::Begin("b");
        ImGui::PushID("row");
        // Window "b" and the pushed "row" would change an ordinary ImGui id, yet this key has to
        // equal the one made in window "a".
        in_b = gui::memory_id("tabulet::typing");
        ImGui::PopID();
        ImGui::End();
    });
    EXPECT_EQ(in_a, in_b);
    const std::string* typed = ui.memory().get<std::string>(in_b);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(*typed, "half typed");
    EXPECT_NE(gui::memory_id("tabulet::typing"), gui::memory_id("tabulet::selection"));
}

} // namespace
