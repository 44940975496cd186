// The right side panel: the selected row's container with its content file and Tabulet, and
// the "Open content file" action.
#pragma once

#include "app/state.hpp"

namespace app {

// Draws the pane's body inside the right side panel from `state.selection`, every frame. A click
// on "Open content file" runs `open_selected_content` in the same frame.
void show_detail_pane(AppState& state);

// Extracts the selected container's content file into `state.content_dir` (made on first use)
// and hands it to the desktop's default application. A failure replaces `open_message`; a
// success changes nothing. Does nothing without a selection.
void open_selected_content(AppState& state);

} // namespace app
