// Which of SDL's video drivers the window may use. Left to itself, SDL falls back to drivers
// that show nobody anything (offscreen, dummy) or take over the console (KMSDRM) when neither
// X11 nor Wayland is there, and the program then runs on unseen. The window is offered only the
// desktop's window systems that the environment names; any other driver is used only when
// SDL_VIDEODRIVER asks for it by name (as tests and odd set-ups do).
#pragma once

#include <functional>
#include <string>

namespace gui {

// The environment as the choice reads it: a variable's value (nullptr when unset), and whether a
// path names a socket.
struct DisplayEnvironment {
    std::function<const char*(const char*)> variable;
    std::function<bool(const std::string&)> is_socket;
};

// The process's own environment and file system.
DisplayEnvironment process_environment();

struct DriverChoice {
    // The value for SDL_HINT_VIDEODRIVER: SDL_VIDEODRIVER as given, or "x11", "wayland" or
    // "x11,wayland" (SDL's own order) for what the environment offers; empty when nothing.
    std::string drivers;
    // SDL_VIDEODRIVER named the drivers: whatever SDL then picks among them is accepted.
    bool named = false;
};

// X11 when DISPLAY is set; Wayland when WAYLAND_SOCKET is set or the socket WAYLAND_DISPLAY
// names (absolute, or in XDG_RUNTIME_DIR; "wayland-0" when unset) exists.
DriverChoice choose_video_drivers(const DisplayEnvironment& environment);

// The one-line reason when no window system could be reached with a `choice` that
// SDL_VIDEODRIVER did not name: "no display (DISPLAY is not set, and no Wayland compositor is
// running)", naming DISPLAY's value when nothing answered there.
std::string no_display_text(const DisplayEnvironment& environment, const DriverChoice& choice);

} // namespace gui
