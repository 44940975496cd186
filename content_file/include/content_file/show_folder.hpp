// "Show in folder": the user's file manager opened at a container's folder with the container
// selected, on a thread of its own. The file manager's bus interface comes first, then the
// desktop portal, then the default opener on the folder itself.
#pragma once

#include "content_file/job.hpp"
#include "content_file/launcher.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace content_file {

// Why nothing showed the folder: the last route's failure, in English.
struct ShowError {
    std::string why;
    // The user's one-line message, translated: "Cannot show it in its folder: …".
    std::string text() const;
};

using ShowResult = std::expected<void, ShowError>;

// Shows `item` in its folder at once: FileManager1.ShowItems, where nobody offers that the
// portal's OpenDirectory (with `parent_window`), where neither `open_folder` on the folder. A
// route that fails hands over to the next.
[[nodiscard]] ShowResult show_in_folder(const std::filesystem::path& item,
                                        const std::string& parent_window,
                                        const Launcher& open_folder, std::stop_token stop = {});

// One show_in_folder running on the thread "quirebox-query show"; `wake` is called there once
// the outcome is in. Destroying the object waits for the thread (a bus call gives up after a
// few seconds, the opener's watch when asked to stop).
class FolderShowing {
  public:
    FolderShowing(std::filesystem::path item, std::string parent_window, Launcher open_folder,
                  std::function<void()> wake = {});
    FolderShowing(const FolderShowing&) = delete;
    FolderShowing& operator=(const FolderShowing&) = delete;
    ~FolderShowing();

    const std::filesystem::path& item() const { return item_; }
    // The outcome once the work is done, handed out once; nothing before.
    std::optional<ShowResult> take_outcome();

  private:
    const std::filesystem::path item_;
    Job<ShowResult> job_;
};

} // namespace content_file
