// The "Open content file" action: extract a container's content file into the program's private
// directory and hand it to the desktop, at once or on a thread of its own that shows how far it
// got and can be stopped.
#pragma once

#include "content_file/job.hpp"
#include "content_file/launcher.hpp"
#include "content_file/temp_dir.hpp"

#include "qbox/container.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <variant>

namespace content_file {

// The prefix of the directory that receives extracted content files.
inline constexpr std::string_view CONTENT_DIR_PREFIX = "quirebox-query-";

// Why the content file was not opened.
struct OpenError {
    struct NoContentDir {
        std::filesystem::path folder; // where it was to be made
        std::error_code error;        // from making the private directory
    };
    // The private directory was replaced or changed while the content file was written into it,
    // so its name no longer leads there: the file is not handed to anyone.
    struct DirChanged {
        std::filesystem::path directory;
    };
    struct Unreadable {
        qbox::ContainerError error; // from the extraction
    };
    struct NotOpened {
        LaunchError error;
    };
    std::variant<NoContentDir, DirChanged, Unreadable, NotOpened> kind;

    // The user's one-line message, translated: "Nothing opened it: xdg-open exited with status 3".
    std::string text() const;
};

using OpenResult = std::expected<void, OpenError>;

// Writes a container's content file into a directory held open, relative to its descriptor,
// reporting its progress: qbox's extraction, or a stand-in that tests slow down.
using Extractor = std::function<std::expected<std::filesystem::path, qbox::ContainerError>(
    const std::filesystem::path& container, const qbox::HeldFolder& directory,
    const qbox::ExtractProgress& progress)>;

// qbox::extract_content_file.
Extractor qbox_extractor();

// The desktop's default-application launcher, handing openers still running to `reaper`.
Launcher desktop_launcher(OpenerReaper& reaper);

// How the desktop is asked to open an extracted copy through its portal.
struct PortalRequest {
    std::string parent_window;
    bool ask = false; // let the user choose the application ("Open with…")
    // Set by the launcher when no portal took the request and the default opener was used.
    std::shared_ptr<std::atomic<bool>> fell_back;
};

// The portal's OpenFile when the portal runs (what sandboxes and Wayland compositors expect),
// the default opener (desktop_launcher) when it does not or refuses.
Launcher portal_launcher(OpenerReaper& reaper, PortalRequest request);

// Creates `content_dir` on first use (left empty if that fails, so the next call tries again),
// and makes a new one in place of one that can no longer be trusted (TempDir::usable: removed
// by a cleaner, replaced by someone else's, its mode changed). The descriptor is borrowed from
// `content_dir`.
[[nodiscard]] std::expected<qbox::HeldFolder, OpenError>
content_directory(std::optional<TempDir>& content_dir);

// Creates or renews `content_dir` (see content_directory), extracts the content file of
// `container_path` into it and opens it with `launch`. A successful call changes nothing: every
// call extracts afresh, replacing an earlier file of the same name.
[[nodiscard]] OpenResult open_content_file(const std::filesystem::path& container_path,
                                           std::optional<TempDir>& content_dir,
                                           const Launcher& launch);

// One "Open content file" running on the thread "quirebox-query extract": the content file of
// `container` is extracted into `directory` (through a descriptor of its own, a copy of the one
// given) and handed to `launch` while the directory's name still leads there. `wake` is called on
// that thread, with no lock held, as the extraction goes on (at most every 100 ms) and once the
// outcome is there. Destroying the object stops the work and waits for the thread: an
// extraction stopped part way leaves nothing behind, and one stopped once it is written removes
// the file again without opening it; an opener already started is not stopped.
class ContentOpening {
  public:
    struct Progress {
        std::uint64_t written = 0;
        std::uint64_t size = 0; // 0 until the container has been opened
    };

    ContentOpening(std::filesystem::path container, const qbox::HeldFolder& directory,
                   Launcher launch, Extractor extract, std::function<void()> wake = {});
    ContentOpening(const ContentOpening&) = delete;
    ContentOpening& operator=(const ContentOpening&) = delete;
    ~ContentOpening();

    const std::filesystem::path& container() const { return container_; }
    Progress progress() const;
    // The outcome once the work is done, handed out once; nothing before.
    std::optional<OpenResult> take_outcome();

  private:
    OpenResult work(std::stop_token stop);
    bool report(std::uint64_t written, std::uint64_t size, const std::stop_token& stop);

    const std::filesystem::path container_;
    // A copy of the directory's descriptor, closed by the destructor once the work is joined.
    struct OwnedFolder {
        qbox::HeldFolder folder;
        explicit OwnedFolder(const qbox::HeldFolder& borrowed);
        OwnedFolder(const OwnedFolder&) = delete;
        OwnedFolder& operator=(const OwnedFolder&) = delete;
        ~OwnedFolder();
    };
    const OwnedFolder directory_;
    const Launcher launch_;
    const Extractor extract_;
    const std::function<void()> wake_;
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> size_{0};
    std::chrono::steady_clock::time_point last_wake_{};
    Job<OpenResult> job_; // last: started once everything it uses exists
};

} // namespace content_file
