// One ImGui context dressed as the shell wants it: fonts, style and scale, the theme from the
// GUI context, the panel layout, the window's memory and the test recorder. The native shell
// and the headless test harness both draw their frames through a Host, so a test runs the same
// frame code as the window.
#pragma once

#include "gui/context.hpp"
#include "gui/fonts.hpp"
#include "gui/memory.hpp"
#include "gui/widgets.hpp"

#include <imgui.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace gui {

class Host {
  public:
    // Creates the ImGui context (made current) with fonts at `scale`; builds the font atlas.
    // `pixel_density` is how many framebuffer pixels a window coordinate covers (2 on a Wayland
    // output scaled twice): the glyphs are rasterised that much finer so text stays sharp.
    Host(GuiHandle gui, float scale, float pixel_density = 1.0f);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Around the program's frame code: begin_frame applies the theme preference and calls
    // ImGui::NewFrame (a backend's NewFrame goes before it); end_frame calls ImGui::Render.
    void begin_frame();
    void end_frame();

    // True when the last frame's panel layout changed, so one more frame is needed to settle.
    bool needs_another_frame() const { return unsettled_; }

    const GuiHandle& gui() const { return gui_; }
    float scale() const { return scale_; }
    ThemePreference theme() const { return applied_theme_; }
    ImFont* bold_font() const { return fonts_.bold; }
    const LoadedFonts& fonts() const { return fonts_; }
    Memory& memory() { return memory_; }
    ImGuiContext* imgui() const { return context_; }

    // While set, every widget of gui/widgets.hpp appends a record here.
    void set_recorder(std::vector<WidgetRecord>* recorder) { recorder_ = recorder; }
    std::vector<WidgetRecord>* recorder() const { return recorder_; }

    // The Host of the current ImGui context (found through io.UserData).
    static Host& current();

    // Panel layout, used by gui/panels.hpp.
    struct Layout {
        ImVec2 min, max;                              // what is left of the window this frame
        std::unordered_map<std::string, float> sizes; // panel heights and widths, last frame
    };
    Layout& layout() { return layout_; }
    void mark_unsettled() { unsettled_ = true; }

    // The text field holding the keyboard focus and where it is, noted by gui::text_field.
    void note_active_field(ImGuiID id, ImVec2 min, ImVec2 max) {
        active_field_ = id;
        active_field_min_ = min;
        active_field_max_ = max;
    }

  private:
    GuiHandle gui_;
    float scale_;
    ImGuiContext* context_ = nullptr;
    LoadedFonts fonts_;
    Memory memory_;
    Layout layout_;
    std::vector<WidgetRecord>* recorder_ = nullptr;
    bool unsettled_ = false;
    ImGuiID active_field_ = 0;
    ImVec2 active_field_min_, active_field_max_;
    bool theme_applied_ = false;
    ThemePreference applied_theme_ = ThemePreference::FollowSystem;
};

} // namespace gui
