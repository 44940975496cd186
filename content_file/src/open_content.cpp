// The open action, synchronous for tests and on a worker thread for the window, which must not
// wait for a 2 GB extraction or the launcher's watch.
#include "content_file/open_content.hpp"

#include <app_text/app_text.hpp>
#include <desktop/show_in_folder.hpp>
#include <glossa/glossa.hpp>
#include <overloaded/overloaded.hpp>
#include <qbox/container.hpp>
#include <textkit/utf8.hpp>
#include <threadname/threadname.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace content_file {

namespace {

std::string message(std::string_view msgid, std::string_view why) {
    return glossa::format_named(app_text::tr(msgid), {{"why", why}});
}

constexpr std::chrono::milliseconds WAKE_INTERVAL{100};

OpenResult extract_and_open(const std::filesystem::path& container_path,
                            const qbox::HeldFolder& directory, const Launcher& launch,
                            const Extractor& extract, const qbox::ExtractProgress& progress,
                            const std::stop_token& stop) {
    auto written = extract(container_path, directory, progress);
    if (!written) {
        return std::unexpected(OpenError{OpenError::Unreadable{std::move(written.error())}});
    }
    // The file is reached through the directory's descriptor, like the extraction: its name in
    // the directory is the written path's last part.
    const std::string name = written->filename().string();
    auto discard = [&] { ::unlinkat(directory.fd, name.c_str(), 0); };
    // The copy goes with the private directory, so an edit to it would be lost: read-only, a
    // viewer that could edit it says so. The next extraction of the same name still replaces
    // it, as a rename needs write access to the directory only.
    if (::fchmodat(directory.fd, name.c_str(), S_IRUSR, 0) != 0) {
        const std::error_code error(errno, std::system_category());
        discard();
        return std::unexpected(OpenError{OpenError::Unreadable{qbox::ContainerError::io(error)}});
    }
    if (stop.stop_requested()) {
        // Stopped between the last byte and the opener: nobody asked for this file any more.
        discard();
        return std::unexpected(OpenError{OpenError::Unreadable{
            qbox::ContainerError::io(std::make_error_code(std::errc::operation_canceled))}});
    }
    // The opener gets a name, not the descriptor: hand it over only while the name leads to the
    // directory the file was written into.
    if (!is_private_dir(directory)) {
        discard();
        return std::unexpected(OpenError{OpenError::DirChanged{directory.path}});
    }
    auto launched = launch(*written, stop);
    if (!launched) {
        return std::unexpected(OpenError{OpenError::NotOpened{std::move(launched.error())}});
    }
    return {};
}

} // namespace

std::string OpenError::text() const {
    return std::visit(overloaded::Overloaded{
                          [](const NoContentDir& no_dir) {
                              return glossa::format_named(
                                  app_text::tr("Cannot make somewhere to put the content file in "
                                               "{folder}: {why}"),
                                  {{"folder", textkit::lossy(no_dir.folder.string())},
                                   {"why", no_dir.error.message()}});
                          },
                          [](const DirChanged& changed) {
                              return glossa::format_named(
                                  app_text::tr("The private folder {folder} was changed by "
                                               "someone else; try again."),
                                  {{"folder", textkit::lossy(changed.directory.string())}});
                          },
                          [](const Unreadable& unreadable) {
                              return message("Cannot read the content file: {why}",
                                             unreadable.error.text());
                          },
                          [](const NotOpened& not_opened) {
                              return message("Nothing opened it: {why}", not_opened.error.text());
                          },
                      },
                      kind);
}

Extractor qbox_extractor() {
    return [](const std::filesystem::path& container, const qbox::HeldFolder& directory,
              const qbox::ExtractProgress& progress) {
        return qbox::extract_content_file(container, directory, progress);
    };
}

Launcher desktop_launcher(OpenerReaper& reaper) {
    return [&reaper](const std::filesystem::path& file, std::stop_token stop) {
        return open_with_default_application(file, reaper, std::move(stop));
    };
}

Launcher portal_launcher(OpenerReaper& reaper, PortalRequest request) {
    return [&reaper, request = std::move(request)](const std::filesystem::path& file,
                                                   std::stop_token stop) -> LaunchResult {
        // SDL 2 hands out no activation token for its window, so none is passed on; the
        // portal then lets the compositor decide about focus.
        auto opened = desktop::open_with_portal(file, {request.parent_window, request.ask, {}});
        if (opened && *opened == desktop::BusShow::Shown) {
            return {};
        }
        if (request.fell_back) {
            request.fell_back->store(true);
        }
        return open_with_default_application(file, reaper, std::move(stop));
    };
}

std::expected<qbox::HeldFolder, OpenError> content_directory(std::optional<TempDir>& content_dir) {
    if (content_dir && !content_dir->usable()) {
        // Dropping it empties what we made and leaves alone whatever now has its name.
        content_dir.reset();
    }
    if (!content_dir) {
        auto created = TempDir::create(CONTENT_DIR_PREFIX);
        if (!created) {
            return std::unexpected(OpenError{
                OpenError::NoContentDir{std::move(created.error().folder), created.error().error}});
        }
        content_dir.emplace(std::move(*created));
    }
    return content_dir->folder();
}

OpenResult open_content_file(const std::filesystem::path& container_path,
                             std::optional<TempDir>& content_dir, const Launcher& launch) {
    auto directory = content_directory(content_dir);
    if (!directory) {
        return std::unexpected(std::move(directory.error()));
    }
    return extract_and_open(container_path, *directory, launch, qbox_extractor(), {}, {});
}

ContentOpening::OwnedFolder::OwnedFolder(const qbox::HeldFolder& borrowed)
    : folder{borrowed.fd < 0 ? -1 : ::fcntl(borrowed.fd, F_DUPFD_CLOEXEC, 0), borrowed.path} {}

ContentOpening::OwnedFolder::~OwnedFolder() {
    if (folder.fd >= 0) {
        ::close(folder.fd);
    }
}

ContentOpening::ContentOpening(std::filesystem::path container, const qbox::HeldFolder& directory,
                               Launcher launch, Extractor extract, std::function<void()> wake)
    : container_(std::move(container)), directory_(directory), launch_(std::move(launch)),
      extract_(std::move(extract)), wake_(wake),
      job_([this](std::stop_token stop) { return work(std::move(stop)); }, std::move(wake)) {}

ContentOpening::~ContentOpening() = default;

ContentOpening::Progress ContentOpening::progress() const {
    return {written_.load(std::memory_order_relaxed), size_.load(std::memory_order_relaxed)};
}

std::optional<OpenResult> ContentOpening::take_outcome() {
    return job_.take_result();
}

bool ContentOpening::report(std::uint64_t written, std::uint64_t size,
                            const std::stop_token& stop) {
    size_.store(size, std::memory_order_relaxed);
    written_.store(written, std::memory_order_relaxed);
    const auto now = std::chrono::steady_clock::now();
    if (wake_ && now - last_wake_ >= WAKE_INTERVAL) {
        last_wake_ = now;
        wake_();
    }
    return !stop.stop_requested();
}

OpenResult ContentOpening::work(std::stop_token stop) {
    threadname::name_current_thread("quirebox-query extract");
    auto progress = [this, &stop](std::uint64_t written, std::uint64_t size) {
        return report(written, size, stop);
    };
    return extract_and_open(container_, directory_.folder, launch_, extract_, progress, stop);
}

} // namespace content_file
