/*
 * Starts a child with posix_spawnp and offers the calls to read its output and wait for it.
 * `start` describes the child's descriptors and signals in a `SpawnSetup`, then hands back the pid
 * and, if asked, the read end of a pipe. The caller drains that with `read_all` before `collect`,
 * since a child blocked on a full pipe never ends.
 */
#include "spawn/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace spawn {

namespace {

// The spawn attribute objects, whose destroy calls are easy to miss on early returns.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    // A copy would destroy the same underlying objects a second time.
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The spawn functions return their error number instead of setting errno, so the number is passed
// in.
std::error_code os_error(int error) {
    return {error, std::system_category()};
}

} // namespace

std::expected<Child, std::error_code> start(const std::vector<std::string>& argv,
                                            bool read_output) {
    if (argv.empty()) {
        return std::unexpected(os_error(EINVAL));
    }
    int out[2] = {-1, -1};
    // Close-on-exec keeps both ends out of programs that other threads start meanwhile; the dup2
    // copy in the child doesn't inherit the flag.
    if (read_output && ::pipe2(out, O_CLOEXEC) != 0) {
        return std::unexpected(os_error(errno));
    }
    SpawnSetup setup;
    // File actions run in the order added. The dup2 must precede the closefrom, which closes the
    // pipe's original descriptors.
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (read_output) {
        posix_spawn_file_actions_adddup2(&setup.actions, out[1], STDOUT_FILENO);
    }
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    sigset_t empty;
    sigemptyset(&empty);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&setup.attributes, &empty);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    // Without these flags the mask and default set above are ignored.
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        // The pointers borrow from `argv`, which outlives the call; posix_spawnp doesn't modify
        // the strings.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    Child child;
    int error = ::posix_spawnp(&child.pid, args[0], &setup.actions, &setup.attributes, args.data(),
                               environ);
    // While this copy of the write end stays open, `read_all` would never see the end.
    if (read_output) {
        ::close(out[1]);
    }
    if (error != 0) {
        if (read_output) {
            ::close(out[0]);
        }
        return std::unexpected(os_error(error));
    }
    child.output = out[0];
    return child;
}

std::string read_all(int fd) {
    std::string data;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            data.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            // Errors other than EINTR also end the loop, keeping what has arrived.
            break;
        }
    }
    ::close(fd);
    return data;
}

void wait_ended(pid_t pid) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
}

int collect(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace spawn
