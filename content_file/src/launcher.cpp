// The opener runs as a child process watched for a short while. xdg-open reports its own
// failures (no handler, no such file) within moments, but on success it may keep running for as
// long as the application it started, so the window cannot simply wait for it to exit.
#include "content_file/launcher.hpp"

#include "spawn/spawn.hpp"
#include "threadname/threadname.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

namespace content_file {

namespace {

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
            spawn::collect(pid);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the opener did start, and the one zombie it leaves goes at exit.
    }
}

} // namespace

LaunchResult open_with_default_application(const std::filesystem::path& file,
                                           const LaunchOptions& options) {
    // The opener gets no terminal input, none of the window's descriptors and default signals
    // (see spawn.hpp): a handler it starts might hold them for hours.
    auto started = spawn::start({options.command, file.string()});
    if (!started) {
        return std::unexpected(
            LaunchError{"cannot start " + options.command + ": " + started.error().message()});
    }
    const pid_t pid = started->pid;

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
