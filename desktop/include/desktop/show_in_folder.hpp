// Showing a file in the user's file manager: its folder opened with the file selected, through
// the file manager's own interface on the session bus or, where no file manager offers it, the
// desktop portal's OpenURI. Both calls block for at most a few seconds and never throw; the
// caller runs them off the window's thread.
#pragma once

#include "desktop/portal.hpp"

#include <expected>
#include <filesystem>
#include <string>

namespace desktop {

inline constexpr const char* FILE_MANAGER_NAME = "org.freedesktop.FileManager1";
inline constexpr const char* FILE_MANAGER_PATH = "/org/freedesktop/FileManager1";

// `path` as a file:// URI: every byte outside the unreserved set (letters, digits, "-._~") and
// other than "/" percent-encoded, so spaces, "%", "#" and bytes that are not UTF-8 survive.
// `path` is made absolute first.
[[nodiscard]] std::string file_uri(const std::filesystem::path& path);

// What a bus route answered: shown, or nobody there to ask (not running and not startable).
enum class BusShow { Shown, NobodyThere };

// org.freedesktop.FileManager1.ShowItems with the URI of `item` and `startup_id`.
[[nodiscard]] std::expected<BusShow, portal::BusError>
show_with_file_manager(const std::filesystem::path& item, const std::string& startup_id);

// The portal's OpenURI.OpenDirectory for the folder holding `item`, with a read-only
// descriptor of `item` and `parent_window` as the dialog parent.
[[nodiscard]] std::expected<BusShow, portal::BusError>
show_with_portal(const std::filesystem::path& item, const std::string& parent_window);

struct PortalOpen {
    std::string parent_window;
    bool ask = false; // let the user choose the application
    // The compositor's activation token for the new window, where the toolkit gives one.
    std::string activation_token;
};

// The portal's OpenURI.OpenFile with a read-only descriptor of `file`. Only a portal that runs
// now is asked (NobodyThere otherwise): one the bus would have to start may never answer, and
// the caller has a quicker way. The call returns once the portal took the request; what the
// user then chooses is the portal's business.
[[nodiscard]] std::expected<BusShow, portal::BusError>
open_with_portal(const std::filesystem::path& file, const PortalOpen& how);

} // namespace desktop
