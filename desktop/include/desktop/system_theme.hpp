// Follows the desktop's light or dark preference, as published by the desktop settings portal
// ("org.freedesktop.portal.Settings", key "org.freedesktop.appearance" / "color-scheme") on the
// session bus.
//
// Use from the app creator, on the GUI thread, before the first frame:
//
//     desktop::apply_colour_scheme(*gui, desktop::read_colour_scheme());
//     follower.emplace(gui); // a std::optional<desktop::ColourSchemeFollower> the app keeps
//
// Nothing here reports an error: without a session bus or a portal the read answers Unknown at
// once and the window keeps the toolkit's default theme.
#pragma once

#include "gui/context.hpp"

#include <mutex>
#include <thread>

namespace sdbus {
class IConnection;
}

namespace desktop {

enum class ColourScheme { Dark, Light, Unknown };

// Asks the portal once and waits for its answer (bounded only by the D-Bus library's default
// call timeout, 25 s, should a running portal hang). The portal's value 1 is Dark, every other
// unsigned 32-bit value Light (0 "no preference", 2 "prefer light"); a missing or odd value,
// an error reply, no portal on the bus or no bus at all are Unknown. Only a portal that
// already owns its bus name is asked, so a desktop without one cannot delay start-up.
ColourScheme read_colour_scheme();

// Sets the context's theme preference to Dark or Light; Unknown leaves it as it is.
// Returns whether the preference was set.
bool apply_colour_scheme(gui::GuiContext& gui, ColourScheme scheme);

// Runs the thread "quirebox-query theme", which listens for the portal's "SettingChanged"
// signal and, for every readable colour-scheme change, applies it to `gui` and requests a
// repaint so the change shows without input. The thread ends silently, letting go of `gui`,
// when it cannot connect or subscribe and when its bus connection ends; a failure to start it is
// ignored. Destroying the follower ends its bus loop and waits for the thread.
class ColourSchemeFollower {
  public:
    explicit ColourSchemeFollower(gui::GuiHandle gui);
    ColourSchemeFollower(const ColourSchemeFollower&) = delete;
    ColourSchemeFollower& operator=(const ColourSchemeFollower&) = delete;
    ~ColourSchemeFollower();

  private:
    void follow(gui::GuiHandle gui);

    std::mutex mutex_;
    sdbus::IConnection* connection_ = nullptr; // the thread's, while its loop may run
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace desktop
