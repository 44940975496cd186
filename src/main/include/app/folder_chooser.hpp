// The folder chooser: the desktop's own dialog through the xdg-desktop-portal FileChooser on
// the session bus, else zenity, else kdialog (each started directly, without a shell). It runs
// on its own thread, "quirebox-query dialog", and answers once through a one-shot channel.
#pragma once

#include "app/state.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct ChooserRequest {
    std::string title;                          // already translated
    std::optional<std::filesystem::path> start; // the folder to open the dialog in
    std::string parent_window; // the program's window for the portal ("x11:…"), or empty
};

// What one way of asking gave: the folder, nothing when the user cancelled, or why this way
// could not show a chooser (English; the next way is then tried).
using ChooserOutcome = std::expected<std::optional<std::filesystem::path>, std::string>;

ChooserOutcome choose_with_portal(const ChooserRequest& request);
// Runs `argv` (looked up on PATH): status 0 with a path on standard output is the folder,
// status 1 a cancel, anything else a failure.
ChooserOutcome choose_with_program(const std::vector<std::string>& argv);
std::vector<std::string> zenity_command(const ChooserRequest& request);
std::vector<std::string> kdialog_command(const ChooserRequest& request);

// Portal, then zenity, then kdialog; ChooserFailed with every reason when none could be shown.
FolderAnswer choose_folder(const ChooserRequest& request);

// "file:///a%20b" -> "/a b"; nothing for anything but a local file URI.
std::optional<std::filesystem::path> path_from_file_uri(std::string_view uri);

// The "Open folder…" action: starts the chooser thread unless one is pending. A thread that
// cannot be started is not reported.
void open_folder_chooser(AppState& state);

} // namespace app
