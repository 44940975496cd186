// The rows of a run in walk order, read by a pool of reader threads ahead of the worker.
#include "reading.hpp"

#include "query/descriptors.hpp"
#include "query/ordered_pool.hpp"
#include "query/scan.hpp"
#include "threadname/threadname.hpp"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace query {

using reading::at_limit;
using reading::give_back_room;
using reading::Outcome;
using reading::read_candidate;
using reading::read_in_turn;
using reading::stopped;
using reading::take;

// A reader waits on the disk for most of a cold container, so more readers than processors
// still gain: bench/engine.sh on 15 processors, 20,000 containers, cold, gave 0.86, 0.36, 0.30,
// 0.22, 0.22, 0.17 and 0.17 times the one-thread read floor with 1, 4, 8, 16, 24, 32 and 48
// readers. Warm, where reading is all processor time, readers beyond the processors only take
// turns with the others, and the reader of the container the worker waits for is then often
// the one waiting for a processor. So the default's readers beyond the processors read only
// while the readers wait on storage for most of their time: over 20,000 containers the default
// with that rule was 9 to 12 % faster warm than 30 readers all reading, and as fast cold.
constexpr unsigned READERS_PER_PROCESSOR = 2;
constexpr unsigned MOST_DEFAULT_READERS = 32;

// A job whose reader was off the processor for more than twice the time it spent on it waited
// on storage (taking turns with as many others as there are processors only doubles it). The
// score counts such jobs up and the others down, within [0, MOST]; from BOUND_AT up the readers
// beyond the processors take jobs too.
struct StorageScore {
    static constexpr int MOST = 16;
    static constexpr int BOUND_AT = 4;

    struct Clocks {
        std::chrono::steady_clock::time_point wall;
        std::chrono::nanoseconds processor;
    };
    static Clocks now() {
        timespec processor{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &processor);
        return {std::chrono::steady_clock::now(), std::chrono::seconds(processor.tv_sec) +
                                                      std::chrono::nanoseconds(processor.tv_nsec)};
    }

    // Counts the job read on this thread since `start`; whether the score is now at BOUND_AT
    // or above.
    bool count(const Clocks& start) {
        const Clocks end = now();
        const auto on_processor = end.processor - start.processor;
        const auto off_processor = (end.wall - start.wall) - on_processor;
        score = std::clamp(score + (off_processor > 2 * on_processor ? 1 : -1), 0, MOST);
        return score >= BOUND_AT;
    }

    std::mutex mutex; // guards `score`
    int score = 0;
};

namespace {

// Consecutive entries of the walk, read by one reader: candidates, each read into its outcome,
// and skips that the walk itself recorded, already outcomes, which keep their place among them.
struct Job {
    struct Entry {
        std::optional<Candidate> candidate; // none for a skip of the walk's
        Outcome outcome;
    };
    std::uint64_t number = 0;   // in the order handed out
    std::vector<Entry> entries; // the first `size` are in use; the rest keep their room
    std::size_t size = 0;
    std::size_t bytes = 0; // row_bytes of the rows its outcomes hold

    Entry& add() {
        if (size == entries.size()) {
            entries.emplace_back();
        }
        return entries[size++];
    }
};

// Candidates handed out to the readers at a time, so that the threads meet once per run of them.
constexpr std::size_t RUN = 8;
// What reading one container may cost while it is read, estimated from the longest Tabulet text
// met so far: a TOML document of small values takes up to about 100 times its text.
constexpr std::size_t DOCUMENT_PER_TEXT_BYTE = 100;

// How far readers ahead of the worker may go by memory: the rows of the results done and not yet
// taken (RowSource::READ_AHEAD_BYTES), and what the containers being read are estimated to take
// (RowSource::READING_BYTES), both estimated from the largest row and Tabulet text read so far.
// The reader of the job that the worker takes next always goes on, and so does a reader when no
// other is inside a container, so the run never stalls. A reader asks for as many of its job's
// containers at once as fit: with 15 readers of small containers, asking for each on its own
// made the budget's lock the one they queued for.
class ReadAheadBudget {
  public:
    // Before a reader of job `number` starts its next containers, `wanted` of them: waits until
    // at least one fits, and gives how many it may read now; 0 once stopped.
    std::size_t enter(std::uint64_t number, std::size_t wanted) {
        std::unique_lock lock(mutex_);
        std::size_t admitted = 0;
        room_.wait(lock, [&] {
            admitted = fitting(number, wanted);
            return stopped_ || admitted > 0;
        });
        if (stopped_) {
            return 0;
        }
        reading_ += admitted;
        return admitted;
    }
    // After them: the rows they gave are held until the worker is done with the job.
    void leave(std::size_t count, std::size_t row_bytes, std::size_t longest_row,
               std::size_t longest_text) {
        std::lock_guard lock(mutex_);
        reading_ -= count;
        held_ += row_bytes;
        longest_row_ = std::max(longest_row_, longest_row);
        longest_text_ = std::max(longest_text_, longest_text);
        read_once_ = true;
        room_.notify_all();
    }
    // The worker is done with a job whose rows held `bytes`, and waits for job `front` next.
    void taken(std::size_t bytes, std::uint64_t front) {
        std::lock_guard lock(mutex_);
        held_ -= bytes;
        front_ = front;
        room_.notify_all();
    }
    std::size_t held() {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        room_.notify_all();
    }

  private:
    // Under `mutex_`: how many of `wanted` more containers fit. Until one container has been read
    // nothing is known of their size: one at a time.
    std::size_t fitting(std::uint64_t number, std::size_t wanted) const {
        std::size_t count = 0;
        while (read_once_ && count < wanted &&
               held_ + count * longest_row_ < RowSource::READ_AHEAD_BYTES &&
               (reading_ + count + 1) * longest_text_ * DOCUMENT_PER_TEXT_BYTE <=
                   RowSource::READING_BYTES) {
            ++count;
        }
        return count == 0 && (number == front_ || reading_ == 0) ? 1 : count;
    }

    std::mutex mutex_;
    std::condition_variable room_; // any of the below changed
    std::size_t held_ = 0;
    std::size_t reading_ = 0; // containers being read
    std::size_t longest_row_ = 0;
    std::size_t longest_text_ = 0;
    bool read_once_ = false;
    std::uint64_t front_ = 0;
    bool stopped_ = false;
};

} // namespace

// The worker walks and hands out the entries in jobs of RUN candidates as long as the window of
// jobs out has room and the results waiting hold less than READ_AHEAD_BYTES; the readers read
// them; the worker takes the jobs back in the order handed out, waiting for the one it needs
// next. A stop of the run stops the readers and the budget's waits at once.
struct RowSource::Pool {
    ScanState& state;
    ReadAheadBudget budget;
    // Readers numbered above `busy` take jobs only while the score says the readers wait on
    // storage; the score is kept only when there are such readers.
    unsigned reader_count;
    unsigned busy;
    StorageScore storage;
    std::atomic<std::uint64_t> reads{0};
    OrderedPool<Job> readers;
    struct StopAll {
        Pool* pool;
        void operator()() const { pool->stop(); }
    };
    std::stop_callback<StopAll> on_stop; // last: stops the readers before anything is gone
    // The worker's alone.
    std::uint64_t handed_out = 0;
    bool walked = false;
    std::optional<Job> taking;
    std::size_t next_entry = 0;
    std::vector<Job> spare; // jobs taken, to be handed out again with their outcomes' room

    Pool(ScanState& scan, unsigned readers_wanted, unsigned busy_readers)
        : state(scan), reader_count(readers_wanted), busy(busy_readers),
          readers(
              reader_count,
              std::max<std::size_t>(
                  1, std::min<std::size_t>(READ_AHEAD_PER_READER * reader_count, READ_AHEAD_MAX) /
                         RUN),
              [this](Job& job, std::stop_token stop) { read_job(job, stop); },
              [](unsigned number) {
                  threadname::name_current_thread(std::string(READ_THREAD_NAME) +
                                                  std::to_string(number));
              }),
          on_stop(scan.stop, StopAll{this}) {
        readers.set_active(busy);
    }

    ~Pool() { stop(); }

    void stop() {
        budget.stop();
        readers.stop();
    }

    void read_job(Job& job, const std::stop_token& stop) {
        const bool timed = busy < reader_count;
        const StorageScore::Clocks start = timed ? StorageScore::now() : StorageScore::Clocks{};
        read_entries(job, stop);
        if (timed) {
            // Under the score's lock, so that its crossings reach the pool in the order made.
            std::lock_guard lock(storage.mutex);
            const bool was = storage.score >= StorageScore::BOUND_AT;
            const bool bound = storage.count(start);
            if (bound != was) {
                readers.set_active(bound ? reader_count : busy);
            }
        }
    }

    void read_entries(Job& job, const std::stop_token& stop) {
        std::size_t left = 0; // candidates not read yet
        for (std::size_t i = 0; i < job.size; ++i) {
            left += job.entries[i].candidate.has_value();
        }
        std::size_t i = 0;
        while (left > 0) {
            const std::size_t admitted = budget.enter(job.number, left);
            if (admitted == 0) {
                return;
            }
            std::size_t read = 0;
            std::size_t bytes = 0;
            std::size_t longest_row = 0;
            std::size_t longest_text = 0;
            // A stopped run's results are dropped anyway: no container is started after a stop.
            for (; read < admitted && !stop.stop_requested(); ++i) {
                Job::Entry& entry = job.entries[i];
                if (!entry.candidate) {
                    continue;
                }
                ++reads;
                read_candidate(state, std::move(*entry.candidate), entry.outcome, nullptr);
                entry.candidate.reset();
                give_back_room(entry.outcome);
                bytes += entry.outcome.bytes;
                longest_row = std::max(longest_row, entry.outcome.bytes);
                longest_text = std::max(longest_text, entry.outcome.text_bytes);
                ++read;
            }
            budget.leave(admitted, bytes, longest_row, longest_text);
            job.bytes += bytes;
            if (read < admitted) {
                return;
            }
            left -= read;
        }
    }

    Job fresh_job() {
        Job job;
        if (!spare.empty()) {
            job = std::move(spare.back());
            spare.pop_back();
        }
        job.number = handed_out;
        job.size = 0;
        job.bytes = 0;
        return job;
    }

    // Walks on until the window is full, or its results hold enough, or the walk has ended.
    void fill() {
        std::vector<SkipNotice> skips;
        while (!walked && !readers.full() && budget.held() < READ_AHEAD_BYTES) {
            Job job = fresh_job();
            for (std::size_t candidates = 0; candidates < RUN;) {
                std::optional<Candidate> candidate = next_file(state.walk, skips);
                for (SkipNotice& skip : skips) {
                    Job::Entry& entry = job.add();
                    entry.candidate.reset();
                    entry.outcome.clear();
                    entry.outcome.relative = std::move(skip.path);
                    entry.outcome.skip = std::move(skip.reason);
                    entry.outcome.skip_kind = skip.kind;
                }
                skips.clear();
                if (!candidate) {
                    walked = true;
                    break;
                }
                job.add().candidate = std::move(*candidate);
                ++candidates;
            }
            if (job.size == 0) {
                spare.push_back(std::move(job));
                return;
            }
            ++handed_out;
            readers.hand_out(std::move(job));
        }
    }

    std::optional<Found> next() {
        while (!stopped(state)) {
            if (taking) {
                if (next_entry < taking->size) {
                    if (auto found = take(state, taking->entries[next_entry++].outcome)) {
                        return found;
                    }
                    continue;
                }
                // Only now is the next job the one the worker waits for.
                budget.taken(taking->bytes, taking->number + 1);
                spare.push_back(std::move(*taking));
                taking.reset();
            }
            fill();
            taking = readers.take();
            if (!taking) {
                return std::nullopt;
            }
            next_entry = 0;
        }
        return std::nullopt;
    }
};

struct RowSource::Reading {
    Outcome value;
};

namespace {

// glibc gives each thread that allocates an arena of its own, up to eight per processor, and an
// arena keeps much of what a big Tabulet's document took after it is freed. bench/engine.sh on 15
// processors, 500 containers with 1 MiB Tabulets, the default 30 readers: reading all of them
// peaked at 1.38 GB without a limit and 0.41 GB with eight arenas in all (`select *`, every row
// printed: 0.57 against 0.42 GB), for 20 % more time there; 20,000 small containers read as fast
// either way. A limit the user set in the environment stands.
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
    // Each reader holds a container's descriptor, the walk its folders: no more readers than
    // half the descriptors to be had (those that run out wait for one, see DescriptorWait).
    readers = static_cast<unsigned>(
        std::clamp<std::size_t>(descriptor_room() / 2, 1, std::max(readers, 1u)));
    busy = std::min(busy, readers);
    if (readers <= 1) {
        return;
    }
    limit_arenas();
    pool_ = std::make_unique<Pool>(state, readers, busy);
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
    return pool_ ? pool_->reads.load() : sequential_reads_;
}

unsigned default_readers() {
    const unsigned processors = std::thread::hardware_concurrency();
    if (processors <= 1) {
        return 1; // reading on the worker itself
    }
    return std::min(processors * READERS_PER_PROCESSOR, MOST_DEFAULT_READERS);
}

} // namespace query
