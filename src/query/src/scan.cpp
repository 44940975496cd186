// The scan worker and the GUI side of a run.
#include "query/scan.hpp"

#include "qbox/container.hpp"
#include "qbox/file.hpp"
#include "threadname/threadname.hpp"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace query {

static_assert(SCAN_TABULET_LIMIT == qbox::TABULET_LIMIT);
// BATCH_ROWS must be above zero because the worker compares the batch's size with it after adding
// a row: a size of at least one would never equal zero, and batches would go out on the interval
// alone.
static_assert(ROW_CAP > 0 && BATCH_ROWS > 0);

// A reader waits on the disk for most of a cold container, so more readers than processors
// still gain: bench/engine.sh on 15 processors, 20,000 containers, cold, gave 0.86, 0.36, 0.30,
// 0.22, 0.22, 0.17 and 0.17 times the one-thread read floor with 1, 4, 8, 16, 24, 32 and 48
// readers; warm, 8 to 48 readers all gave about half the floor.
constexpr unsigned READERS_PER_PROCESSOR = 2;
constexpr unsigned MOST_DEFAULT_READERS = 32;

std::string ScanStartError::text() const {
    return "cannot scan " + display_text(folder) + ": " + error.message();
}

// No value means that the query names no columns, which is not the same as an empty list:
// drain_run then derives the names from the rows as they arrive.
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

// Names keep the order in which they first appear: rows with cells a, b and then b, c give a, b,
// c. The set's views point into `rows`, which does not change here; views into `names` could
// dangle when it grows.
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

std::expected<ScanState, ScanStartError> make_scan_state(boxql::Query query) {
    auto walk = start_walk(query.source, query.recursive);
    if (!walk) {
        return std::unexpected(ScanStartError{query.source, walk.error()});
    }
    ScanState state;
    state.walk = std::move(*walk);
    // Moved only now, since start_walk and the error above still read the query's source.
    state.query = std::move(query);
    if (state.query.condition) {
        state.condition_keys = condition_root_keys(*state.query.condition);
    }
    return state;
}

namespace {

// What reading one candidate gave. Made on whichever thread read it, taken into the run by the
// worker in walk order. Outcomes are used again and again, so that the room their key traces take
// stays with them rather than going from one thread's allocator to another's.
struct Outcome {
    std::string relative;
    std::optional<std::string> skip; // the reason, when it was skipped
    bool traced = false;             // its Tabulet was read and `keys` holds its key paths
    KeyTrace keys;
    MismatchTally tally;        // what its condition counted
    std::optional<Row> row;     // when it matched
    std::size_t bytes = 0;      // row_bytes of the row
    std::size_t text_bytes = 0; // of the Tabulet's text, when it was read

    void clear() {
        skip.reset();
        traced = false;
        tally.clear();
        row.reset();
        bytes = 0;
        text_bytes = 0;
    }
};

// Opens, reads, converts and evaluates one candidate into `outcome`, whatever it held before.
// Touches only the parts of `state` that stay the same while the run lasts (the query, the
// condition's keys, the Tabulet limit), so readers may call it at once. With `keys`, the run's
// collector when the candidate is read in walk order, the key paths go there at once.
void read_candidate(const ScanState& state, Candidate candidate, Outcome& outcome,
                    KeyCollector* keys) {
    outcome.clear();
    outcome.relative = std::move(candidate.relative);
    Opened opened = open_candidate(candidate);
    if (!opened) {
        outcome.skip = std::move(opened.error());
        return;
    }
    if (!*opened) {
        return; // no longer a regular file: ignored as the walk ignores such entries
    }
    auto document = qbox::read_tabulet(std::move(**opened), state.tabulet_limit);
    if (!document) {
        if (const auto* io = std::get_if<qbox::ContainerError::Io>(&document.error().kind);
            io != nullptr && io->code == qbox::FileError::NotRegularFile) {
            return; // turned into something else since it was listed, as above
        }
        outcome.skip = document.error().text();
        return;
    }
    if (!state.collect_keys) {
        // nobody asked for them
    } else if (keys != nullptr) {
        keys->add(document->root);
    } else {
        trace_keys(document->root, outcome.keys);
        outcome.traced = true;
    }
    outcome.text_bytes = document->source ? document->source->size() : 0;
    std::string path_text = display_text(outcome.relative);
    if (!state.query.condition) {
        outcome.row = make_row(
            state.query, RowContext(to_cell_value(std::move(*document)), std::move(path_text)));
    } else {
        // Only what the condition looks at is converted before it is known to match.
        RowContext context(convert_root_entries(*document, state.condition_keys),
                           std::move(path_text));
        if (evaluate(*state.query.condition, context, outcome.tally) != Truth::True) {
            return;
        }
        context.tabulet =
            complete_root(*document, std::move(context.tabulet), state.condition_keys);
        outcome.row = make_row(state.query, std::move(context));
    }
    outcome.row->file = std::move(outcome.relative); // needed no more: only a skip names it
    outcome.bytes = row_bytes(*outcome.row);
}

// Takes an outcome into the run, as if the candidate had been read just now. What the outcome
// held is moved out or left for the next use.
std::optional<Found> take(ScanState& state, Outcome& outcome) {
    if (outcome.skip) {
        state.skips.push_back(SkipNotice{std::move(outcome.relative), std::move(*outcome.skip)});
        return std::nullopt;
    }
    if (outcome.traced) {
        state.keys.add(outcome.keys);
        // A Tabulet of very many keys leaves no lasting room behind.
        constexpr std::size_t KEPT_STEPS = 4096;
        if (outcome.keys.steps.capacity() > KEPT_STEPS) {
            outcome.keys = {};
        }
    }
    for (auto& [key, count] : outcome.tally) {
        state.tally[key] += count;
    }
    if (!outcome.row) {
        return std::nullopt;
    }
    ++state.rows_emitted;
    return Found{std::move(*outcome.row), outcome.bytes};
}

// A big Tabulet's document is gone once its outcome is made, but the allocator keeps the room
// it took in the reader thread's own arena; with several readers each arena would keep that much.
// Past this size of text it is given back to the system at once.
constexpr std::size_t TRIM_AFTER_TEXT = std::size_t{256} << 10;

void give_back_room(const Outcome& outcome) {
    if (outcome.text_bytes > TRIM_AFTER_TEXT) {
        ::malloc_trim(0);
    }
}

bool at_limit(const ScanState& state) {
    return state.query.limit && state.rows_emitted >= *state.query.limit;
}

bool abandoned(const ScanState& state) {
    return state.abandoned && state.abandoned();
}

} // namespace

std::optional<Row> next_row(ScanState& state) {
    if (at_limit(state)) {
        return std::nullopt;
    }
    while (!abandoned(state)) {
        std::optional<Candidate> candidate = next_file(state.walk, state.skips);
        if (!candidate) {
            return std::nullopt;
        }
        Outcome outcome;
        read_candidate(state, std::move(*candidate), outcome, &state.keys);
        if (auto found = take(state, outcome)) {
            return std::move(found->row);
        }
    }
    return std::nullopt;
}

// The readers and the window of candidates in flight. The worker walks and hands out the
// candidates in runs of consecutive ones (so that the threads meet once per run, not once per
// container) as it fills the window; readers take the runs in that order; the worker takes the
// results from the front of the window, so in walk order, waiting for the run it needs next. A
// skip that the walk itself records holds its place in the window in the same way.
struct RowSource::Pool {
    // Consecutive candidates read by one reader, each result in its candidate's place.
    struct Job {
        std::size_t number = 0; // in the order handed out
        std::vector<Candidate> candidates;
        std::vector<Outcome> outcomes;
        std::atomic<bool> done{false};
    };
    struct Place {
        std::optional<SkipNotice> walk_skip;
        std::unique_ptr<Job> job;
    };
    static constexpr std::size_t RUN = 8;
    // What reading one container may cost while it is read, estimated from the longest Tabulet
    // text met so far: a TOML document of small values takes up to about 100 times its text.
    static constexpr std::size_t DOCUMENT_PER_TEXT_BYTE = 100;

    ScanState& state;
    std::size_t window_size; // in candidates
    std::size_t wake_depth;  // runs waiting for a reader before a sleeping one is woken
    // The worker's alone: the places in walk order, the candidates in them, the run being
    // gathered, and the results of the front run still to be taken.
    std::deque<Place> window;
    std::size_t in_window = 0;
    std::unique_ptr<Job> gathering;
    std::unique_ptr<Job> taking;
    std::size_t next_outcome = 0;
    std::vector<std::unique_ptr<Job>> spare; // jobs taken, to be handed out again
    bool walked = false;

    std::mutex mutex;
    std::condition_variable work; // a run was handed out, or the readers are to stop
    std::deque<Job*> queue;       // handed out, not yet taken by a reader (guarded by `mutex`)
    std::atomic<std::size_t> queued{0}; // the queue's length, for readers looking without the lock
    std::size_t sleeping = 0;           // readers waiting on `work` (guarded by `mutex`)
    std::atomic<std::size_t> spinning{0}; // readers looking for work before they sleep
    bool stopping = false;                // guarded by `mutex`
    std::atomic<bool> stop_seen{false};   // `stopping`, for readers looking without the lock
    std::atomic<std::size_t> held{0};     // bytes of the results done and not yet taken
    std::atomic<std::uint64_t> reads{0};
    std::size_t handed_out = 0;          // the worker's: jobs numbered so far
    std::atomic<std::size_t> front{0};   // the number of the job the worker takes from next
    std::condition_variable room;        // the worker took results, or moved to the next job
    std::size_t reading = 0;             // readers inside a container (guarded by `mutex`)
    std::size_t longest_text = 0;        // the longest Tabulet text read (guarded by `mutex`)
    bool read_once = false;              // a container has been read (guarded by `mutex`)
    std::atomic<std::size_t> waiting{0}; // readers waiting for room
    std::vector<std::thread> threads;

    Pool(ScanState& scan, unsigned readers)
        : state(scan),
          window_size(std::min<std::size_t>(READ_AHEAD_PER_READER * readers, READ_AHEAD_MAX)),
          wake_depth(std::max<std::size_t>(1, window_size / RUN / 4)) {}

    ~Pool() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            stop_seen.store(true, std::memory_order_relaxed);
        }
        work.notify_all();
        for (std::thread& thread : threads) {
            thread.join();
        }
    }

    // The next job handed out, or null when the readers are to stop. Waking a sleeping thread
    // costs the waker a system call of some microseconds (tens in a virtual machine), and the
    // worker, which everything waits for, hands out a run every few microseconds when the
    // containers are in the page cache. So a reader that finds nothing looks again for a while
    // before it sleeps; the worker wakes a reader only when none is looking, and a woken reader
    // wakes the next one when there is more to do.
    Job* next_job() {
        spinning.fetch_add(1, std::memory_order_acq_rel);
        spin_until([this] {
            return queued.load(std::memory_order_acquire) != 0 ||
                   stop_seen.load(std::memory_order_relaxed);
        });
        spinning.fetch_sub(1, std::memory_order_acq_rel);
        std::unique_lock lock(mutex);
        while (!stopping && queue.empty()) {
            ++sleeping;
            work.wait(lock);
            --sleeping;
        }
        if (stopping) {
            return nullptr;
        }
        Job* job = queue.front();
        queue.pop_front();
        queued.store(queue.size(), std::memory_order_release);
        const bool more = !queue.empty() && wake_wanted();
        lock.unlock();
        if (more) {
            work.notify_one();
        }
        return job;
    }

    // Under `mutex`: a reader sleeps and none is looking for work.
    bool wake_wanted() const {
        return sleeping > 0 && spinning.load(std::memory_order_acquire) == 0;
    }

    // Looks at `ready` for up to SPIN; true when it said so. On one processor, or with more
    // threads than processors, looking keeps the thread that would make `ready` true from
    // running: there it yields between looks, and on one processor it does not look at all.
    template <typename Ready> static bool spin_until(Ready ready) {
        using Clock = std::chrono::steady_clock;
        constexpr auto SPIN = std::chrono::microseconds(200);
        static const bool alone = std::thread::hardware_concurrency() <= 1;
        if (alone) {
            return ready();
        }
        Clock::time_point until{};
        for (unsigned round = 0; !ready(); ++round) {
            if (round % 64 == 0) {
                const Clock::time_point now = Clock::now();
                if (round == 0) {
                    until = now + SPIN;
                } else if (now >= until) {
                    return false;
                }
                std::this_thread::yield();
            }
            pause();
        }
        return true;
    }

    static void pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

    void read_jobs(unsigned number) {
        threadname::name_current_thread(std::string(READ_THREAD_NAME) + std::to_string(number));
        while (true) {
            Job* job = next_job();
            if (job == nullptr) {
                return;
            }
            job->outcomes.resize(job->candidates.size());
            for (std::size_t i = 0; i < job->candidates.size(); ++i) {
                // An abandoned run's results are dropped anyway; empty ones stand for them.
                if (abandoned(state) || !wait_for_room(*job)) {
                    for (std::size_t rest = i; rest < job->outcomes.size(); ++rest) {
                        job->outcomes[rest].clear();
                    }
                    break;
                }
                reads.fetch_add(1, std::memory_order_relaxed);
                read_candidate(state, std::move(job->candidates[i]), job->outcomes[i], nullptr);
                give_back_room(job->outcomes[i]);
                {
                    std::lock_guard lock(mutex);
                    --reading;
                    longest_text = std::max(longest_text, job->outcomes[i].text_bytes);
                    read_once = true;
                }
                // Counted at once, so that other readers see what this job holds.
                held.fetch_add(job->outcomes[i].bytes, std::memory_order_relaxed);
            }
            job->done.store(true, std::memory_order_release);
            job->done.notify_one();
        }
    }

    // Readers ahead of the worker's next job go on only while the results waiting for it and the
    // containers being read fit the read-ahead bounds; the job the worker waits for always goes
    // on, so the run never stalls. False when the readers are to stop.
    bool wait_for_room(const Job& job) {
        std::unique_lock lock(mutex);
        const auto fits = [&] {
            // Until one container has been read nothing is known of their size: one at a time.
            return stopping || abandoned(state) || job.number == front.load() || reading == 0 ||
                   (read_once && held.load(std::memory_order_relaxed) < READ_AHEAD_BYTES &&
                    (reading + 1) * longest_text * DOCUMENT_PER_TEXT_BYTE <= READING_BYTES);
        };
        if (!fits()) {
            ++waiting;
            while (!fits()) {
                // The worker's changes are not made under the lock; the timeout bounds a missed
                // wake-up.
                room.wait_for(lock, std::chrono::milliseconds(5));
            }
            --waiting;
        }
        if (stopping) {
            return false;
        }
        ++reading;
        return true;
    }

    void make_room() {
        if (waiting.load() > 0) {
            { std::lock_guard lock(mutex); }
            room.notify_all();
        }
    }

    void hand_out() {
        if (!gathering) {
            return;
        }
        Job* job = gathering.get();
        job->number = handed_out++;
        window.push_back(Place{std::nullopt, std::move(gathering)});
        bool wake = false;
        {
            std::lock_guard lock(mutex);
            queue.push_back(job);
            queued.store(queue.size(), std::memory_order_release);
            // Woken one by one, sleeping readers would cost the worker more than it spends on
            // the containers: they are woken once a few runs wait, or when the worker waits.
            wake = queue.size() >= wake_depth && wake_wanted();
        }
        if (wake) {
            work.notify_one();
        }
    }

    // Before the worker waits for a run: the readers asleep are woken for what waits.
    void wake_for_waiting() {
        bool wake = false;
        {
            std::lock_guard lock(mutex);
            wake = !queue.empty() && wake_wanted();
        }
        if (wake) {
            work.notify_one();
        }
    }

    // Walks on until the window is full, or its results hold enough, or the walk has ended.
    void fill() {
        std::vector<SkipNotice> skips;
        while (!walked && in_window < window_size &&
               held.load(std::memory_order_relaxed) < READ_AHEAD_BYTES) {
            std::optional<Candidate> candidate = next_file(state.walk, skips);
            if (!skips.empty()) {
                hand_out(); // the run so far comes before the skips
                for (SkipNotice& skip : skips) {
                    window.push_back(Place{std::move(skip), nullptr});
                }
                skips.clear();
            }
            if (!candidate) {
                walked = true;
                break;
            }
            if (!gathering) {
                if (spare.empty()) {
                    gathering = std::make_unique<Job>();
                    gathering->candidates.reserve(RUN);
                } else {
                    gathering = std::move(spare.back());
                    spare.pop_back();
                    gathering->candidates.clear();
                    gathering->done.store(false, std::memory_order_relaxed);
                }
            }
            gathering->candidates.push_back(std::move(*candidate));
            ++in_window;
            if (gathering->candidates.size() == RUN) {
                hand_out();
            }
        }
        // Whatever is gathered goes out now: the worker is about to wait for the front.
        hand_out();
    }

    std::optional<Found> next() {
        while (!abandoned(state)) {
            if (taking) {
                if (next_outcome < taking->outcomes.size()) {
                    Outcome& outcome = taking->outcomes[next_outcome++];
                    --in_window;
                    held.fetch_sub(outcome.bytes, std::memory_order_relaxed);
                    make_room();
                    if (auto found = take(state, outcome)) {
                        return found;
                    }
                    continue;
                }
                // Its outcomes keep their room for the next run of candidates.
                spare.push_back(std::move(taking));
            }
            fill();
            if (window.empty()) {
                return std::nullopt;
            }
            Place place = std::move(window.front());
            window.pop_front();
            if (place.walk_skip) {
                state.skips.push_back(std::move(*place.walk_skip));
                continue;
            }
            front.store(place.job->number);
            make_room();
            // Looked at for a while first, as a reader looks for work.
            if (!place.job->done.load(std::memory_order_acquire)) {
                wake_for_waiting();
            }
            if (!spin_until([&] { return place.job->done.load(std::memory_order_acquire); })) {
                place.job->done.wait(false, std::memory_order_acquire);
            }
            taking = std::move(place.job);
            next_outcome = 0;
        }
        return std::nullopt;
    }
};

struct RowSource::Reading {
    Outcome value;
};

namespace {

// glibc gives each thread that allocates an arena of its own, up to eight per processor, and an
// arena keeps much of what a big Tabulet's document took after it is freed: with 30 readers, 300
// containers with 1 MiB Tabulets peaked at 1.6 GB for `select *`, against 0.55 GB with eight
// arenas in all, which read 20,000 small containers as fast (four were 12 % slower). A limit
// the user set in the environment stands.
constexpr int MOST_ARENAS = 8;

void limit_arenas() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (std::getenv("MALLOC_ARENA_MAX") == nullptr) {
            ::mallopt(M_ARENA_MAX, MOST_ARENAS);
        }
    });
}

} // namespace

RowSource::RowSource(ScanState& state, unsigned readers)
    : state_(state), outcome_(std::make_unique<Reading>()) {
    if (readers <= 1) {
        return;
    }
    limit_arenas();
    pool_ = std::make_unique<Pool>(state, readers);
    for (unsigned number = 1; number <= readers; ++number) {
        try {
            pool_->threads.emplace_back([pool = pool_.get(), number] { pool->read_jobs(number); });
        } catch (const std::system_error&) {
            break; // as many as the system gives
        }
    }
    if (pool_->threads.empty()) {
        pool_.reset();
    }
}

RowSource::~RowSource() = default;

std::optional<Found> RowSource::next() {
    if (at_limit(state_)) {
        return std::nullopt;
    }
    if (pool_) {
        return pool_->next();
    }
    while (!abandoned(state_)) {
        std::optional<Candidate> candidate = next_file(state_.walk, state_.skips);
        if (!candidate) {
            return std::nullopt;
        }
        ++sequential_reads_;
        read_candidate(state_, std::move(*candidate), outcome_->value, &state_.keys);
        give_back_room(outcome_->value);
        if (auto found = take(state_, outcome_->value)) {
            return found;
        }
    }
    return std::nullopt;
}

std::uint64_t RowSource::read_count() const {
    return pool_ ? pool_->reads.load(std::memory_order_relaxed) : sequential_reads_;
}

unsigned default_readers() {
    const unsigned processors = std::thread::hardware_concurrency();
    if (processors <= 1) {
        return 1; // reading on the worker itself
    }
    return std::min(processors * READERS_PER_PROCESSOR, MOST_DEFAULT_READERS);
}

// The bytes that the rows a run has sent hold, less what the caller gave back.
struct ResultsMemory {
    std::mutex mutex;
    std::condition_variable released;
    std::uint64_t held = 0;

    // Returns the total with these bytes in it, so that the worker can compare it with its budget
    // without locking again.
    std::uint64_t add(std::uint64_t bytes) {
        std::lock_guard lock(mutex);
        held += bytes;
        return held;
    }
    void give_back(std::uint64_t bytes) {
        {
            std::lock_guard lock(mutex);
            // Held is unsigned, so no more than it holds is taken off: giving back 150 of 100
            // leaves 0 instead of wrapping round to a huge count.
            held -= std::min(held, bytes);
        }
        released.notify_all();
    }
    // Until the rows held fit `budget` again, or `gone` says nobody will give any back.
    template <typename Gone> void wait_for_room(std::uint64_t budget, Gone gone) {
        std::unique_lock lock(mutex);
        while (held > budget && !gone()) {
            // The wait is timed because `gone` can turn true without a notification; it is asked
            // again at least about every 20 ms.
            released.wait_for(lock, std::chrono::milliseconds(20));
        }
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

    void run() {
        threadname::name_current_thread(SCAN_THREAD_NAME);
        // Checking before every file lets an abandoned run stop within one container's read
        // instead of walking the rest of the folder for nobody.
        state.abandoned = [this] { return !sender.receiver_alive(); };
        state.collect_keys = options.collect_keys;
        const unsigned readers = options.readers == 0 ? default_readers() : options.readers;
        RowSource source(state, readers);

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
                    return;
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
                    return;
                }
                memory->wait_for_room(options.results_budget,
                                      [this] { return !sender.receiver_alive(); });
            }
        }
        if (!batch.empty() && !send_batch()) {
            return;
        }
        if (!sender.receiver_alive()) {
            return;
        }
        Summary summary = build_summary(state.skips, state.tally, truncated);
        summary.held_more_than = held_more_than;
        sender.send(Done{std::move(summary), state.keys.catalog()});
        wake_up(wake);
    }
};

} // namespace

std::expected<Run, ScanStartError> start_scan(boxql::Query query, Wake wake, ScanOptions options) {
    // Source and names are copied out first, because the query is moved into the state below.
    std::string source = query.source;
    std::optional<std::vector<std::string>> names = column_names(query);
    auto state = make_scan_state(std::move(query));
    if (!state) {
        return std::unexpected(state.error());
    }
    auto [sender, receiver] = make_channel<WorkerMessage>();
    auto memory = std::make_shared<ResultsMemory>();
    try {
        std::thread worker([worker = Worker{std::move(*state), options, std::move(sender),
                                            std::move(wake), memory}]() mutable { worker.run(); });
        // Nobody joins the worker; dropping the Run's receiver is what makes it stop early.
        worker.detach();
    } catch (const std::system_error& error) {
        return std::unexpected(ScanStartError{source, error.code()});
    }
    Run run;
    run.receiver.emplace(std::move(receiver));
    run.source = std::move(source);
    // Copies the names before the next line moves them away.
    run.shown_columns = names.value_or(std::vector<std::string>{});
    run.query_columns = std::move(names);
    run.memory = std::move(memory);
    return run;
}

// Takes what has arrived without waiting for more. True when anything came, the end of the run
// included; once the run has ended, false.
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
            // Neither a message nor an empty channel: no Done will come, so an empty summary marks
            // the run as ended.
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
        // Gathered apart because `seen` views the strings in shown_columns, and appending there
        // during the loop could move them.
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

// Gives back only the bytes of rows already drained; those still in the channel stay counted.
// `released` keeps the number of dropped rows, and the shown columns stay, so later rows only add
// to them.
void release_rows(Run& run) {
    if (run.memory) {
        run.memory->give_back(run.held_bytes);
    }
    run.held_bytes = 0;
    run.released += run.rows.size();
    run.rows.clear();
}

} // namespace query
