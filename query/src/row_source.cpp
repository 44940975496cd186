// The rows of a run in walk order, read by a pool of reader threads ahead of the worker.
#include "reading.hpp"

#include "query/scan.hpp"
#include "threadname/threadname.hpp"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

namespace query {

using reading::abandoned;
using reading::at_limit;
using reading::give_back_room;
using reading::Outcome;
using reading::read_candidate;
using reading::read_in_turn;
using reading::take;

// A reader waits on the disk for most of a cold container, so more readers than processors
// still gain: bench/engine.sh on 15 processors, 20,000 containers, cold, gave 0.86, 0.36, 0.30,
// 0.22, 0.22, 0.17 and 0.17 times the one-thread read floor with 1, 4, 8, 16, 24, 32 and 48
// readers. Warm, where reading is all processor time, readers beyond the processors only take
// turns with the others, and when the machine is busy the reader of the container the worker
// waits for is then often the one waiting for a processor: 15 readers read 20,000 warm
// containers in 0.048 s where 30 took 0.061 s. So the default's readers beyond the processors
// read only while the readers wait on storage for most of their time.
constexpr unsigned READERS_PER_PROCESSOR = 2;
constexpr unsigned MOST_DEFAULT_READERS = 32;

// A job whose reader was off the processor for more than twice the time it spent on it waited
// on storage (taking turns with as many others as there are processors only doubles it). The
// score counts such jobs up and the others down, within [0, STORAGE_SCORE_MOST]; at
// STORAGE_BOUND_AT and above the extra readers read.
constexpr int STORAGE_SCORE_MOST = 16;
constexpr int STORAGE_BOUND_AT = 4;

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
    // Set under `mutex`, so that readers waiting on it see it; read without it while looking.
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> held{0}; // bytes of the results done and not yet taken
    std::atomic<std::uint64_t> reads{0};
    std::size_t handed_out = 0;        // the worker's: jobs numbered so far
    std::atomic<std::size_t> front{0}; // the number of the job the worker takes from next
    std::condition_variable room;      // the worker took results, or moved to the next job
    // Counted without the lock, which readers would otherwise take twice for every container:
    // readers inside a container, the longest Tabulet text read, and whether one was read.
    std::atomic<std::size_t> reading{0};
    std::atomic<std::size_t> longest_text{0};
    std::atomic<bool> read_once{false};
    std::atomic<std::size_t> waiting{0}; // readers waiting for room
    // Readers numbered above `busy` read only while the storage score says the readers wait on
    // storage; otherwise they wait on `extra`.
    unsigned readers;
    unsigned busy;
    std::atomic<int> storage_score{0};
    std::condition_variable extra;
    std::vector<std::thread> threads;

    Pool(ScanState& scan, unsigned reader_count, unsigned busy_readers)
        : state(scan),
          window_size(std::min<std::size_t>(READ_AHEAD_PER_READER * reader_count, READ_AHEAD_MAX)),
          wake_depth(std::max<std::size_t>(1, window_size / RUN / 4)), readers(reader_count),
          busy(busy_readers) {}

    ~Pool() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        work.notify_all();
        extra.notify_all();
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
    Job* next_job(unsigned number) {
        if (number > busy && !storage_bound()) {
            std::unique_lock lock(mutex);
            extra.wait(lock, [this] { return stopping || storage_bound(); });
        }
        spinning.fetch_add(1, std::memory_order_acq_rel);
        spin_until([this] {
            return queued.load(std::memory_order_acquire) != 0 ||
                   stopping.load(std::memory_order_relaxed);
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

    // Whether some readers read only while the readers wait on storage; the score is kept
    // only then.
    bool extras() const { return busy < readers; }

    bool storage_bound() const {
        return storage_score.load(std::memory_order_relaxed) >= STORAGE_BOUND_AT;
    }

    struct Clocks {
        std::chrono::steady_clock::time_point wall;
        std::chrono::nanoseconds processor;
    };
    static Clocks clocks_now() {
        timespec processor{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &processor);
        return {std::chrono::steady_clock::now(), std::chrono::seconds(processor.tv_sec) +
                                                      std::chrono::nanoseconds(processor.tv_nsec)};
    }

    // Counts the job read since `start` into the storage score; wakes the extra readers when
    // the score reaches STORAGE_BOUND_AT.
    void note_job(const Clocks& start) {
        const Clocks end = clocks_now();
        const auto on_processor = end.processor - start.processor;
        const auto off_processor = (end.wall - start.wall) - on_processor;
        const int step = off_processor > 2 * on_processor ? 1 : -1;
        int score = storage_score.load(std::memory_order_relaxed);
        int next;
        do {
            next = std::clamp(score + step, 0, STORAGE_SCORE_MOST);
        } while (next != score && !storage_score.compare_exchange_weak(score, next));
        if (next == STORAGE_BOUND_AT && score < STORAGE_BOUND_AT) {
            { std::lock_guard lock(mutex); }
            extra.notify_all();
        }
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
            Job* job = next_job(number);
            if (job == nullptr) {
                return;
            }
            const Clocks start = extras() ? clocks_now() : Clocks{};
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
                // The size first: a reader that sees this one gone sees what it read.
                const std::size_t text = job->outcomes[i].text_bytes;
                std::size_t longest = longest_text.load(std::memory_order_relaxed);
                while (text > longest && !longest_text.compare_exchange_weak(longest, text)) {
                }
                read_once.store(true, std::memory_order_release);
                reading.fetch_sub(1, std::memory_order_acq_rel);
                // Counted at once, so that other readers see what this job holds.
                held.fetch_add(job->outcomes[i].bytes, std::memory_order_relaxed);
            }
            job->done.store(true, std::memory_order_release);
            job->done.notify_one();
            if (extras()) {
                note_job(start);
            }
        }
    }

    // Readers ahead of the worker's next job go on only while the results waiting for it and the
    // containers being read fit the read-ahead bounds; the job the worker waits for always goes
    // on, so the run never stalls. False when the readers are to stop.
    bool wait_for_room(const Job& job) {
        // Whether one more container fits beside `inside` being read.
        const auto fits = [&](std::size_t inside) {
            // Until one container has been read nothing is known of their size: one at a time.
            return stopping.load(std::memory_order_relaxed) || abandoned(state) ||
                   job.number == front.load() || inside == 0 ||
                   (read_once.load(std::memory_order_acquire) &&
                    held.load(std::memory_order_relaxed) < READ_AHEAD_BYTES &&
                    (inside + 1) * longest_text.load(std::memory_order_relaxed) *
                            DOCUMENT_PER_TEXT_BYTE <=
                        READING_BYTES);
        };
        // Counted in only if it still fits with the count it was checked against.
        const auto enter = [&] {
            std::size_t inside = reading.load(std::memory_order_acquire);
            while (fits(inside)) {
                if (reading.compare_exchange_weak(inside, inside + 1, std::memory_order_acq_rel)) {
                    return true;
                }
            }
            return false;
        };
        if (!enter()) {
            std::unique_lock lock(mutex);
            ++waiting;
            while (!enter()) {
                // The worker's changes are not made under the lock; the timeout bounds a missed
                // wake-up.
                room.wait_for(lock, std::chrono::milliseconds(5));
            }
            --waiting;
        }
        if (stopping.load(std::memory_order_relaxed)) {
            reading.fetch_sub(1, std::memory_order_acq_rel);
            return false;
        }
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
    unsigned busy = readers;
    if (readers == 0) {
        readers = default_readers();
        busy = std::min(readers, std::max(1u, std::thread::hardware_concurrency()));
    }
    if (readers <= 1) {
        return;
    }
    limit_arenas();
    pool_ = std::make_unique<Pool>(state, readers, busy);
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
    if (!pool_) {
        return read_in_turn(state_, outcome_->value, sequential_reads_);
    }
    if (at_limit(state_)) {
        return std::nullopt;
    }
    return pool_->next();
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

} // namespace query
