// The native window: an SDL2 window with an OpenGL 3 context, Dear ImGui on top, and an
// event-driven loop that draws only when something happened. `run_native` owns the loop.
#pragma once

#include "gui/context.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace gui {

// Sizes are logical points; the shell multiplies them by the display's scale factor.
struct WindowOptions {
    std::string app_name; // also the window title
    std::string app_id;   // X11 window class and Wayland app id; the desktop file's id
    float width = 1040;
    float height = 680;
    float min_width = 680;
    float min_height = 420;
    // The window's icon as PNG bytes (borrowed until run_native returns); none when empty.
    std::span<const unsigned char> icon_png;
};

// What the shell hands to the app creator once the window exists.
struct CreationContext {
    GuiHandle gui;
    float scale = 1.0f; // points to pixels
    // The window as a desktop portal names a dialog's parent: "x11:" and the X11 window id in
    // hexadecimal; empty where the windowing system offers no such handle (Wayland here).
    std::string parent_window;
};

// The program's side of the loop. The shell keeps it until the window closes, then drops it
// while the window and the GUI context still exist.
class Application {
  public:
    virtual ~Application() = default;
    // Draws one frame; called between ImGui::NewFrame and ImGui::Render.
    virtual void frame() = 0;
    // A file or folder was dropped onto the window (its path as the desktop gave it); called
    // between frames.
    virtual void dropped(const std::string& /*path*/) {}
    // The window was asked to close (its close button, the window manager, the session
    // ending); called between frames. True closes it; false keeps it open, for a program that
    // asks first and then closes through `should_close`.
    virtual bool close_requested() { return true; }
    // Asked after every frame: true closes the window.
    virtual bool should_close() const { return false; }
    // Asked after every frame: the window's title, which the shell sets when it differs from
    // the one shown. Empty: WindowOptions::app_name stays.
    virtual std::string window_title() const { return {}; }
};

using AppCreator = std::function<std::unique_ptr<Application>(const CreationContext&)>;

struct ToolkitError {
    std::string message;
    const std::string& text() const { return message; }
};

// Opens the window, calls `create` once, then draws frames until the window is closed.
// Returns only when the window has closed (or could not be made).
[[nodiscard]] std::expected<void, ToolkitError> run_native(const WindowOptions& options,
                                                           const AppCreator& create);

// A new GUI context handle with no wake function (the shell installs its own).
inline GuiHandle make_gui_handle() {
    return std::make_shared<GuiContext>();
}

} // namespace gui
