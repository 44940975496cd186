/*
 * Runs real `sh` children and checks what they see: their arguments, standard input, descriptors
 * and signal state. It also covers a program that doesn't exist and the two-step wait, where
 * `wait_ended` must leave the child for `collect`.
 */
#include "spawn/spawn.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

// Returns the raw wait status, which is 0 just when the child exited with 0; -1 means it never
// started.
int status_of(const std::vector<std::string>& argv) {
    auto child = spawn::start(argv);
    EXPECT_TRUE(child.has_value()) << argv.back();
    return child ? spawn::collect(child->pid) : -1;
}

// A signal set from /proc/PID/status ("SigBlk:\t0000000000010000").
unsigned long long mask(const std::string& status, const std::string& field) {
    auto at = status.find(field + ":\t");
    // A missing field gives all ones, so the zero checks below fail instead of passing unnoticed.
    return at == std::string::npos ? ~0ull
                                   : std::stoull(status.substr(at + field.size() + 2), nullptr, 16);
}

TEST(Start, RunsTheProgramDirectlyAndReadsWhatItPrints) {
    // The second "sh" becomes $0 and the odd string $1. `read` fails at once on /dev/null, which
    // prints "eof".
    auto child = spawn::start(
        {"sh", "-c", "printf '%s|' \"$1\"; read x || echo eof", "sh", "a 'b' $(c) ; d"}, true);
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ(spawn::read_all(child->output), "a 'b' $(c) ; d|eof\n");
    int status = spawn::collect(child->pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Start, TheChildGetsNoOtherDescriptorAndDefaultSignals) {
    // A descriptor without close-on-exec, as a library might leave one.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string leaked = std::to_string(fds[1]);
    EXPECT_EQ(status_of({"sh", "-c", "[ ! -e /proc/self/fd/" + leaked + " ]"}), 0);
    ::close(fds[0]);
    ::close(fds[1]);

    // Blocked and ignored here, as this program's threads may have them; the child starts clean.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigset_t old;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &old), 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    sigaction(SIGPIPE, &ignore, &before);
    auto child = spawn::start({"sh", "-c", "grep -E '^(SigBlk|SigIgn)' /proc/self/status"}, true);
    // Restored before the first ASSERT, which would return early and leave the changed signals to
    // later tests.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    sigaction(SIGPIPE, &before, nullptr);
    ASSERT_TRUE(child.has_value());
    std::string masks = spawn::read_all(child->output);
    spawn::collect(child->pid);
    EXPECT_EQ(mask(masks, "SigBlk"), 0u) << masks;
    // Signal n is bit n - 1, so SIGPIPE, 13 on Linux, is 0x1000. Other ignored signals may be
    // inherited and are not checked.
    EXPECT_EQ(mask(masks, "SigIgn") & (1u << (SIGPIPE - 1)), 0u) << masks;
}

TEST(Start, AMissingProgramIsNotFound) {
    // Asks for output too, so the failure comes after the pipe was made.
    auto child = spawn::start({"no-such-program-anywhere"}, true);
    ASSERT_FALSE(child.has_value());
    EXPECT_EQ(child.error(), std::errc::no_such_file_or_directory);
}

TEST(WaitEnded, LeavesTheChildToCollect) {
    auto child = spawn::start({"sh", "-c", "exit 4"});
    ASSERT_TRUE(child.has_value());
    spawn::wait_ended(child->pid);
    // Signal 0 sends nothing and just checks that the pid exists, which holds for an ended child
    // until it is collected.
    EXPECT_EQ(::kill(child->pid, 0), 0) << "still taken until collected";
    int status = spawn::collect(child->pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4);
}

} // namespace
