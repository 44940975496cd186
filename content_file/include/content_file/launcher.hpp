// Handing a file to the desktop's default application for its type.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace content_file {

// Why nothing could be started; `text()` is the English one-line display text.
struct LaunchError {
    std::string message;
    const std::string& text() const { return message; }
};

using LaunchResult = std::expected<void, LaunchError>;

// Anything that opens a file the way the desktop would; tests substitute their own.
using Launcher = std::function<LaunchResult(const std::filesystem::path&)>;

struct LaunchOptions {
    // Started directly, looked up in PATH; never through a shell.
    std::string command = "xdg-open";
    // How long to watch for a quick failure. An opener that is still running afterwards counts
    // as launched: many stay in the foreground as long as the application they started.
    std::chrono::milliseconds grace{1000};
};

// Runs `command file` and waits at most `grace` for it. A start failure, or an exit with a
// non-zero status or by a signal within that time, is an error. A command still running is
// left to a background thread that collects it when it ends, so no zombie stays behind.
[[nodiscard]] LaunchResult open_with_default_application(const std::filesystem::path& file,
                                                         const LaunchOptions& options);
[[nodiscard]] LaunchResult open_with_default_application(const std::filesystem::path& file);

} // namespace content_file
