// The scan worker, the GUI side of a run, and the retirer that waits for dropped runs.
#include "query/scan.hpp"

#include "live_watch.hpp"

#include "qbox/container.hpp"
#include "threadname/threadname.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>
#include <unordered_set>

namespace query {

static_assert(SCAN_TABULET_LIMIT == qbox::TABULET_LIMIT);
static_assert(ROW_CAP > 0 && BATCH_ROWS > 0);

std::string ScanStartError::text() const {
    return "cannot scan " + display_text(folder) + ": " + error.message();
}

std::optional<std::vector<std::string>> column_names(const boxql::Query& query) {
    if (!query.columns) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    names.reserve(query.columns->size());
    for (const boxql::Column& column : *query.columns) {
        names.push_back(column.alias ? *column.alias : boxql::path_text(column.path));
    }
    return names;
}

std::vector<std::string> derive_columns(const std::vector<Row>& rows) {
    std::vector<std::string> names;
    std::unordered_set<std::string_view> seen;
    for (const Row& row : rows) {
        for (const Cell& cell : row.cells) {
            if (seen.insert(cell.name).second) {
                names.push_back(cell.name);
            }
        }
    }
    return names;
}

std::expected<ScanState, ScanStartError> make_scan_state(boxql::Query query, WalkRules rules) {
    auto walk = start_walk(query.source, query.recursive, std::move(rules));
    if (!walk) {
        return std::unexpected(ScanStartError{walk.error().source, walk.error().error});
    }
    ScanState state;
    state.walk = std::move(*walk);
    state.query = std::move(query);
    if (state.query.condition) {
        state.condition_keys = condition_root_keys(*state.query.condition);
    }
    return state;
}

// The bytes that the rows a run has sent hold, less what the caller gave back.
struct ResultsMemory {
    std::mutex mutex;
    std::condition_variable_any released; // `held` went down
    std::uint64_t held = 0;

    std::uint64_t add(std::uint64_t bytes) {
        std::lock_guard lock(mutex);
        held += bytes;
        return held;
    }
    void give_back(std::uint64_t bytes) {
        std::lock_guard lock(mutex);
        held -= std::min(held, bytes);
        released.notify_all();
    }
    // Until the rows held fit `budget` again, or the run is stopped (then nobody gives any back).
    void wait_for_room(std::uint64_t budget, const std::stop_token& stop) {
        std::unique_lock lock(mutex);
        released.wait(lock, stop, [&] { return held <= budget; });
    }
};

namespace {

void wake_up(const Wake& wake) {
    if (wake) {
        wake();
    }
}

struct Worker {
    ScanState state;
    ScanOptions options;
    Sender<WorkerMessage> sender;
    Wake wake;
    std::shared_ptr<ResultsMemory> memory;
    std::optional<Sender<LiveMessage>> live; // for a run that watches its folder

    void run(std::stop_token stop) {
        threadname::name_current_thread(SCAN_THREAD_NAME);
        // Checked before every file, so that a dropped run stops within one container's read
        // instead of walking the rest of the folder for nobody.
        state.stop = stop;
        state.collect_keys = options.collect_keys;
        // The watch starts before the walk, so that what changes while the run reads is seen.
        std::optional<detail::LiveWatch> watch;
        if (live) {
            watch.emplace(state, options, std::move(*live), wake);
            state.recorder = &watch->recorder();
        }
        std::optional<Summary> summary = scan(stop);
        if (watch && summary) {
            state.recorder = nullptr;
            watch->serve(state, *summary, stop);
            // Its channel is closed now: a receiver waiting for a word learns that it ended.
            watch.reset();
            wake_up(wake);
        }
    }

    // The run itself; the summary sent, or nothing when the run was dropped.
    std::optional<Summary> scan(const std::stop_token& stop) {
        RowSource source(state, options.readers);

        using Clock = std::chrono::steady_clock;
        std::vector<Row> batch;
        std::uint64_t batch_bytes = 0;
        batch.reserve(BATCH_ROWS);
        Clock::time_point batch_start = Clock::now();
        std::size_t sent = 0;
        bool truncated = false;
        std::uint64_t held_more_than = 0;
        const auto send_batch = [&] {
            std::size_t size = batch.size();
            if (!sender.send(Rows{std::move(batch), batch_bytes})) {
                return false;
            }
            sent += size;
            batch = {};
            batch.reserve(BATCH_ROWS);
            batch_bytes = 0;
            batch_start = Clock::now();
            wake_up(wake);
            return true;
        };
        while (std::optional<Found> found = source.next()) {
            const std::uint64_t held = memory->add(found->bytes);
            batch.push_back(std::move(found->row));
            batch_bytes += found->bytes;
            // The clock is read only when a row was found: a batch is never sent on a timer
            // alone.
            if (batch.size() == BATCH_ROWS || Clock::now() - batch_start >= BATCH_INTERVAL) {
                if (!send_batch()) {
                    return std::nullopt;
                }
            }
            if (options.row_cap && sent + batch.size() >= *options.row_cap) {
                truncated = true;
                break;
            }
            if (held > options.results_budget) {
                if (!options.releases_rows) {
                    truncated = true;
                    held_more_than = options.results_budget;
                    break;
                }
                // The caller can only give back what it has.
                if (!batch.empty() && !send_batch()) {
                    return std::nullopt;
                }
                memory->wait_for_room(options.results_budget, stop);
            }
        }
        if (!batch.empty() && !send_batch()) {
            return std::nullopt;
        }
        if (stop.stop_requested() || !sender.receiver_alive()) {
            return std::nullopt;
        }
        Summary summary = build_summary(state.skips, state.tally, truncated);
        summary.held_more_than = held_more_than;
        if (!sender.send(Done{summary, state.keys.catalog()})) {
            return std::nullopt;
        }
        wake_up(wake);
        return summary;
    }
};

} // namespace

std::expected<Run, ScanStartError> start_scan(boxql::Query query, Wake wake, ScanOptions options) {
    std::string source = query.source;
    std::optional<std::vector<std::string>> names = column_names(query);
    auto state = make_scan_state(std::move(query), options.walk);
    if (!state) {
        return std::unexpected(state.error());
    }
    auto [sender, receiver] = make_channel<WorkerMessage>();
    auto memory = std::make_shared<ResultsMemory>();
    Run run;
    std::optional<Sender<LiveMessage>> live;
    if (options.watch) {
        auto [live_sender, live_receiver] = make_channel<LiveMessage>();
        live.emplace(std::move(live_sender));
        run.live.emplace(std::move(live_receiver));
    }
    try {
        run.worker = std::jthread(
            [worker = Worker{std::move(*state), options, std::move(sender), std::move(wake), memory,
                             std::move(live)}](std::stop_token stop) mutable { worker.run(stop); });
    } catch (const std::system_error& error) {
        return std::unexpected(ScanStartError{source, error.code()});
    }
    run.receiver.emplace(std::move(receiver));
    run.source = std::move(source);
    run.shown_columns = names.value_or(std::vector<std::string>{});
    run.query_columns = std::move(names);
    run.memory = std::move(memory);
    return run;
}

bool drain_run(Run& run) {
    if (!run.receiver) {
        return false;
    }
    bool changed = false;
    std::size_t first_new = run.rows.size();
    while (run.receiver) {
        auto message = run.receiver->try_receive();
        if (std::holds_alternative<Empty>(message)) {
            break;
        }
        changed = true;
        if (auto* received = std::get_if<WorkerMessage>(&message)) {
            if (auto* rows = std::get_if<Rows>(received)) {
                run.held_bytes += rows->bytes;
                for (Row& row : rows->rows) {
                    run.rows.push_back(std::move(row));
                }
                continue;
            }
            Done& done = std::get<Done>(*received);
            run.summary = std::move(done.summary);
            run.keys = std::move(done.keys);
        } else {
            run.summary = Summary{};
        }
        run.receiver.reset();
    }
    if (changed && !run.query_columns) {
        // The same as derive_columns over all rows, because the shown columns were derived from
        // the rows before these: only the new rows can add names. A long run would otherwise
        // cost time quadratic in its rows.
        std::unordered_set<std::string_view> seen(run.shown_columns.begin(),
                                                  run.shown_columns.end());
        std::vector<std::string> added;
        for (std::size_t i = first_new; i < run.rows.size(); ++i) {
            for (const Cell& cell : run.rows[i].cells) {
                if (seen.insert(cell.name).second) {
                    added.push_back(cell.name);
                }
            }
        }
        for (std::string& name : added) {
            run.shown_columns.push_back(std::move(name));
        }
    }
    return changed;
}

void release_rows(Run& run) {
    if (run.memory) {
        run.memory->give_back(run.held_bytes);
    }
    run.held_bytes = 0;
    run.released += run.rows.size();
    run.rows.clear();
}

struct RunRetirer::Shared {
    std::mutex mutex;
    std::condition_variable changed; // a run was retired, or the retirer is going
    std::deque<Run> runs;
    bool closing = false;

    // On the joiner thread: drops each run as it comes, which waits for its worker.
    void drop_runs() {
        std::unique_lock lock(mutex);
        while (true) {
            changed.wait(lock, [this] { return !runs.empty() || closing; });
            if (runs.empty()) {
                return;
            }
            Run run = std::move(runs.front());
            runs.pop_front();
            lock.unlock();
            run = Run{};
            lock.lock();
        }
    }
};

RunRetirer::RunRetirer() : shared_(std::make_unique<Shared>()) {}

RunRetirer::~RunRetirer() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closing = true;
        shared_->changed.notify_all();
    }
    if (joiner_.joinable()) {
        joiner_.join();
    }
}

void RunRetirer::retire(Run run) {
    run.worker.request_stop();
    run.receiver.reset(); // the worker's next send fails, and what is queued goes now
    if (!run.worker.joinable()) {
        return;
    }
    if (!joiner_.joinable()) {
        try {
            joiner_ = std::thread([shared = shared_.get()] { shared->drop_runs(); });
        } catch (const std::system_error&) {
            return; // no thread to be had: the run is waited for here, as it is dropped
        }
    }
    std::lock_guard lock(shared_->mutex);
    shared_->runs.push_back(std::move(run));
    shared_->changed.notify_one();
}

} // namespace query
