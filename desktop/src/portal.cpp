#include "desktop/portal.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <vector>

namespace desktop::portal {

namespace {

constexpr const char* DBUS_NAME = "org.freedesktop.DBus";
constexpr const char* DBUS_PATH = "/org/freedesktop/DBus";

BusError bus_error(const sdbus::Error& error) {
    return BusError{error.getName(), error.getMessage()};
}

} // namespace

std::expected<std::unique_ptr<sdbus::IProxy>, BusError> bus_proxy(sdbus::IConnection& connection) {
    try {
        return sdbus::createProxy(connection, DBUS_NAME, DBUS_PATH);
    } catch (const sdbus::Error& error) {
        return std::unexpected(bus_error(error));
    }
}

std::expected<bool, BusError> running(sdbus::IProxy& bus) {
    try {
        bool owned = false;
        bus.callMethod("NameHasOwner")
            .onInterface(DBUS_NAME)
            .withArguments(std::string(NAME))
            .storeResultsTo(owned);
        return owned;
    } catch (const sdbus::Error& error) {
        return std::unexpected(bus_error(error));
    }
}

std::expected<Reach, BusError> reach(sdbus::IProxy& bus) {
    auto owned = running(bus);
    if (!owned) {
        return std::unexpected(owned.error());
    }
    if (*owned) {
        return Reach::Running;
    }
    try {
        std::vector<std::string> activatable;
        bus.callMethod("ListActivatableNames").onInterface(DBUS_NAME).storeResultsTo(activatable);
        const bool startable =
            std::find(activatable.begin(), activatable.end(), NAME) != activatable.end();
        return startable ? Reach::Startable : Reach::Absent;
    } catch (const sdbus::Error& error) {
        return std::unexpected(bus_error(error));
    }
}

} // namespace desktop::portal
