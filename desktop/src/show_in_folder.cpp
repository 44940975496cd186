// Each route first asks the bus whether anyone owns or can start the name, so that a desktop
// without a file manager service costs one quick round trip instead of a call timeout.
#include "desktop/show_in_folder.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace desktop {

namespace {

constexpr const char* OPEN_URI = "org.freedesktop.portal.OpenURI";
// A service started on demand gets a while to come up, not forever.
constexpr std::chrono::seconds CALL_TIMEOUT{10};

portal::BusError bus_error(const sdbus::Error& error) {
    return portal::BusError{error.getName(), error.getMessage()};
}

// Connects and asks whether `name` is there (running, or with `startable` also startable).
std::expected<std::unique_ptr<sdbus::IConnection>, portal::BusError>
connect_if_there(const std::string& name, bool& there, bool startable = true) {
    try {
        auto connection = sdbus::createSessionBusConnection();
        auto bus = portal::bus_proxy(*connection);
        if (!bus) {
            return std::unexpected(bus.error());
        }
        auto reach = portal::reach_of(**bus, name);
        if (!reach) {
            return std::unexpected(reach.error());
        }
        // Set only when the bus has answered, so callers start with false and look at the error
        // first. The connection is returned even when nobody is there; with `startable` false, a
        // service that would first have to be started counts as absent.
        there =
            *reach == portal::Reach::Running || (startable && *reach == portal::Reach::Startable);
        return connection;
    } catch (const sdbus::Error& error) {
        return std::unexpected(bus_error(error));
    }
}

// Calls the portal's OpenURI `method` with a read-only descriptor of `path`: OpenDirectory and
// OpenFile take the same arguments. Only a running portal is asked unless `startable`.
std::expected<BusShow, portal::BusError>
call_open_uri(const char* method, const std::filesystem::path& path,
              const std::string& parent_window, std::map<std::string, sdbus::Variant> options,
              bool startable) {
    bool there = false;
    auto connection = connect_if_there(portal::NAME, there, startable);
    if (!connection) {
        return std::unexpected(connection.error());
    }
    // This comes before the file is opened, so an absent portal is reported as NobodyThere even
    // when the path cannot be opened.
    if (!there) {
        return BusShow::NobodyThere;
    }
    // Read-only access works for folders as well as files, and O_CLOEXEC keeps the descriptor out
    // of programs this process starts meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A failed open has no D-Bus error name, so the name of the system call takes its place.
        return std::unexpected(portal::BusError{"open", std::strerror(errno)});
    }
    try {
        // The descriptor is handed over: the UnixFd closes it.
        sdbus::UnixFd descriptor(fd, sdbus::adopt_fd);
        auto desktop = sdbus::createProxy(**connection, portal::NAME, portal::PATH);
        sdbus::ObjectPath request;
        desktop->callMethod(method)
            .onInterface(OPEN_URI)
            .withTimeout(CALL_TIMEOUT)
            .withArguments(parent_window, descriptor, options)
            .storeResultsTo(request);
        // The request handle is not followed any further: Shown means that the portal accepted the
        // call, not that the user has finished with any dialog it opens.
        return BusShow::Shown;
    } catch (const sdbus::Error& error) {
        return std::unexpected(bus_error(error));
    }
}

} // namespace

std::string file_uri(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    // The non-throwing form of absolute() returns an empty path on failure; the path is then used
    // as given.
    if (absolute.empty()) {
        absolute = path;
    }
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : absolute.native()) {
        // Plain char may be signed. Without the cast a byte such as 0xC3 could be negative, and
        // the shift below would index outside HEX.
        const auto byte = static_cast<unsigned char>(c);
        // Slashes stay as they are so that the separators survive. The ranges are spelled out
        // because the locale must not decide what counts as a letter.
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                                byte == '_' || byte == '~' || byte == '/';
        if (unreserved) {
            uri.push_back(c);
        } else {
            uri.push_back('%');
            // The high half comes first: a space is 0x20, giving 2 and 0 and so "%20".
            uri.push_back(HEX[byte >> 4]);
            uri.push_back(HEX[byte & 0x0F]);
        }
    }
    return uri;
}

std::expected<BusShow, portal::BusError> show_with_file_manager(const std::filesystem::path& item,
                                                                const std::string& startup_id) {
    bool there = false;
    auto connection = connect_if_there(FILE_MANAGER_NAME, there);
    if (!connection) {
        return std::unexpected(connection.error());
    }
    if (!there) {
        return BusShow::NobodyThere;
    }
    try {
        auto manager = sdbus::createProxy(**connection, FILE_MANAGER_NAME, FILE_MANAGER_PATH);
        // No result is stored, so sdbus-c++ makes the call when the temporary invoker is destroyed
        // at the end of this statement. It still waits for the reply, and an error is thrown
        // inside this try block.
        manager->callMethod("ShowItems")
            .onInterface(FILE_MANAGER_NAME)
            .withTimeout(CALL_TIMEOUT)
            .withArguments(std::vector<std::string>{file_uri(item)}, startup_id);
        return BusShow::Shown;
    } catch (const sdbus::Error& error) {
        return std::unexpected(bus_error(error));
    }
}

std::expected<BusShow, portal::BusError> show_with_portal(const std::filesystem::path& item,
                                                          const std::string& parent_window) {
    // The item itself is passed, not its parent folder, and a portal that is not yet running may
    // be started for it.
    return call_open_uri("OpenDirectory", item, parent_window, {}, true);
}

std::expected<BusShow, portal::BusError> open_with_portal(const std::filesystem::path& file,
                                                          const PortalOpen& how) {
    std::map<std::string, sdbus::Variant> options;
    options["ask"] = sdbus::Variant(how.ask);
    // The token is optional and left out when empty, whereas "ask" is sent with either value.
    if (!how.activation_token.empty()) {
        options["activation_token"] = sdbus::Variant(how.activation_token);
    }
    // Only a portal that is already running is used here; otherwise the caller gets NobodyThere
    // without waiting for one to start.
    return call_open_uri("OpenFile", file, how.parent_window, std::move(options), false);
}

} // namespace desktop
