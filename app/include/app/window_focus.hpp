// Where the keyboard focus is among the window's panels and where a key sends it. ImGui moves
// the focus only within one panel (one ImGui window), so Tab and Shift+Tab are the window's own:
// they walk the folder field, the "recursive" box, the query field, the results table and the
// detail pane, in that order and round again.
//
// Keys of the whole window:
//   Tab, Shift+Tab     the next or previous place (in the query field Tab completes while a
//                      word is half typed there, or while the completion list is open)
//   Ctrl+L, Ctrl+F     to the query field, its text selected
//   F5, Ctrl+R         run the query again
#pragma once

#include "app/state.hpp"

#include <imgui.h>

#include <optional>

namespace app {

enum class FocusStop { Folder, Recursive, Query, Table, Pane };

// Kept in the window's memory from frame to frame.
struct WindowFocus {
    // Where the focus goes: taken by that place's widget when it is drawn in this frame.
    std::optional<FocusStop> want;
    // A text field that takes the focus selects all its text, until it has it.
    bool select_text = false;
    // Tab pressed in this frame belongs to the query field's completion.
    bool tab_to_query = false;
    // The keys moved the focus last, not the mouse: an area with the focus shows the ring.
    bool by_keys = false;
    // The places as the last frame drew them, to tell which one has the focus.
    ImGuiID folder_field = 0;
    ImGuiID query_field = 0;
    ImGuiID recursive_box = 0;
    ImGuiID table_window = 0;
    ImGuiID pane_window = 0;
};

WindowFocus& window_focus();

// The place that holds the keyboard focus now, if any.
std::optional<FocusStop> focused_stop(const WindowFocus& focus);

// The place after (`direction` +1) or before (-1) `from` that can take the focus in `state`;
// from nowhere, the first or the last.
FocusStop next_stop(const AppState& state, std::optional<FocusStop> from, int direction);

// Tab, Ctrl+L, Ctrl+F, F5 and Ctrl+R, before the panels are drawn.
void window_keys(AppState& state, const gui::GuiHandle& gui);

// Whether `stop` is wanted in this frame; the widget that answers calls take_focus_request.
bool focus_wanted(FocusStop stop);
void take_focus_request();

} // namespace app
