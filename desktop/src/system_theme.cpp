// The settings portal client: one synchronous read at start-up and an owned thread that follows
// the "SettingChanged" signal. sdbus-c++ reports failures by throwing sdbus::Error; every call is
// fenced here so no exception leaves this library.
#include "desktop/system_theme.hpp"

#include "desktop/portal.hpp"
#include "threadname/threadname.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace desktop {
namespace {

constexpr const char* SETTINGS_INTERFACE = "org.freedesktop.portal.Settings";
constexpr const char* APPEARANCE = "org.freedesktop.appearance";
constexpr const char* COLOUR_SCHEME_KEY = "color-scheme";

// Portals have been seen to wrap the value in extra variants (Read answers a variant holding
// a variant); a few levels are looked through, no more.
constexpr int MAX_WRAPPING = 3;

ColourScheme scheme_from_value(const sdbus::Variant& value) {
    try {
        sdbus::Variant current = value;
        for (int level = 0;; ++level) {
            const auto type = current.peekValueType();
            if (type == "u") {
                return current.get<std::uint32_t>() == 1 ? ColourScheme::Dark : ColourScheme::Light;
            }
            if (type != "v" || level == MAX_WRAPPING) {
                return ColourScheme::Unknown;
            }
            current = current.get<sdbus::Variant>();
        }
    } catch (const sdbus::Error&) {
        return ColourScheme::Unknown;
    }
}

// A portal that has to be started first gets this long to start and answer. Portals start in
// well under a second; a broken one must not hold the window for the bus's whole timeout.
constexpr std::chrono::seconds PORTAL_START_WAIT{5};

void on_setting_changed(sdbus::Signal& signal, gui::GuiContext& gui) {
    std::string name_space;
    std::string key;
    sdbus::Variant value;
    try {
        signal >> name_space >> key >> value;
    } catch (const sdbus::Error&) {
        return;
    }
    if (name_space != APPEARANCE || key != COLOUR_SCHEME_KEY) {
        return;
    }
    if (apply_colour_scheme(gui, scheme_from_value(value))) {
        gui.request_repaint();
    }
}

} // namespace

ColourScheme read_colour_scheme() {
    try {
        auto connection = sdbus::createSessionBusConnection();
        // A portal that already owns its name answers at once; one that the bus only knows how
        // to start is started by the call itself; a portal nobody offers is not asked at all,
        // so a desktop without one does not delay the window.
        auto bus = portal::bus_proxy(*connection);
        if (!bus) {
            return ColourScheme::Unknown;
        }
        const auto reach = portal::reach(**bus);
        if (!reach || *reach == portal::Reach::Absent) {
            return ColourScheme::Unknown;
        }
        auto portal = sdbus::createProxy(*connection, portal::NAME, portal::PATH);
        sdbus::Variant value;
        // The invoker keeps a reference to the method name: it must outlive `call`.
        const std::string method = "Read";
        auto call = portal->callMethod(method);
        call.onInterface(SETTINGS_INTERFACE)
            .withArguments(std::string(APPEARANCE), std::string(COLOUR_SCHEME_KEY));
        if (*reach == portal::Reach::Startable) {
            call.withTimeout(PORTAL_START_WAIT);
        }
        call.storeResultsTo(value);
        return scheme_from_value(value);
    } catch (const sdbus::Error&) {
        return ColourScheme::Unknown;
    }
}

bool apply_colour_scheme(gui::GuiContext& gui, ColourScheme scheme) {
    switch (scheme) {
    case ColourScheme::Dark:
        gui.set_theme_preference(gui::ThemePreference::Dark);
        return true;
    case ColourScheme::Light:
        gui.set_theme_preference(gui::ThemePreference::Light);
        return true;
    case ColourScheme::Unknown:
        return false;
    }
    return false;
}

ColourSchemeFollower::ColourSchemeFollower(gui::GuiHandle gui) {
    try {
        thread_ = std::thread([this, gui = std::move(gui)]() mutable { follow(std::move(gui)); });
    } catch (const std::system_error&) {
    }
}

ColourSchemeFollower::~ColourSchemeFollower() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (connection_ != nullptr) {
            try {
                connection_->leaveEventLoop(); // also ends a loop that has yet to begin
            } catch (const sdbus::Error&) {
            }
        }
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ColourSchemeFollower::follow(gui::GuiHandle gui) {
    threadname::name_current_thread("quirebox-query theme");
    try {
        auto connection = sdbus::createSessionBusConnection();
        // Tells the owner about the connection while it exists, and forgets it before it goes.
        struct Published {
            ColourSchemeFollower& follower;
            bool stopping;
            Published(ColourSchemeFollower& f, sdbus::IConnection& c) : follower(f) {
                std::lock_guard lock(follower.mutex_);
                stopping = follower.stopping_;
                follower.connection_ = &c;
            }
            ~Published() {
                std::lock_guard lock(follower.mutex_);
                follower.connection_ = nullptr;
            }
        } published(*this, *connection);
        if (published.stopping) {
            return;
        }
        auto portal = sdbus::createProxy(*connection, portal::NAME, portal::PATH);
        portal->registerSignalHandler(
            SETTINGS_INTERFACE, "SettingChanged",
            [&gui](sdbus::Signal& signal) { on_setting_changed(signal, *gui); });
        portal->finishRegistration();
        // Returns once the owner leaves the loop; returns or throws once the bus is lost.
        connection->enterEventLoop();
    } catch (const sdbus::Error&) {
    }
}

} // namespace desktop
