/*
 * Asks the bus daemon whether a name is owned or could be started on demand, so that callers can
 * decide before they call the service itself. A caller makes a proxy to the daemon with bus_proxy
 * and passes it to the checks, which block until the daemon replies and keep no state between
 * calls. Errors thrown by sdbus-c++ come back as BusError values.
 */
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

namespace {

std::expected<bool, BusError> owned(sdbus::IProxy& bus, const std::string& name) {
    try {
        bool has_owner = false;
        bus.callMethod("NameHasOwner")
            .onInterface(DBUS_NAME)
            .withArguments(name)
            .storeResultsTo(has_owner);
        return has_owner;
    } catch (const sdbus::Error& error) {
        return std::unexpected(bus_error(error));
    }
}

} // namespace

std::expected<bool, BusError> running(sdbus::IProxy& bus) {
    return owned(bus, NAME);
}

std::expected<Reach, BusError> reach(sdbus::IProxy& bus) {
    return reach_of(bus, NAME);
}

std::expected<Reach, BusError> reach_of(sdbus::IProxy& bus, const std::string& name) {
    auto has_owner = owned(bus, name);
    if (!has_owner) {
        return std::unexpected(has_owner.error());
    }
    if (*has_owner) {
        return Reach::Running;
    }
    // Asked only when the name has no owner. The two answers are separate snapshots, so a service
    // that comes up in between can still be reported as Startable.
    try {
        std::vector<std::string> activatable;
        bus.callMethod("ListActivatableNames").onInterface(DBUS_NAME).storeResultsTo(activatable);
        const bool startable =
            std::find(activatable.begin(), activatable.end(), name) != activatable.end();
        return startable ? Reach::Startable : Reach::Absent;
    } catch (const sdbus::Error& error) {
        return std::unexpected(bus_error(error));
    }
}

} // namespace desktop::portal
