// The application state, owned by the GUI thread, and the operations that change what the
// window shows. Other threads never touch it.
#pragma once

#include "app/oneshot.hpp"
#include "gui/context.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace app {

using FolderAnswer = std::optional<std::filesystem::path>; // none: the user cancelled

struct AppState {
    // Present while a folder chooser is open on its own thread.
    std::optional<OneShotReceiver<FolderAnswer>> folder_chooser;
    // The current or last query run. Placeholder until the query engine's Run is wired in.
    std::optional<std::monostate> run;
    std::string query = "select *";
    // When present, named an existing folder at the moment it was set.
    std::optional<std::filesystem::path> folder;
    // Shown under the query row in the error colour; a new message replaces the old.
    std::optional<std::string> query_message;
    // The selected row and what was read from its container. Placeholder until the container
    // library's record is wired in.
    std::optional<std::monostate> selection;
    // The outcome of a failed "Open content file", shown in the bottom panel.
    std::optional<std::string> open_message;
    // The private temporary directory for extracted content files. Placeholder until the open
    // action lands.
    std::optional<std::monostate> content_dir;
    bool recursive = false;
};

// Makes `path` the folder and runs the query, or says that it is not a folder.
void set_folder(AppState& state, const std::filesystem::path& path, const gui::GuiHandle& gui);

// Parses the query and starts a scan of the folder; nothing without a folder.
void run_query(AppState& state, const gui::GuiHandle& gui);

// A path as the user sees it: its bytes as UTF-8, every invalid sequence replaced by U+FFFD.
std::string display_path(const std::filesystem::path& path);

// Draws one frame of the window from `state`.
void frame(AppState& state, const gui::GuiHandle& gui);

} // namespace app
