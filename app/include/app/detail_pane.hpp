// The right side panel: the selected row's container with its content file and Tabulet, and
// the "Open content file" action.
#pragma once

#include "app/state.hpp"

#include <filesystem>

namespace app {

// Draws the pane's body inside the right side panel from `state.selection`, every frame:
// "Reading…" until the container has been read. A click on "Open content file" runs
// `open_selected_content` in the same frame; while it runs the pane shows its progress and
// "Cancel".
void show_detail_pane(AppState& state);

// Starts extracting the selected container's content file into `state.content_dir` (made on
// first use) on a worker that then hands it to the desktop's default application. A failure
// replaces `open_message` (once take_worker_answers sees it); a success changes nothing. Does
// nothing without a selection whose container was read and can be decoded, or while an open
// action runs. The portal is asked first when it runs; with `ask` it lets the user choose the
// application ("Open with…"), and without a portal the message says that the default one was
// used instead.
void open_selected_content(AppState& state, bool ask = false);

// Starts showing `container` in the user's file manager, selected in its folder, on a worker
// (see content_file::FolderShowing). A failure replaces `open_message` once take_worker_answers
// sees it. Does nothing while an earlier one still runs.
void show_in_folder(AppState& state, const std::filesystem::path& container);

} // namespace app
