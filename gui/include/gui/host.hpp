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

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace gui {

// Keys that ImGui 1.86 has no name for and the program gives a meaning: the shell notes their
// presses (from the key's symbol, so Ctrl+L is L on every keyboard layout) for the next frame.
enum class ShortcutKey { F5, L, F, R };

class Host {
  public:
    // Creates the ImGui context (made current) with fonts at `scale`; builds the font atlas.
    // `pixel_density` is how many framebuffer pixels a window coordinate covers (2 on a Wayland
    // output scaled twice): the glyphs are rasterised that much finer so text stays sharp.
    Host(GuiHandle gui, float scale, float pixel_density = 1.0f);

    // The steps of Ctrl+Plus and Ctrl+Minus, applied on top of the desktop's scale.
    static constexpr float ZOOM_STEPS[] = {0.8f, 0.9f, 1.0f, 1.1f, 1.25f, 1.5f, 1.75f, 2.0f};
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Around the program's frame code: begin_frame applies the theme preference and calls
    // ImGui::NewFrame (a backend's NewFrame goes before it); end_frame calls ImGui::Render.
    void begin_frame();
    void end_frame();

    // True when the last frame's panel layout changed, so one more frame is needed to settle,
    // or when noted characters wait to be rasterised.
    bool needs_another_frame() const;
    // When a frame is wanted although nothing happens: glyphs ready but held back so that the
    // atlas is not rebuilt more than a few times a second, or a frame asked for with
    // want_frame_in. Empty when nothing waits.
    std::optional<FontStore::Clock::time_point> frame_due() const;
    // Asks for a frame `seconds` from now although no input may come (a tooltip that shows
    // once the pointer has rested). Called while a frame is drawn; the earliest request counts.
    void want_frame_in(double seconds);

    // Called after every rebuild of the font atlas, before the frame is drawn: the renderer
    // uploads the texture again.
    void on_atlas_rebuilt(std::function<void()> upload) { upload_atlas_ = std::move(upload); }

    // A new desktop scale (Xft.dpi, display DPI) or pixel density (Wayland output scale): the
    // fonts are rasterised anew and the style's sizes follow, from the next frame on.
    void set_display_scale(float scale, float pixel_density);
    // Ctrl+Plus (+1), Ctrl+Minus (-1), Ctrl+0 (0): one step of ZOOM_STEPS, or back to 100 %.
    void zoom(int step);
    float zoom_factor() const { return ZOOM_STEPS[zoom_index_]; }

    const GuiHandle& gui() const { return gui_; }
    // Points to window coordinates: the desktop's scale times the zoom.
    float scale() const { return display_scale_ * zoom_factor(); }
    ThemePreference theme() const { return applied_theme_; }
    ImFont* bold_font() const { return fonts_->bold(); }
    FontStore& fonts() { return *fonts_; }
    const FontStore& fonts() const { return *fonts_; }
    Memory& memory() { return memory_; }
    ImGuiContext* imgui() const { return context_; }

    // While set, every widget of gui/widgets.hpp appends a record here.
    void set_recorder(std::vector<WidgetRecord>* recorder) { recorder_ = recorder; }
    std::vector<WidgetRecord>* recorder() const { return recorder_; }

    // The Host of the current ImGui context (found through io.UserData).
    static Host& current();

    // Panel layout, used by gui/panels.hpp.
    struct Layout {
        ImVec2 min, max;                               // what is left of the window this frame
        std::unordered_map<std::string, float> sizes;  // panel heights and widths, last frame
        std::unordered_map<std::string, float> shares; // side panels' dragged share of the width
    };
    Layout& layout() { return layout_; }
    void mark_unsettled() { unsettled_ = true; }

    // A press of `key` for the next frame drawn (the modifiers are ImGui's, io.KeyCtrl).
    void note_shortcut(ShortcutKey key) { shortcuts_.push_back(key); }
    // Whether `key` was pressed for this frame.
    bool shortcut_pressed(ShortcutKey key) const {
        return std::find(shortcuts_.begin(), shortcuts_.end(), key) != shortcuts_.end();
    }

    // The text field holding the keyboard focus and where it is, noted by gui::text_field.
    void note_active_field(ImGuiID id, ImVec2 min, ImVec2 max) {
        active_field_ = id;
        active_field_min_ = min;
        active_field_max_ = max;
    }

  private:
    void apply_scale();

    GuiHandle gui_;
    float display_scale_;
    float pixel_density_;
    std::size_t zoom_index_ = 2;
    float applied_scale_ = 0;
    float applied_density_ = 0;
    ImGuiContext* context_ = nullptr;
    std::unique_ptr<FontStore> fonts_;
    std::function<void()> upload_atlas_;
    Memory memory_;
    Layout layout_;
    std::vector<WidgetRecord>* recorder_ = nullptr;
    bool unsettled_ = false;
    std::vector<ShortcutKey> shortcuts_; // pressed for the frame being drawn
    std::optional<FontStore::Clock::time_point> wanted_frame_;
    ImGuiID active_field_ = 0;
    ImVec2 active_field_min_, active_field_max_;
    bool theme_applied_ = false;
    ThemePreference applied_theme_ = ThemePreference::FollowSystem;
};

} // namespace gui
