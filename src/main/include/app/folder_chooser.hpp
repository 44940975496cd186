// The folder chooser: the desktop's own dialog through the xdg-desktop-portal FileChooser on
// the session bus, else zenity, else kdialog (each started directly, without a shell). It runs
// on its own thread, "quirebox-query dialog", and answers once through a one-shot channel.
#pragma once

#include "app/state.hpp"

#include "spawn/spawn.hpp"

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace app {

struct ChooserRequest {
    std::string title;                          // already translated
    std::optional<std::filesystem::path> start; // the folder to open the dialog in
    std::string parent_window; // the program's window for the portal ("x11:…"), or empty
};

// The chooser program (zenity, kdialog) that a chooser thread runs, shared with the window's
// PendingChooser so that closing the window ends it. Safe to use from both threads.
class ChooserProcess {
  public:
    // Starts `argv` as spawn::start does and keeps its pid until `ended`; refused with
    // ECANCELED once stopped.
    std::expected<spawn::Child, std::error_code> start(const std::vector<std::string>& argv);
    // Waits for the program to end, then forgets its pid and collects it; its wait status.
    int wait(pid_t pid);
    // Ends the running program (SIGTERM), if any, and refuses to start another.
    void stop();
    bool stopped() const;

  private:
    mutable std::mutex mutex_;
    pid_t pid_ = -1; // started and not yet collected
    bool stopped_ = false;
};

// What one way of asking gave: the folder, nothing when the user cancelled, or why this way
// could not show a chooser (English; the next way is then tried).
using ChooserOutcome = FolderAnswer;

ChooserOutcome choose_with_portal(const ChooserRequest& request);
// Runs `argv` (looked up on PATH; through `process` when given): status 0 with a path on
// standard output is the folder, status 1 a cancel, anything else a failure.
ChooserOutcome choose_with_program(const std::vector<std::string>& argv,
                                   ChooserProcess* process = nullptr);
std::vector<std::string> zenity_command(const ChooserRequest& request);
std::vector<std::string> kdialog_command(const ChooserRequest& request);

// Portal, then zenity, then kdialog; an error with every reason when none could be shown. Once
// `process` is stopped no further way is tried.
FolderAnswer choose_folder(const ChooserRequest& request, ChooserProcess* process = nullptr);

// "file:///a%20b" -> "/a b"; nothing for anything but a local file URI.
std::optional<std::filesystem::path> path_from_file_uri(std::string_view uri);

// The "Open folder…" action: starts the chooser thread unless one is pending. A thread that
// cannot be started is not reported.
void open_folder_chooser(AppState& state);

} // namespace app
