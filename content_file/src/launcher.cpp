// The opener runs as a child process watched for a short while. xdg-open reports its own
// failures (no handler, no such file) within moments, but on success it may keep running for as
// long as the application it started, so nobody can simply wait for it to exit: after a short
// watch it goes to a reaper that collects it whenever it ends.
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

// Between looks at the adopted children: an ended opener stays a zombie at most this long.
constexpr std::chrono::milliseconds REAP_INTERVAL{250};

} // namespace

OpenerReaper::~OpenerReaper() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void OpenerReaper::adopt(pid_t pid) {
    {
        std::lock_guard lock(mutex_);
        children_.push_back(pid);
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { collect_until_stopped(); });
            } catch (const std::system_error&) {
                // No thread to spare: the opener did start, and its zombie goes at exit.
            }
        }
    }
    changed_.notify_all();
}

std::size_t OpenerReaper::pending() const {
    std::lock_guard lock(mutex_);
    return children_.size();
}

void OpenerReaper::collect_until_stopped() {
    threadname::name_current_thread("quirebox-query opener");
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        std::erase_if(children_, [](pid_t pid) {
            int status = 0;
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            return done == pid || (done < 0 && errno == ECHILD);
        });
        if (children_.empty()) {
            changed_.wait(lock, [this] { return stopping_ || !children_.empty(); });
        } else {
            changed_.wait_for(lock, REAP_INTERVAL, [this] { return stopping_; });
        }
    }
}

LaunchResult open_with_default_application(const std::filesystem::path& file,
                                           const LaunchOptions& options, OpenerReaper& reaper,
                                           std::stop_token stop) {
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
        if (now >= deadline || stop.stop_requested()) {
            break;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(step, deadline - now));
    }
    reaper.adopt(pid);
    return {};
}

LaunchResult open_with_default_application(const std::filesystem::path& file, OpenerReaper& reaper,
                                           std::stop_token stop) {
    return open_with_default_application(file, LaunchOptions{}, reaper, std::move(stop));
}

} // namespace content_file
