// A pool of threads that works through jobs in the order they are handed out and gives them back
// done in that same order. One thread, the owner, hands jobs out and takes them back; at most
// `window` jobs are out at a time, so the threads never get further ahead of the owner than
// that. The threads wait on condition variables that are notified under the pool's lock
// whenever what they wait for changes; nothing polls. The owner alone looks at the job it needs
// for a short while before it sleeps (SPIN).
//
// The pool may grow: set_active past the threads started starts more, up to the most given, and
// they stay until the pool is dropped (a lower count only idles them).
//
// Stopping lets each thread end the job in its hands (work that looks at its stop token may cut
// it short) and start no other; the destructor stops the threads and joins them. With no thread
// at all (none asked for, or none to be had) the owner works each job itself as it takes it.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace query {

template <typename Job> class OrderedPool {
  public:
    // Runs once for each job, on one of the pool's threads and outside the pool's lock.
    using Work = std::function<void(Job&, std::stop_token)>;
    // Runs first on each thread, with the thread's number counted from 1.
    using Start = std::function<void(unsigned)>;

    // When the threads are the slower side, the owner waits for nearly every job, and the
    // thread that ends it would otherwise wake the owner with a system call each time: with 4
    // threads reading small warm containers, looking for this long first made the run 1.5 to
    // 5 % faster (bench/engine.sh, 15 processors); with 15 threads it made no difference.
    static constexpr std::chrono::microseconds SPIN{50};

    // Starts up to `threads` threads: as many as the system gives (thread_count()), all of
    // them taking jobs until set_active says otherwise. set_active may start more, up to
    // `most_threads` in all, when at least one thread started here.
    OrderedPool(unsigned threads, std::size_t window, Work work, Start start = {},
                unsigned most_threads = 0)
        : work_(std::move(work)), start_(std::move(start)),
          slots_(std::max<std::size_t>(window, 1)), active_(threads),
          most_(std::max(threads, most_threads)) {
        std::lock_guard lock(mutex_);
        start_threads(threads);
        threaded_ = !threads_.empty();
    }
    ~OrderedPool() {
        stop();
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }
    OrderedPool(const OrderedPool&) = delete;
    OrderedPool& operator=(const OrderedPool&) = delete;

    std::size_t thread_count() const {
        std::lock_guard lock(mutex_);
        return threads_.size();
    }
    std::size_t window() const { return slots_.size(); }

    // The owner's: whether `window` jobs are out, so that none may be handed out before one is
    // taken back.
    bool full() const { return handed_ - taken_ == slots_.size(); }

    // The owner's: gives a job to the threads; full() must be false. False, and the job is
    // dropped, once the pool is stopped.
    bool hand_out(Job job) {
        std::lock_guard lock(mutex_);
        if (stop_.stop_requested()) {
            return false;
        }
        Slot& slot = slots_[handed_ % slots_.size()];
        slot.job = std::move(job);
        slot.done = false;
        slot.seen_done.store(false, std::memory_order_relaxed);
        ++handed_;
        job_ready_.notify_one();
        return true;
    }

    // The owner's: the oldest job out, once it is done, waiting for it if need be; nothing when
    // no job is out or the pool is stopped.
    std::optional<Job> take() {
        if (handed_ == taken_) {
            return std::nullopt;
        }
        Slot& slot = slots_[taken_ % slots_.size()];
        if (threaded_) {
            spin_until_done(slot);
        }
        {
            std::unique_lock lock(mutex_);
            if (!threaded_ && !stop_.stop_requested()) {
                lock.unlock();
                work_(slot.job, stop_.get_token());
                lock.lock();
                slot.done = true;
            }
            job_done_.wait(lock, [&] { return slot.done || stop_.stop_requested(); });
            if (stop_.stop_requested()) {
                return std::nullopt;
            }
            ++taken_;
        }
        // No thread touches a done job, and its slot is handed out again only by the owner.
        return std::move(slot.job);
    }

    // From any thread: only the threads numbered up to `count` take jobs from now on (the others
    // end the job in their hands first); at least one always does. Threads up to that count
    // that were not started yet are started now, within the most given at construction.
    void set_active(unsigned count) {
        std::lock_guard lock(mutex_);
        active_ = std::max(count, 1u);
        if (threaded_ && !stop_.stop_requested()) {
            start_threads(std::min(active_, most_));
        }
        activated_.notify_all();
        job_ready_.notify_all();
    }

    // From any thread: the threads start no further job, the jobs in their hands see their stop
    // token set, and take() gives nothing from now on.
    void stop() {
        // Callbacks registered on the token run here, before the lock is taken.
        stop_.request_stop();
        std::lock_guard lock(mutex_);
        activated_.notify_all();
        job_ready_.notify_all();
        job_done_.notify_all();
    }

  private:
    struct Slot {
        Job job{};
        bool done = false; // the truth, under the lock
        // Set with `done`, for the owner to look at without the lock while it spins.
        std::atomic<bool> seen_done{false};
    };

    // Under `mutex_`: starts threads until there are `count`; the first the system refuses ends
    // the pool's growth.
    void start_threads(unsigned count) {
        threads_.reserve(count);
        while (threads_.size() < count) {
            const unsigned number = static_cast<unsigned>(threads_.size()) + 1;
            try {
                threads_.emplace_back([this, number] {
                    if (start_) {
                        start_(number);
                    }
                    work_jobs(number);
                });
            } catch (const std::system_error&) {
                most_ = static_cast<unsigned>(threads_.size());
                return;
            }
        }
    }

    static void spin_until_done(const Slot& slot) {
        const auto until = std::chrono::steady_clock::now() + SPIN;
        for (unsigned round = 1; !slot.seen_done.load(std::memory_order_acquire); ++round) {
            if (round % 64 == 0 && std::chrono::steady_clock::now() >= until) {
                return;
            }
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#elif defined(__aarch64__)
            asm volatile("yield");
#endif
        }
    }

    void work_jobs(unsigned number) {
        std::unique_lock lock(mutex_);
        while (true) {
            // Apart from the active threads, so that a hand-out wakes one that takes the job.
            activated_.wait(lock, [&] { return number <= active_ || stop_.stop_requested(); });
            job_ready_.wait(lock, [&] {
                return number > active_ || started_ < handed_ || stop_.stop_requested();
            });
            if (stop_.stop_requested()) {
                return;
            }
            if (number > active_) {
                continue;
            }
            const std::uint64_t job = started_++;
            Slot& slot = slots_[job % slots_.size()];
            lock.unlock();
            work_(slot.job, stop_.get_token());
            lock.lock();
            slot.done = true;
            slot.seen_done.store(true, std::memory_order_release);
            if (job == taken_) {
                job_done_.notify_one();
            }
        }
    }

    Work work_;
    Start start_;
    mutable std::mutex mutex_;
    std::condition_variable activated_; // active_ changed, or the pool stopped
    std::condition_variable job_ready_; // handed_ grew, active_ changed, or the pool stopped
    std::condition_variable job_done_;  // the owner's next job is done, or the pool stopped
    std::stop_source stop_;
    // Ring of the jobs out, job n in slot n % window; changed under `mutex_`. Jobs are numbered in
    // the order handed out: taken_ <= started_ <= handed_ <= taken_ + window. The owner alone
    // changes `handed_` and `taken_`, so it reads them without the lock.
    std::vector<Slot> slots_;
    std::uint64_t handed_ = 0;
    std::uint64_t started_ = 0;
    std::uint64_t taken_ = 0;
    unsigned active_; // threads numbered above it take no job
    unsigned most_;   // threads that may be started in all
    // Set once by the constructor: whether threads work the jobs, or the owner.
    bool threaded_ = false;
    // Grows under `mutex_` until the pool is stopped; joined by the destructor.
    std::vector<std::thread> threads_;
};

} // namespace query
