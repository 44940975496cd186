// How many default readers take jobs: the processors' count while reads keep them busy, more in
// steps while reads wait on storage, and back once they stop waiting; taking turns for the
// processors, among the readers or with other programs, is never taken for waiting on storage.
#include "reader_growth.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace query {
namespace {

using namespace std::chrono_literals;

// The readers active after each of `jobs` jobs of `on` and `off` processor time.
std::vector<unsigned> levels(ReaderGrowth& growth, int jobs, std::chrono::nanoseconds on,
                             std::chrono::nanoseconds off) {
    std::vector<unsigned> out;
    for (int i = 0; i < jobs; ++i) {
        out.push_back(growth.count(on, off));
    }
    return out;
}

// The distinct levels in order, as a text such as "15 30 60".
std::string steps(const std::vector<unsigned>& levels) {
    std::string out;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (i == 0 || levels[i] != levels[i - 1]) {
            out += (out.empty() ? "" : " ") + std::to_string(levels[i]);
        }
    }
    return out;
}

TEST(ReaderGrowth, GrowsInStepsWhileReadsWaitOnStorageAndFallsBackOnceTheyStop) {
    ReaderGrowth growth(15, 30, 128);
    EXPECT_EQ(growth.active(), 15u);
    // A millisecond per operation against 20 microseconds of processor time per job.
    const auto waiting = levels(growth, 200, 20us, 4ms);
    EXPECT_EQ(steps(waiting), "15 30 60 120 128");
    // The first step comes after BOUND_AT jobs that waited, as before the pool could grow.
    EXPECT_EQ(waiting[ReaderGrowth::BOUND_AT - 2], 15u);
    EXPECT_EQ(waiting[ReaderGrowth::BOUND_AT - 1], 30u);
    EXPECT_EQ(waiting.back(), 128u);
    // Storage fast again: back to the processors' count, then up again when it slows.
    EXPECT_EQ(steps(levels(growth, 40, 20us, 1us)), "128 15");
    EXPECT_EQ(growth.active(), 15u);
    EXPECT_EQ(steps(levels(growth, 20, 20us, 4ms)), "15 30 60");
}

TEST(ReaderGrowth, TakesTurnsForTheProcessorsForNoWaitOnStorage) {
    // Jobs all on the processors: with `active` readers on 15 processors each is off them for
    // up to active / 15 times its time on them. From any level that falls back to the
    // processors' count and stays there.
    for (unsigned from : {15u, 30u, 60u, 120u}) {
        ReaderGrowth growth(15, 30, 128);
        while (growth.active() < from) {
            growth.count(20us, 100ms); // jobs that waited long
        }
        ASSERT_EQ(growth.active(), from);
        std::vector<unsigned> seen;
        for (int i = 0; i < 60; ++i) {
            const auto turns = 20us * growth.active() / 15 - 1us;
            seen.push_back(growth.count(20us, turns));
        }
        EXPECT_LE(*std::max_element(seen.begin(), seen.end()), from);
        EXPECT_EQ(std::vector<unsigned>(seen.begin() + ReaderGrowth::MOST, seen.end()),
                  std::vector<unsigned>(seen.size() - ReaderGrowth::MOST, 15u))
            << from;
    }
}

TEST(ReaderGrowth, TakesAWaitForOtherProgramsForNoWaitOnStorage) {
    // Off the processors for long, but preempted more often than blocked: the processors are
    // busy with other programs, and more readers would only make it worse.
    ReaderGrowth growth(15, 30, 128);
    std::vector<unsigned> seen;
    for (int i = 0; i < 100; ++i) {
        seen.push_back(growth.count(20us, 4ms, false));
    }
    EXPECT_EQ(steps(seen), "15");
}

TEST(ReaderGrowth, StaysWithinItsMostAndTheLimitGiven) {
    ReaderGrowth fixed(15, 30, 30);
    EXPECT_EQ(steps(levels(fixed, 100, 20us, 4ms)), "15 30");
    ReaderGrowth limited(15, 30, 128);
    levels(limited, 100, 20us, 4ms);
    EXPECT_EQ(limited.limit(50), 50u);
    EXPECT_EQ(limited.limit(10), 30u) << "never below the first step";
    // One processor, no readers beyond it: nothing to grow.
    ReaderGrowth one(1, 1, 1);
    EXPECT_EQ(steps(levels(one, 50, 20us, 4ms)), "1");
}

} // namespace
} // namespace query
