// The opener runs as a child process watched for a short while. xdg-open reports its own
// failures (no handler, no such file) within moments, but on success it may keep running for as
// long as the application it started, so the window cannot simply wait for it to exit.
#include "detail/launcher.hpp"

#include "threadname/threadname.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace content_file {

namespace {

std::string errno_text(int error) {
    return std::error_code(error, std::system_category()).message();
}

// RAII for the spawn attribute objects, whose destroy calls are easy to miss on early returns.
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
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

std::string status_text(const std::string& command, int status) {
    if (WIFSIGNALED(status)) {
        int signal = WTERMSIG(status);
        const char* name = ::strsignal(signal);
        return command + " was ended by signal " + std::to_string(signal) +
               (name != nullptr ? std::string(" (") + name + ")" : std::string());
    }
    return command + " exited with status " + std::to_string(WEXITSTATUS(status));
}

// Blocks in waitpid so the finished opener is collected whenever it ends; the thread needs
// nothing else and may still be waiting when the program exits.
void reap_later(pid_t pid) {
    try {
        std::thread([pid] {
            threadname::name_current_thread("quirebox-query opener");
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the opener did start, and the one zombie it leaves goes at exit.
    }
}

} // namespace

LaunchResult open_with_default_application(const std::filesystem::path& file,
                                           const LaunchOptions& options) {
    SpawnSetup setup;
    // The opener gets no terminal input and none of the window's descriptors (display
    // connection, bus sockets, pipes); a handler it starts might hold them for hours.
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    // Threads of this program may block signals; the opener starts with the defaults.
    sigset_t empty;
    sigemptyset(&empty);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&setup.attributes, &empty);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string path = file.string();
    std::vector<char*> argv = {const_cast<char*>(options.command.c_str()),
                               const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    int spawned = ::posix_spawnp(&pid, options.command.c_str(), &setup.actions, &setup.attributes,
                                 argv.data(), environ);
    if (spawned != 0) {
        return std::unexpected(
            LaunchError{"cannot start " + options.command + ": " + errno_text(spawned)});
    }

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + options.grace;
    const auto step = std::chrono::milliseconds(10);
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                return {};
            }
            return std::unexpected(LaunchError{status_text(options.command, status)});
        }
        if (done < 0 && errno != EINTR) {
            // Someone else collected the child (a SIGCHLD handler set to SIG_IGN, say); its
            // outcome is unknowable, and it did start.
            return {};
        }
        auto now = Clock::now();
        if (now >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(step, deadline - now));
    }
    reap_later(pid);
    return {};
}

LaunchResult open_with_default_application(const std::filesystem::path& file) {
    return open_with_default_application(file, LaunchOptions{});
}

} // namespace content_file
