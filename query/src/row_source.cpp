// The rows of a run in walk order, read by a pool of reader threads ahead of the worker.
#include "reading.hpp"

#include "allocator_room.hpp"
#include "reader_growth.hpp"

#include "query/descriptors.hpp"
#include "query/ordered_pool.hpp"
#include "query/scan.hpp"
#include "threadname/threadname.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace query {

using reading::at_limit;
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
// On storage that answers each operation in a millisecond or more (a network or FUSE file
// system), reads wait for most of their time whatever their number, and the readers go on
// growing while they do, up to this many, as the descriptor limit and memory allow.
constexpr unsigned MOST_GROWN_READERS = 128;
// What each reader keeps once it has read a Tabulet (its buffers for the archive's end and the
// Tabulet's text, as long as the longest text it has read); readers beyond the first step of
// growth are started only while that stays within KEPT_BY_GROWN_READERS.
constexpr std::size_t KEPT_PER_READER = std::size_t{96} << 10;
constexpr std::size_t KEPT_BY_GROWN_READERS = std::size_t{64} << 20;

// The readers that the descriptors to be had allow the default to grow to, from `first` (what
// it starts with, within them already) up to MOST_GROWN_READERS: as for the readers started,
// no more than half of them, since each reader holds a container's descriptor.
unsigned grown_readers_most(unsigned first) {
    return std::max<unsigned>(first, static_cast<unsigned>(std::min<std::size_t>(
                                         descriptor_room() / 2, MOST_GROWN_READERS)));
}

// A thread's clocks and context switches, for the time a job spent on a processor and off it,
// and whether its thread left the processor more often by waiting than by being preempted.
struct Clocks {
    std::chrono::steady_clock::time_point wall;
    std::chrono::nanoseconds processor;
    long gave_up = 0; // voluntary context switches
    long taken = 0;   // involuntary ones

    static Clocks now() {
        timespec processor{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &processor);
        rusage usage{};
        ::getrusage(RUSAGE_THREAD, &usage);
        return {std::chrono::steady_clock::now(),
                std::chrono::seconds(processor.tv_sec) +
                    std::chrono::nanoseconds(processor.tv_nsec),
                usage.ru_nvcsw, usage.ru_nivcsw};
    }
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
// Tabulets from this long on are handed out one at a time.
constexpr std::size_t ONE_AT_A_TIME_FROM = std::size_t{64} << 10;
// The room a reader takes for its containers when it starts on them, one at a time: a Tabulet of
// the usual few kilobytes, its document, values and row fit in it, so that such a reader never
// asks for more. A container that takes more asks in steps of this size as it is parsed.
constexpr std::size_t FIRST_ROOM = std::size_t{1} << 20;

// How far readers ahead of the worker may go by memory: the rows of the results done and not yet
// taken (RowSource::READ_AHEAD_BYTES, estimated from the largest row so far), and what the
// containers being read really take (RowSource::READING_BYTES): each reader holds room for the
// container in its hands, measured while its Tabulet is parsed and converted (a Meter), and waits
// for more while the readers hold the bound. The reader of the job that the worker takes next
// always goes on, and so does a reader that no other is inside a container beside, so the run
// never stalls; the most it takes beyond the bound is that one container. A reader asks for as many
// of its job's containers at once as fit: with 15 readers of small containers, asking for each on
// its own made the budget's lock the one they queued for.
class ReadAheadBudget {
  public:
    explicit ReadAheadBudget(AllocatorRoom& room) : allocator_room_(room) {}

    // Before a reader of job `number` starts its next containers, `wanted` of them: waits until
    // at least one fits, and gives how many it may read now, with FIRST_ROOM taken for them;
    // 0 once stopped.
    std::size_t enter(std::uint64_t number, std::size_t wanted) {
        std::unique_lock lock(mutex_);
        std::size_t admitted = 0;
        const auto may_go = [&] {
            admitted = fitting(number, wanted);
            return stopped_ || admitted > 0;
        };
        if (!may_go()) {
            crowded(lock);
        }
        room_.wait(lock, may_go);
        if (stopped_) {
            return 0;
        }
        ++inside_;
        room_bytes_ += FIRST_ROOM;
        return admitted;
    }
    // A reader of job `number` that holds `held` needs `wanted` in all: waits until it fits (or
    // the reader may go on anyway, as above); false once stopped.
    bool grow(std::uint64_t number, std::size_t held, std::size_t wanted) {
        std::unique_lock lock(mutex_);
        const auto may_go = [&] {
            return stopped_ || room_bytes_ - held + wanted <= RowSource::READING_BYTES ||
                   number == front_ || inside_ == 1;
        };
        if (!may_go()) {
            crowded(lock);
        }
        room_.wait(lock, may_go);
        if (stopped_) {
            return false;
        }
        room_bytes_ = room_bytes_ - held + wanted;
        return true;
    }
    // A reader gives back room it holds beyond what its containers still take.
    void shrink(std::size_t held, std::size_t kept) {
        std::lock_guard lock(mutex_);
        room_bytes_ = room_bytes_ - held + kept;
        room_.notify_all();
    }
    // After its containers: the reader gives back the room it held, and the rows they gave are
    // held until the worker is done with the job.
    void leave(std::size_t held, std::size_t row_bytes, std::size_t longest_row,
               std::size_t longest_text) {
        std::lock_guard lock(mutex_);
        --inside_;
        room_bytes_ -= held;
        held_ += row_bytes;
        longest_row_ = std::max(longest_row_, longest_row);
        longest_text_ = std::max(longest_text_, longest_text);
        recent_text_ = longest_text;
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
    // How many candidates a job is to hold: RUN, or fewer when rows are so long that the rows of
    // a job, which the worker takes only once all of them are read, would hold more than half
    // of READ_AHEAD_BYTES (a `select *` row of 350,000 values takes 17 MB); one until the first
    // container is read, as nothing is known of rows before, and one while the Tabulets read
    // last are so long that each takes milliseconds: 300 of 1 MB in jobs of eight left some of 15
    // readers a third job while the others had none.
    std::size_t run_length() {
        std::lock_guard lock(mutex_);
        if (!read_once_ || recent_text_ >= ONE_AT_A_TIME_FROM) {
            return 1;
        }
        if (longest_row_ == 0) {
            return RUN;
        }
        return std::clamp<std::size_t>(RowSource::READ_AHEAD_BYTES / 2 / longest_row_, 1, RUN);
    }
    // The longest Tabulet text read so far: what a reader's buffers may keep between containers.
    std::size_t longest_text() {
        std::lock_guard lock(mutex_);
        return longest_text_;
    }
    void stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        room_.notify_all();
    }

  private:
    // Readers are to wait for room in memory: the room the allocator keeps for the others goes
    // back first, outside the lock.
    void crowded(std::unique_lock<std::mutex>& lock) {
        lock.unlock();
        allocator_room_.crowded();
        lock.lock();
    }

    // Under `mutex_`: how many of `wanted` more containers fit. Until one container has been read
    // nothing is known of their rows: one at a time.
    std::size_t fitting(std::uint64_t number, std::size_t wanted) const {
        std::size_t count = 0;
        if (room_bytes_ + FIRST_ROOM <= RowSource::READING_BYTES) {
            while (read_once_ && count < wanted &&
                   held_ + count * longest_row_ < RowSource::READ_AHEAD_BYTES) {
                ++count;
            }
        }
        // Past the first container a reader that is not the front's waits whatever the others
        // do: the front's reader always goes on, so the run goes on, and rows waiting to be
        // taken stay within READ_AHEAD_BYTES and the front's.
        return count == 0 && (number == front_ || (!read_once_ && inside_ == 0)) ? 1 : count;
    }

    AllocatorRoom& allocator_room_;
    std::mutex mutex_;
    std::condition_variable room_; // any of the below changed
    std::size_t held_ = 0;
    std::size_t inside_ = 0;     // readers inside containers
    std::size_t room_bytes_ = 0; // the room they hold
    std::size_t longest_row_ = 0;
    std::size_t longest_text_ = 0;
    std::size_t recent_text_ = 0; // the longest of the containers a reader left last
    bool read_once_ = false;
    std::uint64_t front_ = 0;
    bool stopped_ = false;
};

// The room one reader holds in the budget for its containers, which it reads one after another:
// what the container in its hands takes, and the rows of those it read before.
class ReaderMeter final : public reading::Meter {
  public:
    ReaderMeter(ReadAheadBudget& budget, std::uint64_t number) : budget_(budget), number_(number) {}

    bool grown(std::size_t bytes) override {
        reached(rows_ + bytes);
        return cover(rows_ + bytes);
    }
    bool converting() override {
        reached(rows_ + 2 * document_bytes_);
        return cover(rows_ + 2 * document_bytes_);
    }
    void done(std::size_t row_bytes) override {
        rows_ += row_bytes;
        const std::size_t kept = std::max(FIRST_ROOM, rows_);
        if (held_ > kept) {
            budget_.shrink(held_, kept);
            held_ = kept;
        }
    }
    std::size_t held() const { return held_; }

  private:
    bool cover(std::size_t bytes) {
        if (bytes <= held_) {
            return true;
        }
        const std::size_t wanted = (bytes + FIRST_ROOM - 1) / FIRST_ROOM * FIRST_ROOM;
        if (!budget_.grow(number_, held_, wanted)) {
            return false;
        }
        held_ = wanted;
        return true;
    }

    ReadAheadBudget& budget_;
    std::uint64_t number_;
    std::size_t held_ = FIRST_ROOM; // taken by ReadAheadBudget::enter
    std::size_t rows_ = 0;
};

} // namespace

// The worker walks and hands out the entries in jobs of RUN candidates as long as the window of
// jobs out has room and the results waiting hold less than READ_AHEAD_BYTES; the readers read
// them; the worker takes the jobs back in the order handed out, waiting for the one it needs
// next. A stop of the run stops the readers and the budget's waits at once.
struct RowSource::Pool {
    ScanState& state;
    AllocatorRoom& room;
    ReadAheadBudget budget;
    // Readers numbered above `busy` take jobs only while the jobs read wait on storage (growth
    // says how many); it is kept only when the pool may have such readers. `reader_count` are
    // started at once, up to `most` once reads wait.
    unsigned reader_count;
    unsigned busy;
    unsigned most;
    std::mutex growth_mutex; // guards `growth`, and orders its changes as they reach the pool
    ReaderGrowth growth;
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

    Pool(ScanState& scan, AllocatorRoom& allocator_room, unsigned readers_wanted,
         unsigned busy_readers, unsigned most_readers)
        : state(scan), room(allocator_room), budget(allocator_room), reader_count(readers_wanted),
          busy(busy_readers), most(std::max(most_readers, readers_wanted)),
          growth(busy, reader_count, most),
          readers(
              reader_count,
              std::max<std::size_t>(
                  1, std::min<std::size_t>(READ_AHEAD_PER_READER * most, READ_AHEAD_MAX) / RUN),
              [this](Job& job, std::stop_token stop) { read_job(job, stop); },
              [this](unsigned number) {
                  threadname::name_current_thread(std::string(READ_THREAD_NAME) +
                                                  std::to_string(number));
                  room.reader_started();
              },
              most),
          on_stop(scan.stop, StopAll{this}) {
        readers.set_active(busy);
    }

    ~Pool() { stop(); }

    void stop() {
        budget.stop();
        readers.stop();
    }

    void read_job(Job& job, const std::stop_token& stop) {
        const bool timed = busy < most;
        const Clocks start = timed ? Clocks::now() : Clocks{};
        std::chrono::nanoseconds waited_for_room{0};
        read_entries(job, stop, timed ? &waited_for_room : nullptr);
        if (timed) {
            const Clocks end = Clocks::now();
            const auto on_processor = end.processor - start.processor;
            const auto off_processor =
                std::chrono::duration_cast<std::chrono::nanoseconds>(end.wall - start.wall) -
                on_processor - waited_for_room;
            // Under the lock, so that the changes reach the pool in the order made.
            std::lock_guard lock(growth_mutex);
            const unsigned before = growth.active();
            const bool blocked = end.gave_up - start.gave_up > end.taken - start.taken;
            unsigned active = growth.count(on_processor, off_processor, blocked);
            if (active > before && active > reader_count) {
                active = growth.limit(static_cast<unsigned>(
                    KEPT_BY_GROWN_READERS / (KEPT_PER_READER + budget.longest_text())));
            }
            if (active != before) {
                readers.set_active(active);
            }
        }
    }

    // Reads the job's candidates; adds the time spent waiting for room in memory to
    // `waited_for_room` when one is given.
    void read_entries(Job& job, const std::stop_token& stop,
                      std::chrono::nanoseconds* waited_for_room) {
        std::size_t left = 0; // candidates not read yet
        for (std::size_t i = 0; i < job.size; ++i) {
            left += job.entries[i].candidate.has_value();
        }
        std::size_t i = 0;
        while (left > 0) {
            const auto before = waited_for_room ? std::chrono::steady_clock::now()
                                                : std::chrono::steady_clock::time_point{};
            const std::size_t admitted = budget.enter(job.number, left);
            if (waited_for_room != nullptr) {
                *waited_for_room += std::chrono::steady_clock::now() - before;
            }
            if (admitted == 0) {
                return;
            }
            std::size_t read = 0;
            std::size_t bytes = 0;
            std::size_t longest_row = 0;
            std::size_t longest_text = 0;
            ReaderMeter meter(budget, job.number);
            // A stopped run's results are dropped anyway: no container is started after a stop.
            for (; read < admitted && !stop.stop_requested(); ++i) {
                Job::Entry& entry = job.entries[i];
                if (!entry.candidate) {
                    continue;
                }
                ++reads;
                read_candidate(state, std::move(*entry.candidate), entry.outcome, nullptr, &meter);
                entry.candidate.reset();
                room.after(meter.peak());
                bytes += entry.outcome.bytes;
                longest_row = std::max(longest_row, entry.outcome.bytes);
                longest_text = std::max(longest_text, entry.outcome.text_bytes);
                ++read;
            }
            budget.leave(meter.held(), bytes, longest_row, longest_text);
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
            const std::size_t run = budget.run_length();
            for (std::size_t candidates = 0; candidates < run;) {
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
    AllocatorRoom room{READING_BYTES + READ_AHEAD_BYTES};
};

RowSource::RowSource(ScanState& state, unsigned readers)
    : state_(state), outcome_(std::make_unique<Reading>()) {
    unsigned busy = readers;
    const bool chosen = readers == 0;
    if (chosen) {
        readers = default_readers();
        busy = std::min(readers, std::max(1u, std::thread::hardware_concurrency()));
    }
    // Each reader holds a container's descriptor, the walk its folders: no more readers than
    // half the descriptors to be had (those that run out wait for one, see DescriptorWait).
    readers = static_cast<unsigned>(
        std::clamp<std::size_t>(descriptor_room() / 2, 1, std::max(readers, 1u)));
    busy = std::min(busy, readers);
    // The default grows past its readers while reads wait on storage; -j N stays at N.
    const unsigned most = chosen && busy < readers ? grown_readers_most(readers) : readers;
    if (readers <= 1) {
        return;
    }
    pool_ = std::make_unique<Pool>(state, outcome_->room, readers, busy, most);
}

RowSource::~RowSource() {
    outcome_->room.ending();
    pool_.reset(); // joins the readers, which give back what their arenas keep as they end
}

std::optional<Found> RowSource::next() {
    if (!pool_) {
        return read_in_turn(state_, outcome_->value, sequential_reads_, &outcome_->room);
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
