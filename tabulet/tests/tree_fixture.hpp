// A tree drawn in a window that fills the headless harness, for the tree's tests.
#pragma once

#include "tabulet/tree.hpp"

#include "gui/testing.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabulet_test {

using gui::WidgetKind;
using gui::testing::Harness;
using tabulet::KeyPath;

inline tomldoc::Document parse(std::string_view text) {
    auto document = tomldoc::parse(text);
    EXPECT_TRUE(document.has_value()) << (document ? "" : document.error().text());
    return document ? std::move(*document) : tomldoc::Document{};
}

class OpenPolicy final : public tabulet::EditPolicy {
  public:
    bool is_locked(const KeyPath&) const override { return false; }
    bool is_sealed(const KeyPath&) const override { return false; }
    std::optional<std::string> display_text(std::string_view) const override {
        return std::nullopt;
    }
};

// One tree in a window filling the harness; keeps the result of the last frame.
struct Tree {
    tomldoc::Document document;
    const tabulet::EditPolicy& policy;
    Harness ui{ImVec2(1040, 2000)};
    std::optional<KeyPath> selected;
    std::optional<float> scroll_to;

    std::function<void()> draw() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("tree", nullptr, ImGuiWindowFlags_NoDecoration);
            if (scroll_to) {
                ImGui::SetScrollY(*scroll_to);
                scroll_to.reset();
            }
            selected = tabulet::show_document_tree("tabulet", document, policy);
            ImGui::End();
        };
    }
    void frame() { ui.frame(draw()); }
    bool click(std::string_view label, std::optional<WidgetKind> kind = std::nullopt) {
        return ui.click(label, draw(), kind);
    }
    bool type_into(std::string_view id, std::string_view text) {
        return ui.type_into(id, text, draw());
    }
    void key(ImGuiKey key, int times = 1) {
        for (int i = 0; i < times; ++i) {
            ui.press_key(key, draw());
        }
    }
    // Clicks into empty space below the tree: the focused field lets go.
    void click_away() {
        ui.move_mouse(ImVec2(3, 1990)); // the window's padding: no widget there
        frame();
        ui.mouse_button(true);
        frame();
        ui.mouse_button(false);
        frame();
        frame();
    }
    std::string text() const { return tomldoc::to_string(document); }

    // Every widget of the last frame with this label (and kind), in drawing order.
    std::vector<const gui::WidgetRecord*> all(std::string_view label,
                                              std::optional<WidgetKind> kind = std::nullopt) const {
        std::vector<const gui::WidgetRecord*> found;
        for (const auto& widget : ui.widgets()) {
            if (widget.label == label && (!kind || widget.kind == *kind)) {
                found.push_back(&widget);
            }
        }
        return found;
    }
    void click_at(const gui::WidgetRecord& widget) {
        ui.move_mouse(gui::testing::centre(widget));
        frame();
        ui.mouse_button(true);
        frame();
        ui.mouse_button(false);
        frame();
    }
    // The widgets of the open popup (a menu or a picker), in drawing order.
    std::vector<gui::WidgetRecord> popup() const {
        std::vector<gui::WidgetRecord> found;
        for (const auto& widget : ui.widgets()) {
            if (widget.panel.starts_with("##Popup")) {
                found.push_back(widget);
            }
        }
        return found;
    }
    // Clicks the popup's entry `label` and draws the frame after it; false when the popup does
    // not show it.
    bool choose(std::string_view label) {
        for (const auto& widget : popup()) {
            if (widget.label == label) {
                click_at(widget);
                frame();
                return true;
            }
        }
        return false;
    }
};

} // namespace tabulet_test
