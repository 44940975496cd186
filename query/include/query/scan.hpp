// Running a query over a folder: `start_scan` lists the folder and starts a worker thread that
// walks it and streams the matching rows in batches to the GUI thread, which collects them in a
// `Run` with `drain_run`. A small pool of reader threads opens, reads and evaluates the
// containers ahead of the worker, which takes their results strictly in walk order: what a run
// sends does not depend on the number of readers, only how soon it is sent. The `Run` owns its
// worker, and the worker its readers: dropping the run stops them and waits for them, and a
// `RunRetirer` does that waiting off the caller's thread.
#pragma once

#include "query/channel.hpp"
#include "query/evaluate.hpp"
#include "query/keys.hpp"
#include "query/run.hpp"
#include "query/summary.hpp"
#include "query/walk.hpp"

#include "boxql/query.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

namespace query {

namespace detail {
class LiveRecorder; // query/src/live_record.hpp
}

inline constexpr std::size_t ROW_CAP = 5000;
inline constexpr std::size_t BATCH_ROWS = 64;
inline constexpr std::chrono::milliseconds BATCH_INTERVAL{100};
inline constexpr std::uint64_t SCAN_TABULET_LIMIT = 1048576;
inline constexpr std::string_view SCAN_THREAD_NAME = "quirebox-query scan";
// Readers are named this followed by their number ("qq-read-1" for the system).
inline constexpr std::string_view READ_THREAD_NAME = "quirebox-query read-";
// The most bytes (by row_bytes) that the rows of one run may hold: past it a run that keeps its
// rows ends as truncated.
inline constexpr std::uint64_t RESULTS_BUDGET = std::uint64_t{256} << 20;

// How a run is bounded beyond the query's own `limit`, and how it is carried out (the number of
// readers changes nothing that a run sends but its timing).
struct ScanOptions {
    // The window keeps at most this many rows, since it redraws all of them; a front end that
    // streams its rows away (boxql) leaves it absent and gets every match.
    std::optional<std::size_t> row_cap = ROW_CAP;
    // Threads that read containers ahead of the worker: 0 takes default_readers(); 1 reads on
    // the worker itself, one container after another.
    unsigned readers = 0;
    // The caller gives rows back with release_rows once it has used them (boxql prints and
    // drops them). The budget then holds the worker back until rows are given back, instead
    // of ending the run.
    bool releases_rows = false;
    std::uint64_t results_budget = RESULTS_BUDGET;
    // The key paths of the Tabulets read, for Done::keys (the window offers them while a query
    // is typed); a front end that never shows them (boxql printing rows) saves collecting them.
    bool collect_keys = true;
    // How the walk goes beyond the query's folder and recursive flag (boxql's walk options).
    WalkRules walk;
    // Keep watching the folder once the run has ended and send what changes (query/live.hpp)
    // over Run::live. `most_watches` stands in for the system's limit of inotify watches and
    // `file_system_type` for what statfs says of every folder (for tests).
    bool watch = false;
    std::optional<std::size_t> most_watches;
    std::optional<long> file_system_type;
};

// The number of readers that the default starts with: twice the processors, up to a measured
// maximum, since a reader of a cold container waits on storage for most of its time; one on a
// single processor. Those beyond the processors read only while reads wait on storage, and
// while they go on waiting the default grows further (up to 128, as the descriptor limit and
// memory allow).
unsigned default_readers();

struct ScanStartError {
    std::string folder;
    std::error_code error;
    // "cannot scan {folder}: {system description}"
    std::string text() const;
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
    KeyCollector keys; // fed with every Tabulet read, if wanted
    bool collect_keys = true;
    std::vector<std::string> condition_keys; // condition_root_keys of the condition, if any
    // Looked at before each file, from any of the run's threads; a stop ends the walk early (the
    // run was dropped).
    std::stop_token stop;
    // For a run that watches: every outcome taken, in walk order (the worker's alone).
    detail::LiveRecorder* recorder = nullptr;
};

// A matching row and what it holds (row_bytes).
struct Found {
    Row row;
    std::size_t bytes = 0;
};

// The rows of a run in walk order, read by `readers` threads ahead of the caller (1: by the
// caller alone, as next_row does; 0: default_readers()). Whatever the count, the rows, the skips
// and the tally come out as next_row gives them, and nothing is recorded for containers read past
// where the caller stops. At most READ_AHEAD_PER_READER containers per reader (READ_AHEAD_MAX in
// all) are in flight, results holding about READ_AHEAD_BYTES wait to be taken, and the
// containers being read take at most READING_BYTES, measured as their Tabulets are parsed and
// converted, beside the one container the caller waits for. Once `state.stop` is set the readers
// start no further container and next() gives nothing; dropping the source joins its readers.
class RowSource {
  public:
    static constexpr std::size_t READ_AHEAD_PER_READER = 32;
    static constexpr std::size_t READ_AHEAD_MAX = 1024;
    static constexpr std::size_t READ_AHEAD_BYTES = std::size_t{16} << 20;
    // Readers ahead of the worker go on with their containers only while the containers being
    // read take less than this (a Tabulet at the size limit can take tens of MiB as a document);
    // the reader of the container the worker needs next always may.
    static constexpr std::size_t READING_BYTES = std::size_t{256} << 20;

    // `state` is borrowed until the source is gone. When no reader thread starts, the caller
    // reads each run of containers itself as it needs it.
    RowSource(ScanState& state, unsigned readers);
    ~RowSource();
    RowSource(const RowSource&) = delete;
    RowSource& operator=(const RowSource&) = delete;

    // The next matching row, or nothing at the end, at the limit, or once stopped.
    std::optional<Found> next();
    // How many candidates were read so far, on all threads.
    std::uint64_t read_count() const;

  private:
    struct Pool;
    ScanState& state_;
    std::unique_ptr<Pool> pool_; // absent with one reader
    struct Reading;
    std::unique_ptr<Reading> outcome_; // with one reader: each container's outcome, in turn
    std::uint64_t sequential_reads_ = 0;
};

// Lists the source folder (and `rules.more_sources`); the error is "cannot scan …".
[[nodiscard]] std::expected<ScanState, ScanStartError> make_scan_state(boxql::Query query,
                                                                       WalkRules rules = {});

// The next matching row, or nothing at the end of the walk, at the limit, or once stopped.
std::optional<Row> next_row(ScanState& state);

// Called by the worker after each message it sends, so whoever drains the run knows to look
// (the window asks for a repaint). It runs on the worker thread, outside any lock, and must not
// block; it is kept until the worker ends, which is before the `Run` is gone (or, for a retired
// run, before its RunRetirer is).
using Wake = std::function<void()>;

// Lists the folder and starts the worker "quirebox-query scan", which calls `wake` (if set)
// after each message it sends. The run owns the thread.
[[nodiscard]] std::expected<Run, ScanStartError> start_scan(boxql::Query query, Wake wake = {},
                                                            ScanOptions options = {});

// What `scan_keys` found: the key paths of every Tabulet read, and what the walk skipped.
struct KeyScan {
    KeyCatalog keys;
    std::vector<SkipNotice> skips;
};

// Reads every container under `folder` as a run does, with `readers` threads as RowSource
// takes them, for its key paths alone: no row is made.
[[nodiscard]] std::expected<KeyScan, ScanStartError>
scan_keys(std::string folder, bool recursive, unsigned readers = 0, WalkRules rules = {});

// Takes every waiting message into the run without blocking. True when rows were appended or
// the run ended.
bool drain_run(Run& run);

// For a caller that is done with every row received so far (see ScanOptions::releases_rows):
// drops them from `rows`, keeping their count for the status line, and gives their memory back
// to the run's budget.
void release_rows(Run& run);

} // namespace query
