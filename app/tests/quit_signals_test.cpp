// The four quitting signals reach the watcher instead of ending the process; an ignored one stays
// ignored, and the mask is given back. The process sends them to itself, so this binary holds no
// other thread that could take one.
#include "app/quit_signals.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Counts the calls of the quit callback and lets a test wait for one.
struct Calls {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    void add() {
        std::lock_guard lock(mutex);
        ++count;
        changed.notify_all();
    }
    bool wait_for(int wanted, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return count >= wanted; });
    }
};

bool blocked(int signal) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

// Started as a background job or under nohup, the tests inherit some of these ignored, which
// QuitSignals rightly leaves alone: the cases that need a signal's default action set it.
void default_action(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ASSERT_EQ(::sigaction(signal, &action, nullptr), 0);
}

TEST(QuitSignals, EachQuittingSignalAsksToCloseAndTheProcessGoesOn) {
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        default_action(signal);
        Calls calls;
        {
            app::QuitSignals signals;
            EXPECT_TRUE(blocked(signal)) << signal;
            signals.on_quit([&] { calls.add(); });
            EXPECT_FALSE(signals.received());
            ASSERT_EQ(::kill(::getpid(), signal), 0);
            EXPECT_TRUE(calls.wait_for(1, std::chrono::seconds(10))) << signal;
            EXPECT_TRUE(signals.received());
        }
        EXPECT_FALSE(blocked(signal)) << "the mask is given back";
    }
}

TEST(QuitSignals, ASignalBeforeTheWindowExistsClosesItAtOnce) {
    default_action(SIGTERM);
    app::QuitSignals signals;
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    for (int i = 0; i < 10000 && !signals.received(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(signals.received());
    bool called = false;
    signals.on_quit([&] { called = true; });
    EXPECT_TRUE(called) << "on the calling thread, before on_quit returns";
}

TEST(QuitSignals, AnIgnoredSignalStaysIgnored) {
    // As nohup starts a program: a hang-up is not a reason to close.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old {};
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &old), 0);
    Calls calls;
    {
        app::QuitSignals signals;
        signals.on_quit([&] { calls.add(); });
        EXPECT_FALSE(blocked(SIGHUP));
        ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
        EXPECT_FALSE(calls.wait_for(1, std::chrono::milliseconds(200)));
        EXPECT_FALSE(signals.received());
    }
    struct sigaction now {};
    ASSERT_EQ(::sigaction(SIGHUP, &old, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
}

} // namespace
