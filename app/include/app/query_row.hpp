// The query row (top panel 2) and its help for writing queries: the parse error's place in the
// field, completion of keywords and key paths, and the queries run earlier in this window. The
// logic is plain functions on the state, testable without a window; `query_row` draws the row
// and calls them.
//
// Keys of the query field, beyond ImGui's own editing:
//   Tab               while a word is half typed: open the completion list (insert the chosen
//                     item while it is open); otherwise the focus moves on (window_focus.hpp)
//   Ctrl+Space        open the completion list
//   Up, Down          choose in the open list; otherwise recall earlier queries, and Down from
//                     the text being written goes into the results
//   Ctrl+Down         into the results, their first row selected unless one is
//   Enter             insert the chosen item while the list is open; otherwise run the query
//   Escape            close the list; otherwise leave the field, keeping what was typed
#pragma once

#include "app/state.hpp"

#include "boxql/complete.hpp"
#include "gui/context.hpp"
#include "gui/widgets.hpp"
#include "query/keys.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

inline constexpr std::size_t QUERY_HISTORY_SIZE = 100;
inline constexpr std::size_t KEPT_FOLDER_KEYS = 4;

// Puts `query` first in the history, dropping an earlier copy and the oldest beyond the size.
void remember_query(std::vector<std::string>& history, std::string query);

// After a run has ended: keeps its key paths as those of its folder, replacing older ones.
void take_run_keys(AppState& state);
// The key paths of the last finished run of `folder`, or nullptr.
const query::KeyCatalog* keys_of(const AppState& state, std::string_view folder);

// The bytes of the query text to mark for its parse error: the token at the error's offset, else
// the character there, else (at the end) nothing, which marks the place after the last character.
struct ErrorMark {
    std::size_t start = 0;
    std::size_t length = 0;
};
// Present while the message under the row is the parse error of the text in the field.
std::optional<ErrorMark> error_mark(const AppState& state);

struct CompletionItem {
    std::string insert;      // put into the query
    std::string label;       // shown in the list: "content.pages — integer ×4,210, string ×3"
    bool space_after = true; // false for a table, which a `.` will follow
};

struct Completion {
    boxql::CompletionPlace place;
    std::vector<CompletionItem> items; // keywords and operators first, then key paths
};

// What can be inserted at `caret`: the grammar's words there and the key paths of `keys` (may be
// null) that fit what is typed. Nothing when there is nothing to offer.
std::optional<Completion> complete_query(std::string_view text, std::size_t caret,
                                         const query::KeyCatalog* keys);

// "4,210" in English: the count with its digits grouped by the catalogue's separator.
std::string grouped_count(std::uint64_t n);

// What the query field remembers between frames about the list and the history recall.
struct QueryAssist {
    bool open = false;      // the completion list is shown
    std::size_t chosen = 0; // the highlighted item
    std::optional<Completion> list;
    std::size_t recalled = 0; // 0: the text being written; n: the n-th query of the history
    std::string draft;        // the text being written, kept while earlier ones are recalled
    std::string seen;         // the text after the last frame, to notice the user's edits
    std::optional<std::size_t> put_caret; // where the next frame puts the text cursor
    std::size_t caret = 0;                // the text cursor in the last frame
    bool to_results = false;              // Down asked to go into the results
};

// The query field's assist in the window's memory.
QueryAssist& query_assist();

// Whether Tab in the query field completes (the list is open, or a word is half typed before
// the text cursor) rather than moving the focus on.
bool tab_completes(const AppState& state);

// Keys taken before the field is drawn, which ImGui would otherwise act on.
struct TakenKeys {
    bool open = false;   // Ctrl+Space
    bool accept = false; // Enter while the list is open
    bool close = false;  // Escape while the list is open
    bool tab = false;    // Tab, taken from ImGui by the window (window_focus.hpp)
};

// One frame of the query field's assist: reacts to `key` and `taken` on the field's `text` and
// `caret` and keeps the list up to date with them; the edit to make, if any.
std::optional<gui::FieldEdit> assist_query(QueryAssist& assist, gui::FieldKey key, TakenKeys taken,
                                           std::string_view text, std::size_t caret,
                                           const std::vector<std::string>& history,
                                           const query::KeyCatalog* keys);

// The query row (top panel 2): Run, the query field with its error mark and completion list, and
// the message under it.
void query_row(AppState& state, const gui::GuiHandle& gui);

} // namespace app
