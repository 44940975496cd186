// The order-keeping pool: jobs come back in the order handed out whatever order the threads end
// them in, never more than the window is out, a stop ends it promptly with every thread joined,
// and with no thread the owner works the jobs itself.
#include "query/ordered_pool.hpp"

#include "query_testing/fixture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <string>

namespace query {
namespace {

using namespace std::chrono_literals;
using query_test::thread_count;
using query_test::thread_count_settled_at;

struct Job {
    int number = -1;
    int result = 0;
    std::chrono::microseconds pause{0};
};

// Jobs of random length, so that later ones often end first; the owner keeps the window full
// and checks each job as it comes back.
TEST(OrderedPool, GivesJobsBackInTheOrderHandedOutNeverMoreThanTheWindowOut) {
    struct Case {
        unsigned threads;
        std::size_t window;
    };
    for (const Case c : {Case{0, 3}, Case{1, 1}, Case{1, 4}, Case{3, 1}, Case{4, 2}, Case{8, 5}}) {
        std::atomic<int> working{0};
        std::atomic<int> most_working{0};
        std::atomic<int> started{0};
        OrderedPool<Job> pool(c.threads, c.window, [&](Job& job, std::stop_token) {
            const int now = ++working;
            int most = most_working.load();
            while (now > most && !most_working.compare_exchange_weak(most, now)) {
            }
            ++started;
            std::this_thread::sleep_for(job.pause);
            job.result = job.number * job.number;
            --working;
        });
        ASSERT_EQ(pool.thread_count(), c.threads);
        std::mt19937 random(c.threads * 100 + static_cast<unsigned>(c.window));
        constexpr int JOBS = 200;
        int handed = 0;
        int taken = 0;
        while (taken < JOBS) {
            while (handed < JOBS && !pool.full()) {
                pool.hand_out(Job{handed++, 0, std::chrono::microseconds(random() % 300)});
            }
            // The window holds: nothing past it was started.
            EXPECT_LE(started.load(), taken + static_cast<int>(c.window));
            std::optional<Job> job = pool.take();
            ASSERT_TRUE(job.has_value()) << "at " << taken;
            EXPECT_EQ(job->number, taken);
            EXPECT_EQ(job->result, taken * taken);
            ++taken;
        }
        EXPECT_FALSE(pool.take().has_value()) << "nothing is out";
        EXPECT_LE(most_working.load(), static_cast<int>(std::max(1u, c.threads)));
        EXPECT_EQ(started.load(), JOBS);
    }
}

TEST(OrderedPool, FullOnceTheWindowIsOutUntilTheOldestIsTaken) {
    OrderedPool<Job> pool(2, 3, [](Job& job, std::stop_token) { job.result = 1; });
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(pool.full());
        pool.hand_out(Job{i});
    }
    EXPECT_TRUE(pool.full());
    EXPECT_EQ(pool.take()->number, 0);
    EXPECT_FALSE(pool.full());
    pool.hand_out(Job{3});
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(pool.take()->number, i);
    }
}

// Every job blocks until stopped: a stop must end the jobs in hand, start none of those waiting,
// wake an owner waiting in take(), and leave no thread behind once the pool is gone.
TEST(OrderedPool, AStopWithJobsInFlightStartsNoOtherAndJoinsEveryThread) {
    const std::size_t before = thread_count();
    constexpr unsigned THREADS = 3;
    std::atomic<int> started{0};
    std::atomic<int> saw_stop{0};
    {
        OrderedPool<Job> pool(THREADS, 16, [&](Job&, std::stop_token stop) {
            ++started;
            while (!stop.stop_requested()) {
                std::this_thread::sleep_for(100us);
            }
            ++saw_stop;
        });
        EXPECT_EQ(thread_count(), before + THREADS);
        for (int i = 0; i < 16; ++i) {
            pool.hand_out(Job{i});
        }
        while (started.load() < static_cast<int>(THREADS)) {
            std::this_thread::sleep_for(100us);
        }
        std::thread stopper([&pool] {
            std::this_thread::sleep_for(20ms);
            pool.stop();
        });
        const auto waited_from = std::chrono::steady_clock::now();
        EXPECT_FALSE(pool.take().has_value()) << "the owner is woken by the stop";
        EXPECT_LT(std::chrono::steady_clock::now() - waited_from, 10s);
        stopper.join();
        EXPECT_FALSE(pool.hand_out(Job{16}));
        EXPECT_FALSE(pool.take().has_value());
    }
    EXPECT_EQ(started.load(), static_cast<int>(THREADS));
    EXPECT_EQ(saw_stop.load(), static_cast<int>(THREADS));
    EXPECT_EQ(thread_count_settled_at(before), before);
}

TEST(OrderedPool, DroppedWithJobsOutStopsAndJoins) {
    const std::size_t before = thread_count();
    std::atomic<int> started{0};
    {
        // Each job holds its thread until the pool stops, so however slow the machine, only
        // the four jobs in hand can have started when the pool is dropped.
        OrderedPool<Job> pool(4, 64, [&](Job&, std::stop_token stop) {
            ++started;
            while (!stop.stop_requested()) {
                std::this_thread::sleep_for(100us);
            }
        });
        for (int i = 0; i < 64; ++i) {
            pool.hand_out(Job{i});
        }
    }
    EXPECT_LE(started.load(), 4) << "jobs waiting were started after the pool was dropped";
    EXPECT_EQ(thread_count_settled_at(before), before);
}

// Only the active threads take jobs, and raising the count puts the others to work at once.
TEST(OrderedPool, OnlyTheThreadsSetActiveTakeJobs) {
    thread_local unsigned number = 0;
    std::mutex mutex;
    std::vector<unsigned> workers;
    OrderedPool<Job> pool(
        3, 8,
        [&](Job& job, std::stop_token) {
            std::this_thread::sleep_for(job.pause);
            std::lock_guard lock(mutex);
            workers.push_back(number);
        },
        [](unsigned n) { number = n; });
    pool.set_active(1);
    for (int i = 0; i < 8; ++i) {
        pool.hand_out(Job{i, 0, 200us});
    }
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(pool.take().has_value());
    }
    EXPECT_EQ(workers, std::vector<unsigned>(8, 1u));
    // Every job blocks until all three threads hold one: only so can they all end.
    std::atomic<int> holding{0};
    OrderedPool<Job> all(3, 3, [&](Job&, std::stop_token) {
        ++holding;
        while (holding.load() < 3) {
            std::this_thread::sleep_for(100us);
        }
    });
    all.set_active(1);
    for (int i = 0; i < 3; ++i) {
        all.hand_out(Job{i});
    }
    // The one active thread takes a job however busy the machine is; the other two, given time
    // to take one too, must not.
    for (int waited = 0; holding.load() == 0 && waited < 10000; ++waited) {
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(holding.load(), 1);
    all.set_active(3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(all.take().has_value());
    }
}

// Past the threads started, set_active starts more up to the most given; lowering it idles
// them, and every thread is joined when the pool is dropped, also one started after a stop was
// asked for (none is).
TEST(OrderedPool, GrowsToTheMostGivenWhenMoreAreSetActive) {
    const std::size_t before = thread_count();
    {
        std::atomic<int> holding{0};
        std::atomic<int> wanted{2};
        OrderedPool<Job> pool(
            2, 16,
            [&](Job& job, std::stop_token stop) {
                ++holding;
                const auto until = std::chrono::steady_clock::now() + 10s;
                while (holding.load() < wanted.load() && !stop.stop_requested() &&
                       std::chrono::steady_clock::now() < until) {
                    std::this_thread::sleep_for(100us);
                }
                job.result = holding.load();
            },
            {}, 6);
        EXPECT_EQ(pool.thread_count(), 2u);
        pool.set_active(5);
        EXPECT_EQ(pool.thread_count(), 5u);
        EXPECT_EQ(thread_count(), before + 5);
        // Five jobs that end only once five threads hold one each.
        wanted = 5;
        for (int i = 0; i < 5; ++i) {
            pool.hand_out(Job{i});
        }
        for (int i = 0; i < 5; ++i) {
            auto done = pool.take();
            ASSERT_TRUE(done.has_value());
            EXPECT_GE(done->result, 5) << "a job ended before five threads held one";
        }
        pool.set_active(40);
        EXPECT_EQ(pool.thread_count(), 6u) << "past the most given";
        pool.set_active(1);
        EXPECT_EQ(pool.thread_count(), 6u);
        pool.stop();
        pool.set_active(6);
        EXPECT_EQ(pool.thread_count(), 6u);
    }
    EXPECT_EQ(thread_count_settled_at(before), before);
    // A pool whose owner works the jobs never starts threads.
    OrderedPool<Job> none(
        0, 4, [](Job&, std::stop_token) {}, {}, 8);
    none.set_active(8);
    EXPECT_EQ(none.thread_count(), 0u);
}

TEST(OrderedPool, WithoutThreadsTheOwnerWorksEachJobAsItTakesIt) {
    const std::thread::id owner = std::this_thread::get_id();
    std::vector<int> worked;
    OrderedPool<Job> pool(0, 4, [&](Job& job, std::stop_token) {
        EXPECT_EQ(std::this_thread::get_id(), owner);
        worked.push_back(job.number);
    });
    pool.hand_out(Job{0});
    pool.hand_out(Job{1});
    EXPECT_TRUE(worked.empty());
    EXPECT_EQ(pool.take()->number, 0);
    EXPECT_EQ(worked, std::vector<int>{0});
    pool.stop();
    EXPECT_FALSE(pool.take().has_value());
    EXPECT_EQ(worked, std::vector<int>{0});
}

} // namespace
} // namespace query
