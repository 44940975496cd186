// Results that stay true: a run started with ScanOptions::watch keeps its worker after the
// summary, watching the scanned folder (and, for a recursive run, its subfolders) with one
// inotify descriptor. A candidate that is created, rewritten, renamed or removed is read again
// alone, and the worker sends what changed in the rows and the notices, so that the run shows
// what a new run over the changed folder would show, in the same order. Bursts are gathered
// into batches; a change the run cannot follow in place (a row removed before rows that a limit
// cut off) makes the worker walk the whole folder again, once, and send only the difference.
// The worker waits on the descriptor and a stop event, so nothing runs while nothing changes.
#pragma once

#include "query/keys.hpp"
#include "query/summary.hpp"
#include "query/value.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace query {

struct Run; // query/run.hpp

// A burst of changes is taken in once it has been quiet this long; a file closed after writing
// (or moved in) is due at once, but waits with the rest while the burst goes on, at most
// LIVE_BATCH_MOST after its start.
inline constexpr std::chrono::milliseconds LIVE_QUIET{200};
inline constexpr std::chrono::milliseconds LIVE_BATCH_MOST{1000};
// How long a changed row stays marked in the table.
inline constexpr std::chrono::milliseconds LIVE_MARK{3000};
// A batch reading more candidates than this sends its progress as it goes.
inline constexpr std::size_t LIVE_PROGRESS_FROM = 64;

// One row of the run inserted, replaced or removed. Rows are kept in walk order, so a change
// names the row by its file; the receiver finds its place with walk_order_less.
struct RowChange {
    std::filesystem::path file; // relative to the scanned folder, as Row::file
    std::optional<Row> row;     // the new row; absent: the row is gone
    bool gone = false;          // without a row: the file itself is gone, not just unmatched
    bool replaces = false;      // with a row: it takes the place of the file's earlier row
};

// Why the folder is not (wholly) watched.
struct WatchState {
    enum class Kind {
        Live,        // watched: changes come in
        NetworkFs,   // on a network or FUSE file system: inotify sees only local changes
        Removed,     // the folder was removed, moved away or unmounted
        CannotWatch, // no inotify descriptor (or watch) could be had; `why` says why
    };
    Kind kind = Kind::Live;
    std::string why;                   // the file system's name, or the system's error
    std::size_t unwatched_limit = 0;   // folders left unwatched at the system's watch limit
    std::size_t unwatched_network = 0; // subfolders on network file systems, not watched
    friend bool operator==(const WatchState&, const WatchState&) = default;
};

// What the watching worker sends after a run's summary.
struct LiveChanges {
    std::vector<RowChange> changes; // in walk order
    Summary summary;                // the notices and flags a new run would give now
    std::uint64_t row_count = 0;    // how many rows the run holds after the changes
    // The key paths a new run would collect, for a run that collects them.
    std::optional<KeyCatalog> keys;
};
struct LiveProgress {
    std::size_t done = 0;
    std::size_t total = 0; // 0 while the total is not known (a whole walk again)
};
using LiveMessage = std::variant<WatchState, LiveProgress, LiveChanges>;

// What the GUI keeps of a live run, next to its rows.
struct LiveView {
    WatchState state;
    bool watching = false;               // a WatchState arrived
    std::optional<LiveProgress> working; // a batch is being read
    std::string updated;                 // "14:03:41", local time of the last change taken
    // Rows changed since the run, with when, the newest last; kept for LIVE_MARK.
    std::vector<std::pair<std::filesystem::path, std::chrono::steady_clock::time_point>> marked;
};

// The order of the walk: component by component, each in byte order, so that a folder's
// contents come in the folder's place ("a/z.qbox" before "a.qbox").
bool walk_order_less(std::string_view a, std::string_view b);

// The name of a file system whose changes inotify may not see ("nfs", "smb", "cifs", "fuse"
// and the like), from statfs's f_type; nothing for local file systems.
std::optional<std::string_view> network_file_system(long type);

// Takes the live messages waiting for a run into it: applies row changes in walk order and
// replaces the summary. Gives back the changes applied, for a caller that follows a selection.
std::vector<RowChange> drain_live(Run& run);

// Whether the row was changed by the watch within LIVE_MARK before `now`.
bool row_marked(const Run& run, const Row& row, std::chrono::steady_clock::time_point now);

// The watch's part of the status line ("live", "live, updated 14:03:41", "not live: …"), or
// empty for a run that does not watch or has not finished.
std::string live_status_text(const Run& run);

} // namespace query
