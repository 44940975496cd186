// The folder chooser: the desktop's own dialog through the xdg-desktop-portal FileChooser on
// the session bus, else zenity, else kdialog (each started directly, without a shell). It runs
// on its own thread, "quirebox-query dialog", owned by a PendingChooser, and answers once through
// a one-shot channel.
#pragma once

#include "desktop/oneshot.hpp"
#include "spawn/spawn.hpp"

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace desktop {

// One way of asking that failed, and why, in parts the window can put into its own language:
// `program` names the chooser program, `detail` is a text that comes from elsewhere (the bus's
// or the system's error text, a number).
struct ChooserReason {
    enum class Kind {
        PortalError,     // "the desktop portal: {detail}"
        NoPortal,        // "no desktop portal on the session bus"
        DialogClosed,    // "the folder chooser was closed"
        PortalGone,      // "the desktop portal went away"
        NoLocalFolder,   // "the desktop portal answered no local folder"
        NotInstalled,    // "{program}: not installed"
        ProgramError,    // "{program}: {detail}"
        EndedBySignal,   // "{program}: ended by signal {detail}"
        EndedWithStatus, // "{program}: ended with status {detail}"
    };
    Kind kind = Kind::NoPortal;
    std::string program;
    std::string detail;
    // The English text.
    std::string text() const;
};

// Why a folder chooser could not be shown: every way tried, in order. `text()` is English (the
// window puts it into its own message, or translates the reasons).
struct ChooserError {
    std::string why;
    std::vector<ChooserReason> reasons;
    const std::string& text() const { return why; }
};

// What a folder chooser answers: the folder picked, nothing when the user cancelled, or why no
// chooser could be shown at all.
using FolderAnswer = std::expected<std::optional<std::filesystem::path>, ChooserError>;

struct ChooserRequest {
    std::string title;                          // already translated
    std::optional<std::filesystem::path> start; // the folder to open the dialog in
    std::string parent_window; // the program's window for the portal ("x11:…"), or empty
    // Called on the chooser's thread once its answer (or why there is none) has been sent, so
    // that the window takes it at once instead of at the next input; may be empty.
    std::function<void()> wake;
};

// The chooser program (zenity, kdialog) that a chooser thread runs, shared with its
// PendingChooser so that dropping that ends it. Safe to use from both threads.
class ChooserProcess {
  public:
    // Starts `argv` as spawn::start does and keeps its pid until `ended`; refused with
    // ECANCELED once stopped.
    [[nodiscard]] std::expected<spawn::Child, std::error_code>
    start(const std::vector<std::string>& argv);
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

// Asks the portal and waits for the dialog's answer. A stop request closes the portal's dialog
// (its request's Close) and ends the wait within a tenth of a second, as an error.
ChooserOutcome choose_with_portal(const ChooserRequest& request, std::stop_token stop = {});
// Runs `argv` (looked up on PATH; through `process` when given): status 0 with a path on
// standard output is the folder, status 1 a cancel, anything else a failure.
ChooserOutcome choose_with_program(const std::vector<std::string>& argv,
                                   ChooserProcess* process = nullptr);
std::vector<std::string> zenity_command(const ChooserRequest& request);
std::vector<std::string> kdialog_command(const ChooserRequest& request);

// Portal, then zenity, then kdialog; an error with every reason when none could be shown. Once
// `process` is stopped or `stop` requested no further way is tried.
[[nodiscard]] FolderAnswer choose_folder(const ChooserRequest& request,
                                         ChooserProcess* process = nullptr,
                                         std::stop_token stop = {});

// "file:///a%20b" -> "/a b"; nothing for anything but a local file URI.
std::optional<std::filesystem::path> path_from_file_uri(std::string_view uri);

// A folder chooser open on its own thread, which it owns. Dropping it (the window closes) ends
// the chooser program it runs or closes the portal's dialog, tries no other way of asking and
// waits for the thread, which then ends promptly.
class PendingChooser {
  public:
    // Starts choose_folder(request) on the thread "quirebox-query dialog"; nothing when the
    // thread cannot be started.
    static std::optional<PendingChooser> start(ChooserRequest request);

    PendingChooser(PendingChooser&&) noexcept = default;
    PendingChooser& operator=(PendingChooser&& other) noexcept;
    ~PendingChooser();

    OneShotReceiver<FolderAnswer>::Status try_receive(std::optional<FolderAnswer>& out) {
        return answer_.try_receive(out);
    }

  private:
    PendingChooser(OneShotReceiver<FolderAnswer> answer, std::shared_ptr<ChooserProcess> process,
                   std::jthread thread);
    void end() noexcept;

    OneShotReceiver<FolderAnswer> answer_;
    std::shared_ptr<ChooserProcess> process_;
    std::jthread thread_;
};

} // namespace desktop
