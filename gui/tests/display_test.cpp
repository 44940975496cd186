// The video drivers offered to SDL for each environment, and the reason given when none is.
#include "gui/display.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

// Checks the driver choice and the no-display message against made-up environments, so the results
// depend on the listed variables and socket paths and not on the machine running the tests. A case
// fills a Fake, whose environment() wraps its map and set in two lookups. These go to
// choose_video_drivers, and for the message the choice then goes to no_display_text with the same
// environment. The lookups capture the Fake's address, so it has to outlive the environment made
// from it.
struct Fake {
    std::map<std::string, std::string> variables;
    std::set<std::string> sockets;
    gui::DisplayEnvironment environment() const {
        return {
            [this](const char* name) -> const char* {
                auto found = variables.find(name);
                // Null means unset, while a variable set to "" gives a pointer to an empty string,
                // so the cases can cover both.
                return found == variables.end() ? nullptr : found->second.c_str();
            },
            [this](const std::string& path) { return sockets.contains(path); },
        };
    }
};

TEST(VideoDrivers, OnlyTheWindowSystemsTheEnvironmentNamesUnlessSdlVideodriverChooses) {
    struct Case {
        const char* what;
        Fake fake;
        std::string drivers;
        // True when SDL_VIDEODRIVER supplied the drivers, false when they came from the display
        // variables; "x11" is expected with both values.
        bool named;
    };
    // A relative WAYLAND_DISPLAY is looked up below XDG_RUNTIME_DIR: /run/u and wayland-1 need the
    // socket /run/u/wayland-1, and an existing wayland-0 does not stand in for it.
    const Case cases[] = {
        {"nothing at all", {}, "", false},
        {"an empty DISPLAY", {{{"DISPLAY", ""}}, {}}, "", false},
        {"X11", {{{"DISPLAY", ":0"}}, {}}, "x11", false},
        {"Wayland's default socket",
         {{{"XDG_RUNTIME_DIR", "/run/u"}}, {"/run/u/wayland-0"}},
         "wayland",
         false},
        {"a runtime folder without a socket", {{{"XDG_RUNTIME_DIR", "/run/u"}}, {}}, "", false},
        {"a named socket",
         {{{"XDG_RUNTIME_DIR", "/run/u"}, {"WAYLAND_DISPLAY", "wayland-1"}}, {"/run/u/wayland-1"}},
         "wayland",
         false},
        {"a named socket that is not there",
         {{{"XDG_RUNTIME_DIR", "/run/u"}, {"WAYLAND_DISPLAY", "wayland-1"}}, {"/run/u/wayland-0"}},
         "",
         false},
        {"a socket by absolute path",
         {{{"WAYLAND_DISPLAY", "/tmp/w"}}, {"/tmp/w"}},
         "wayland",
         false},
        {"a relative socket without a runtime folder",
         {{{"WAYLAND_DISPLAY", "wayland-0"}}, {}},
         "",
         false},
        {"a handed-over connection", {{{"WAYLAND_SOCKET", "5"}}, {}}, "wayland", false},
        {"both, in SDL's order",
         {{{"DISPLAY", ":1"}, {"XDG_RUNTIME_DIR", "/run/u"}}, {"/run/u/wayland-0"}},
         "x11,wayland",
         false},
        {"a test's explicit driver", {{{"SDL_VIDEODRIVER", "offscreen"}}, {}}, "offscreen", true},
        {"an explicit one wins",
         {{{"SDL_VIDEODRIVER", "x11"}, {"DISPLAY", ":1"}}, {}},
         "x11",
         true},
        {"an empty SDL_VIDEODRIVER is unset",
         {{{"SDL_VIDEODRIVER", ""}, {"DISPLAY", ":1"}}, {}},
         "x11",
         false},
    };
    for (const Case& c : cases) {
        const gui::DriverChoice choice = gui::choose_video_drivers(c.fake.environment());
        EXPECT_EQ(choice.drivers, c.drivers) << c.what;
        EXPECT_EQ(choice.named, c.named) << c.what;
    }
}

TEST(VideoDrivers, TheReasonNamesWhatWasMissingOrDidNotAnswer) {
    struct Case {
        Fake fake;
        std::string text;
    };
    // The message has one half per window system. Adding WAYLAND_SOCKET changes only the second
    // half, from no compositor running to one that does not answer.
    const Case cases[] = {
        {{}, "no display (DISPLAY is not set, and no Wayland compositor is running)"},
        {{{{"DISPLAY", ":87"}}, {}},
         "no display (nothing answers at DISPLAY=:87, and no Wayland compositor is running)"},
        {{{{"DISPLAY", ":87"}, {"WAYLAND_SOCKET", "9"}}, {}},
         "no display (nothing answers at DISPLAY=:87, and the Wayland compositor does not "
         "answer)"},
    };
    for (const Case& c : cases) {
        const auto environment = c.fake.environment();
        EXPECT_EQ(gui::no_display_text(environment, gui::choose_video_drivers(environment)),
                  c.text);
    }
}

} // namespace
