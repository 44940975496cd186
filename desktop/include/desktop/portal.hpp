// The desktop portal ("org.freedesktop.portal.Desktop") as its clients in this program find it:
// its bus name and object path, and whether it runs or the bus can start it. The bus calls are
// fenced: nothing here throws.
#pragma once

#include <sdbus-c++/IConnection.h>
#include <sdbus-c++/IProxy.h>

#include <expected>
#include <memory>
#include <string>

namespace desktop::portal {

inline constexpr const char* NAME = "org.freedesktop.portal.Desktop";
inline constexpr const char* PATH = "/org/freedesktop/portal/desktop";

// A failed bus call: the D-Bus error's name and message.
struct BusError {
    std::string name;
    std::string message;
    std::string text() const { return name + ": " + message; }
};

enum class Reach {
    Running,   // owns its name and answers at once
    Startable, // "activatable": the bus starts it on the first call, as many desktops have it
    Absent,    // nobody offers it; asking would only wait
};

// A proxy of the bus itself ("org.freedesktop.DBus"), for the questions below.
[[nodiscard]] std::expected<std::unique_ptr<sdbus::IProxy>, BusError>
bus_proxy(sdbus::IConnection& connection);

// Whether the portal owns its name now.
[[nodiscard]] std::expected<bool, BusError> running(sdbus::IProxy& bus);

[[nodiscard]] std::expected<Reach, BusError> reach(sdbus::IProxy& bus);

// The same for any other well-known name on the bus.
[[nodiscard]] std::expected<Reach, BusError> reach_of(sdbus::IProxy& bus, const std::string& name);

} // namespace desktop::portal
