// Handing a file to the desktop's default application for its type.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace content_file {

// Why nothing could be started; `text()` is the English one-line display text.
struct LaunchError {
    std::string message;
    const std::string& text() const { return message; }
};

using LaunchResult = std::expected<void, LaunchError>;

// Anything that opens a file the way the desktop would; tests substitute their own. A stop
// request asks it to stop waiting for an outcome; what it started may go on.
using Launcher = std::function<LaunchResult(const std::filesystem::path&, std::stop_token)>;

// Collects openers that are still running after the launcher stopped watching them, on its
// thread "quirebox-query opener" (started with the first one). Destroying it ends that thread
// at once: an opener still running then stays a child until the program exits.
class OpenerReaper {
  public:
    OpenerReaper() = default;
    OpenerReaper(const OpenerReaper&) = delete;
    OpenerReaper& operator=(const OpenerReaper&) = delete;
    ~OpenerReaper();

    // Collects `pid` whenever it ends. Without a thread to spare it is left for the exit.
    void adopt(pid_t pid);
    // How many adopted children have not been collected yet.
    std::size_t pending() const;

  private:
    void collect_until_stopped();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<pid_t> children_;
    bool stopping_ = false;
    std::thread thread_;
};

struct LaunchOptions {
    // Started directly, looked up in PATH; never through a shell.
    std::string command = "xdg-open";
    // How long to watch for a quick failure. An opener that is still running afterwards counts
    // as launched: many stay in the foreground as long as the application they started.
    std::chrono::milliseconds grace{1000};
};

// Runs `command file` and waits at most `grace` for it, or until `stop` is requested. A start
// failure, or an exit with a non-zero status or by a signal within that time, is an error. A
// command still running is handed to `reaper`, which collects it when it ends.
[[nodiscard]] LaunchResult open_with_default_application(const std::filesystem::path& file,
                                                         const LaunchOptions& options,
                                                         OpenerReaper& reaper,
                                                         std::stop_token stop = {});
[[nodiscard]] LaunchResult open_with_default_application(const std::filesystem::path& file,
                                                         OpenerReaper& reaper,
                                                         std::stop_token stop = {});

} // namespace content_file
