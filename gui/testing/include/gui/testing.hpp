// Headless frames for tests: the program's real frame code drawn into an ImGui context with no
// window and no renderer, with every widget of gui/widgets.hpp recorded.
//
//     gui::testing::Harness ui;                       // 1040 x 680 points, scale 1
//     AppState state = ...;
//     auto draw = [&] { app::frame(state, ui.gui()); };
//     ui.frame(draw);                                 // one frame; ui.widgets() is what it drew
//     EXPECT_TRUE(ui.shows("No folder chosen."));     // any recorded text
//     const gui::WidgetRecord* run = ui.find("Run", gui::WidgetKind::Button);
//     ui.click("Run", draw);                          // hover, press, release: three frames
//     ui.type_into("query", "select a", draw);        // click the field, then type
//     ui.press_key(ImGuiKey_Enter, draw);
//
// Records are those of the last frame drawn. Panels are named "top 1", "top 2", "bottom",
// "detail" and "central" by the program; `in_panel` narrows a search to one of them. Input
// helpers take the draw function because ImGui sees input only while frames are drawn; they
// return false when the widget was not on screen in the previous frame.
#pragma once

#include "gui/context.hpp"
#include "gui/host.hpp"
#include "gui/widgets.hpp"

#include <imgui.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gui::testing {

class Harness {
  public:
    explicit Harness(ImVec2 size = ImVec2(1040, 680), GuiHandle gui = make_handle());
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    const GuiHandle& gui() const { return gui_; }
    Host& host() { return *host_; }
    Memory& memory() { return host_->memory(); }

    // Draws one frame with `draw` between NewFrame and Render.
    void frame(const std::function<void()>& draw);
    // Draws frames until the panel layout has settled (at most `limit`).
    void settle(const std::function<void()>& draw, int limit = 5);

    const std::vector<WidgetRecord>& widgets() const { return records_; }
    // The first widget of the last frame with this label (and kind, if given).
    const WidgetRecord* find(std::string_view label,
                             std::optional<WidgetKind> kind = std::nullopt) const;
    std::vector<const WidgetRecord*> in_panel(std::string_view panel) const;
    // Every text drawn in the last frame, in drawing order (labels, button labels, field
    // contents, hover texts).
    std::vector<std::string> texts() const;
    bool shows(std::string_view text) const;

    // Raw input for the frames that follow.
    void move_mouse(ImVec2 pos);
    void mouse_button(bool down, ImGuiMouseButton button = ImGuiMouseButton_Left);
    void key(ImGuiKey key, bool down);
    void ctrl(bool down);
    void type(std::string_view utf8);
    void resize(ImVec2 size);

    // Moves to the centre of the widget labelled `label`, presses and releases the left button.
    bool click(std::string_view label, const std::function<void()>& draw,
               std::optional<WidgetKind> kind = std::nullopt);
    // Moves to the centre of the widget and clicks it with the right button.
    bool right_click(std::string_view label, const std::function<void()>& draw,
                     std::optional<WidgetKind> kind = std::nullopt);
    // Presses and releases a key over two frames with Ctrl held.
    void press_ctrl_key(ImGuiKey key, const std::function<void()>& draw);
    // Presses a key ImGui has no name for (F5, Ctrl+L, …), with Ctrl held when `ctrl`: two frames.
    void press_shortcut(ShortcutKey key, bool ctrl, const std::function<void()>& draw);
    // Presses Tab (Shift+Tab when `back`) over two frames.
    void press_tab(bool back, const std::function<void()>& draw);
    // What the program last put on the clipboard.
    std::string clipboard() const;
    // Clicks the text field `id` and types `text` (appending to what is there).
    bool type_into(std::string_view id, std::string_view text, const std::function<void()>& draw);
    // Presses and releases a key over two frames.
    void press_key(ImGuiKey key, const std::function<void()>& draw);
    // Drags with the left button held from `from` to `to`.
    void drag(ImVec2 from, ImVec2 to, const std::function<void()>& draw);

    static GuiHandle make_handle() { return std::make_shared<GuiContext>(); }

  private:
    bool click_with(ImGuiMouseButton button, std::string_view label,
                    const std::function<void()>& draw, std::optional<WidgetKind> kind);

    GuiHandle gui_;
    std::unique_ptr<Host> host_;
    std::vector<WidgetRecord> records_;
};

inline ImVec2 centre(const WidgetRecord& r) {
    return ImVec2((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f);
}

} // namespace gui::testing
