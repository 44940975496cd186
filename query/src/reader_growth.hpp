// How many of the default readers take jobs: as many as there are processors while the reads
// keep them busy, and more while they wait on storage, growing in steps for as long as they go on
// waiting and back to the processors' count once they stop.
#pragma once

#include <algorithm>
#include <chrono>

namespace query {

class ReaderGrowth {
  public:
    // The score counts jobs that waited on storage up and the others down, within [0, MOST]; from
    // BOUND_AT up the readers beyond the processors take jobs. A score that stays at MOST doubles
    // them (up to `most`), starting again from AFTER_GROWTH, so that each step needs as many jobs
    // more that waited.
    static constexpr int MOST = 16;
    static constexpr int BOUND_AT = 4;
    static constexpr int AFTER_GROWTH = 10;

    // `busy` readers (the processors) take jobs while the reads do not wait; `first` once they
    // do; at most `most` in all.
    ReaderGrowth(unsigned busy, unsigned first, unsigned most)
        : busy_(std::max(busy, 1u)), first_(std::max(first, busy_)), most_(std::max(most, first_)),
          active_(busy_) {}

    unsigned active() const { return active_; }

    // A job took `on` on a processor and `off` off it (beyond any wait for room in memory), and
    // `blocked` says whether its thread gave up the processor more often than it was made to
    // (context switches: a read that waits gives it up, a thread whose turn is over is made to).
    // It waited on storage when it was blocked and the time off is more than taking turns for
    // the processors explains: with `active` readers on `busy` processors a reader waits for a
    // processor up to active / busy times as long as it runs. Other programs busy on the
    // processors make it wait longer still, but not blocked. Gives the readers that take jobs
    // from now on.
    unsigned count(std::chrono::nanoseconds on, std::chrono::nanoseconds off, bool blocked = true) {
        const bool waited = blocked && off.count() * busy_ > on.count() * (busy_ + active_);
        score_ = std::clamp(score_ + (waited ? 1 : -1), 0, MOST);
        if (score_ < BOUND_AT) {
            active_ = busy_;
        } else if (active_ == busy_) {
            active_ = first_;
        } else if (score_ == MOST && active_ < most_) {
            active_ = std::min(2 * active_, most_);
            score_ = AFTER_GROWTH;
        }
        return active_;
    }

    // Holds the readers at `most` at the highest (a bound that memory sets once Tabulets are
    // known to be big), never below the first step; gives the readers that take jobs.
    unsigned limit(unsigned most) {
        active_ = std::min(active_, std::max(most, first_));
        return active_;
    }

  private:
    unsigned busy_;
    unsigned first_;
    unsigned most_;
    unsigned active_;
    int score_ = 0;
};

} // namespace query
