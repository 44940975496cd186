// What the GUI thread keeps of a run and the messages the worker sends it: the types that a
// holder of a run needs, without the scan's worker machinery. `start_scan` (query/scan.hpp)
// makes a `Run`, and `drain_run` there takes the worker's messages into it; code that only
// shows or keeps a run includes this header alone, so it is not rebuilt when the scan changes.
#pragma once

#include "query/channel.hpp"
#include "query/keys.hpp"
#include "query/live.hpp"
#include "query/summary.hpp"
#include "query/value.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace query {

struct Rows {
    std::vector<Row> rows;   // 1 to BATCH_ROWS, in the order found
    std::uint64_t bytes = 0; // row_bytes of them all
};
struct Done {
    Summary summary; // always the last message
    KeyCatalog keys; // the key paths of every Tabulet the run read
};
using WorkerMessage = std::variant<Rows, Done>;

// What the rows a run has sent hold, counted by the worker and given back by the caller.
struct ResultsMemory;

// What the GUI thread keeps of a run.
struct Run {
    // The worker, which owns the run's readers. Dropping the run (or assigning another to it)
    // asks the worker to stop and waits for it: its readers start no further container, and the
    // wait lasts at most as long as the reads they are inside.
    std::jthread worker;
    std::optional<Receiver<WorkerMessage>> receiver; // absent once the run has ended
    std::string source;                              // the folder scanned; rows are relative to it
    std::vector<Row> rows;                           // in arrival order
    std::vector<std::string> shown_columns;
    std::optional<std::vector<std::string>> query_columns; // absent for `select *`
    std::optional<Summary> summary;                        // present once the run has ended
    std::optional<KeyCatalog> keys;        // with the summary, unless the worker ended without one
    std::uint64_t held_bytes = 0;          // row_bytes of the rows received and not given back
    std::uint64_t released = 0;            // rows given back with release_rows, no longer in `rows`
    std::shared_ptr<ResultsMemory> memory; // shared with the worker
    // A run that watches its folder (ScanOptions::watch): what the worker sends once the run
    // has ended (drain_live), and what of it is kept for the table and the status line.
    std::optional<Receiver<LiveMessage>> live;
    LiveView live_view;
};

// Takes runs that their owner is done with, asks each to stop at once and waits for them on a
// thread of its own, so that dropping a run never waits on the caller's thread for a reader
// inside a slow read (a network share, a disk spinning up). Dropping the retirer waits for every
// run it took; until then it holds them, with their rows and their wake-up callbacks.
class RunRetirer {
  public:
    RunRetirer();
    ~RunRetirer();
    RunRetirer(const RunRetirer&) = delete;
    RunRetirer& operator=(const RunRetirer&) = delete;

    void retire(Run run);

  private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
    std::thread joiner_; // started with the first run retired
};

} // namespace query
