// The window's own focus walk across its panels and its keys that act from anywhere.
#include "app/window_focus.hpp"

#include "app/query_row.hpp"
#include "gui/host.hpp"
#include "gui/memory.hpp"
#include "gui/widgets.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>

namespace app {

namespace {

// Finds which of the window's places has the focus and moves it by Tab and shortcuts. One
// WindowFocus record in the gui's memory links the steps: window_keys leaves a request in want,
// focus_wanted lets a place ask whether it is meant, and take_focus_request withdraws it. This
// array is the Tab order, and next_stop passes over places that cannot take the focus at the
// moment.
constexpr std::array<FocusStop, 5> ORDER = {FocusStop::Folder, FocusStop::Recursive,
                                            FocusStop::Query, FocusStop::Table, FocusStop::Pane};

// Whether the place has something to take the focus in this state.
bool can_focus(const AppState& state, FocusStop stop) {
    switch (stop) {
    case FocusStop::Folder:
    case FocusStop::Recursive:
        return true;
    case FocusStop::Query:
        return state.folder.has_value();
    case FocusStop::Table:
        return state.run && !state.run->rows.empty() && !state.run->shown_columns.empty();
    case FocusStop::Pane:
        // The detail must have arrived and must not be a failed read; otherwise Tab skips the
        // pane.
        return state.selection && state.selection->detail && state.selection->detail->has_value();
    }
    return false;
}

bool ctrl_shortcut(gui::ShortcutKey key) {
    const ImGuiIO& io = ImGui::GetIO();
    // Alt held as well rules the press out, so Ctrl+Alt+L does nothing here.
    return io.KeyCtrl && !io.KeyAlt && gui::Host::current().shortcut_pressed(key);
}

} // namespace

WindowFocus& window_focus() {
    return gui::memory().get_or_insert<WindowFocus>(gui::memory_id("quirebox-query::focus"));
}

std::optional<FocusStop> focused_stop(const WindowFocus& focus) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // ImGui uses 0 for no active item; without the first test, a stored id of 0 would pass for a
    // focused field.
    if (g.ActiveId != 0 && g.ActiveId == focus.folder_field) {
        return FocusStop::Folder;
    }
    if (g.ActiveId != 0 && g.ActiveId == focus.query_field) {
        return FocusStop::Query;
    }
    if (g.NavWindow == nullptr) {
        return std::nullopt;
    }
    if (focus.recursive_box != 0 && g.NavId == focus.recursive_box) {
        return FocusStop::Recursive;
    }
    // Child windows have ids of their own, so the walk goes up the parents until it meets the
    // table or the pane.
    for (const ImGuiWindow* window = g.NavWindow; window != nullptr;
         window = window->ParentWindow) {
        if (window->ID == focus.table_window) {
            return FocusStop::Table;
        }
        if (window->ID == focus.pane_window) {
            return FocusStop::Pane;
        }
    }
    return std::nullopt;
}

FocusStop next_stop(const AppState& state, std::optional<FocusStop> from, int direction) {
    const int n = static_cast<int>(ORDER.size());
    // With no known start, forward begins at -1 so that the first step lands on 0, and backward
    // begins at 5 so that it lands on 4.
    int at = direction > 0 ? -1 : n;
    if (from) {
        for (int i = 0; i < n; ++i) {
            if (ORDER[static_cast<std::size_t>(i)] == *from) {
                at = i;
            }
        }
    }
    // The last of the n steps comes back to the starting place, so the focus stays there if
    // nothing else can take it.
    for (int step = 0; step < n; ++step) {
        // The remainder of a negative number is negative in C++: going back from 0 gives -1, then
        // 4 after adding 5.
        at = ((at + direction) % n + n) % n;
        if (can_focus(state, ORDER[static_cast<std::size_t>(at)])) {
            return ORDER[static_cast<std::size_t>(at)];
        }
    }
    return FocusStop::Folder;
}

void window_keys(AppState& state, const gui::GuiHandle& gui) {
    WindowFocus& focus = window_focus();
    // A request that no place took lasts only until the next call.
    focus.want.reset();
    focus.tab_to_query = false;
    const ImGuiIO& io = ImGui::GetIO();
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) ||
        ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
        focus.select_text = false; // a click places the text cursor
        focus.by_keys = false;
    }
    if (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f) {
        focus.by_keys = false;
    }
    // Read after the mouse, so a Tab in the same frame as a mouse movement still sets by_keys.
    if (const int direction = gui::take_tab(); direction != 0) {
        const std::optional<FocusStop> at = focused_stop(focus);
        // Only a forward Tab can complete; Shift+Tab leaves the query field even when a completion
        // is on offer.
        if (at == FocusStop::Query && direction > 0 && tab_completes(state)) {
            focus.tab_to_query = true;
        } else {
            focus.want = next_stop(state, at, direction);
            focus.select_text = true;
            focus.by_keys = true;
        }
    }
    // Checked after Tab, so the shortcut's target wins if both arrive in one frame.
    if (ctrl_shortcut(gui::ShortcutKey::L) || ctrl_shortcut(gui::ShortcutKey::F)) {
        // Without a folder the query field is disabled: the folder field is the way in then.
        focus.want = state.folder ? FocusStop::Query : FocusStop::Folder;
        focus.select_text = true;
        focus.by_keys = true;
    }
    const bool f5 =
        gui::Host::current().shortcut_pressed(gui::ShortcutKey::F5) && !io.KeyCtrl && !io.KeyAlt;
    if ((f5 || ctrl_shortcut(gui::ShortcutKey::R)) && state.folder) {
        run_query(state, gui);
    }
}

bool focus_wanted(FocusStop stop) {
    // An empty request equals no stop, so the answer is then false for every place.
    return window_focus().want == stop;
}

void take_focus_request() {
    window_focus().want.reset();
}

} // namespace app
