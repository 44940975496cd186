// The choice of video drivers from the environment, kept apart from SDL so that tests can give
// it any environment.
#include "gui/display.hpp"

#include <sys/stat.h>

#include <cstdlib>

namespace gui {

namespace {

// An exported but empty variable counts as unset, the same as a missing one.
bool set(const char* value) {
    return value != nullptr && *value != '\0';
}

bool wayland_reachable(const DisplayEnvironment& environment) {
    if (set(environment.variable("WAYLAND_SOCKET"))) {
        return true; // a connection handed over by the compositor that started us
    }
    const char* display = environment.variable("WAYLAND_DISPLAY");
    // The fallback is libwayland's own default name. Either way the name is not empty, so front()
    // below is valid.
    std::string name = set(display) ? display : "wayland-0";
    if (name.front() != '/') {
        const char* runtime = environment.variable("XDG_RUNTIME_DIR");
        if (!set(runtime)) {
            return false;
        }
        // A relative name lives in the runtime directory: /run/user/1000 and wayland-0 give
        // /run/user/1000/wayland-0.
        name = std::string(runtime) + "/" + name;
    }
    // This finds the socket file without connecting, so one left by a dead compositor still counts
    // as reachable.
    return environment.is_socket(name);
}

} // namespace

DisplayEnvironment process_environment() {
    return {
        [](const char* name) { return static_cast<const char*>(std::getenv(name)); },
        [](const std::string& path) {
            struct stat info {};
            // stat follows symbolic links, and a path it cannot read counts as no socket.
            return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
        },
    };
}

DriverChoice choose_video_drivers(const DisplayEnvironment& environment) {
    if (const char* named = environment.variable("SDL_VIDEODRIVER"); set(named)) {
        return {named, true};
    }
    DriverChoice choice;
    if (set(environment.variable("DISPLAY"))) {
        choice.drivers = "x11";
    }
    if (wayland_reachable(environment)) {
        // X11 stays first when both are found, giving "x11,wayland"; with neither, the list stays
        // empty.
        choice.drivers += choice.drivers.empty() ? "wayland" : ",wayland";
    }
    return choice;
}

std::string no_display_text(const DisplayEnvironment& environment, const DriverChoice& choice) {
    const char* display = environment.variable("DISPLAY");
    std::string x11 = set(display) ? "nothing answers at DISPLAY=" + std::string(display)
                                   : std::string("DISPLAY is not set");
    // Taken from the choice rather than probed again, so the message agrees with the drivers that
    // were chosen.
    const bool wayland = choice.drivers.find("wayland") != std::string::npos;
    std::string other =
        wayland ? "the Wayland compositor does not answer" : "no Wayland compositor is running";
    return "no display (" + x11 + ", and " + other + ")";
}

} // namespace gui
