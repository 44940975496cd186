// The window's side of a run that watches its folder (query/live.hpp): the watch's changes
// taken into the table's order and the selection, the status line with the watch's part, and
// the mark on rows that changed a moment ago.
#pragma once

#include "app/state.hpp"

#include "query/run.hpp"
#include "query/scan.hpp"

#include <string>

namespace app {

// How the window starts its runs: watching the folder once the run has ended.
query::ScanOptions window_scan_options();

// Takes what the watch sent into the run: the table sorts again, and a selected container that
// changed is read again (its pane keeps what it showed until then); one that left the results
// keeps its pane, greyed, with a line saying why. Called once per frame after the run's rows.
void take_live_changes(AppState& state);

// After the run's status line: the watch's part on the same line, dimmed ("live, updated
// 14:03:41", "not live: …"); nothing while the run still goes or when it does not watch.
void live_status(const query::Run& run);

// Inside the results table's row: gives a row changed within query::LIVE_MARK a faint
// background.
void mark_if_changed(const query::Run& run, const query::Row& row);

} // namespace app
