// Running a query over a folder: `start_scan` lists the folder and starts one worker thread that
// walks it, reads each container's Tabulet, evaluates the condition and streams the matching
// rows in batches to the GUI thread, which collects them in a `Run` with `drain_run`.
#pragma once

#include "query/channel.hpp"
#include "query/evaluate.hpp"
#include "query/keys.hpp"
#include "query/summary.hpp"
#include "query/walk.hpp"

#include "boxql/query.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace query {

inline constexpr std::size_t ROW_CAP = 5000;
inline constexpr std::size_t BATCH_ROWS = 64;
inline constexpr std::chrono::milliseconds BATCH_INTERVAL{100};
inline constexpr std::uint64_t SCAN_TABULET_LIMIT = 1048576;
inline constexpr std::string_view SCAN_THREAD_NAME = "quirebox-query scan";

struct Rows {
    std::vector<Row> rows; // 1 to BATCH_ROWS, in the order found
};
struct Done {
    Summary summary; // always the last message
    KeyCatalog keys; // the key paths of every Tabulet the run read
};
using WorkerMessage = std::variant<Rows, Done>;

struct ScanStartError {
    std::string folder;
    std::error_code error;
    // "cannot scan {folder}: {system description}"
    std::string text() const;
};

// What the GUI thread keeps of a run.
struct Run {
    std::optional<Receiver<WorkerMessage>> receiver; // absent once the run has ended
    std::string source;                              // the folder scanned; rows are relative to it
    std::vector<Row> rows;                           // in arrival order
    std::vector<std::string> shown_columns;
    std::optional<std::vector<std::string>> query_columns; // absent for `select *`
    std::optional<Summary> summary;                        // present once the run has ended
    std::optional<KeyCatalog> keys; // with the summary, unless the worker ended without one
};

// The query's column names (alias, else `path_text`), absent for `select *`.
std::optional<std::vector<std::string>> column_names(const boxql::Query& query);

// Every cell name in order of first appearance across the rows.
std::vector<std::string> derive_columns(const std::vector<Row>& rows);

// Owned by the worker thread.
struct ScanState {
    boxql::Query query; // limit, source, recursive flag, select list and condition
    FolderWalk walk;
    std::vector<SkipNotice> skips;
    MismatchTally tally;
    std::uint64_t tabulet_limit = SCAN_TABULET_LIMIT;
    std::uint64_t rows_emitted = 0;
    KeyCollector keys;                       // fed with every Tabulet read
    std::vector<std::string> condition_keys; // condition_root_keys of the condition, if any
    // Asked before each file; true ends the walk early (the GUI dropped the run).
    std::function<bool()> abandoned;
};

// Lists the source folder; the error is "cannot scan …".
std::expected<ScanState, ScanStartError> make_scan_state(boxql::Query query);

// The next matching row, or nothing at the end of the walk, at the limit, or when abandoned.
std::optional<Row> next_row(ScanState& state);

// Called by the worker after each message it sends, so whoever drains the run knows to look
// (the window asks for a repaint). It runs on the worker thread and must not block; it is kept
// until the worker ends, which may be after the `Run` is gone.
using Wake = std::function<void()>;

// How a run is bounded beyond the query's own `limit`.
struct ScanOptions {
    // The window keeps at most this many rows, since it redraws all of them; a front end that
    // streams its rows away (boxql) leaves it absent and gets every match.
    std::optional<std::size_t> row_cap = ROW_CAP;
};

// Lists the folder and starts the worker "quirebox-query scan", which calls `wake` (if set)
// after each message it sends. The thread is detached.
std::expected<Run, ScanStartError> start_scan(boxql::Query query, Wake wake = {},
                                              ScanOptions options = {});

// What `scan_keys` found: the key paths of every Tabulet read, and what the walk skipped.
struct KeyScan {
    KeyCatalog keys;
    std::vector<SkipNotice> skips;
};

// Reads every container under `folder` as a run does, on the calling thread, for its key paths
// alone: no condition is evaluated and no row is made.
std::expected<KeyScan, ScanStartError> scan_keys(std::string folder, bool recursive);

// Takes every waiting message into the run without blocking. True when rows were appended or
// the run ended.
bool drain_run(Run& run);

} // namespace query
