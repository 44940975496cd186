// Runs on the GUI thread; the extraction and the launcher's short watch are the only waits.
#include "content_file/open_content.hpp"

#include <app_text/app_text.hpp>
#include <glossa/glossa.hpp>
#include <overloaded/overloaded.hpp>
#include <qbox/container.hpp>

namespace content_file {

namespace {

std::string message(std::string_view msgid, std::string_view why) {
    return glossa::format_named(app_text::tr(msgid), {{"why", why}});
}

} // namespace

std::string OpenError::text() const {
    return std::visit(overloaded::Overloaded{
                          [](const NoContentDir& no_dir) {
                              return message("Cannot make somewhere to put the content file: {why}",
                                             no_dir.error.message());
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

OpenResult open_content_file(const std::filesystem::path& container_path,
                             std::optional<TempDir>& content_dir, const Launcher& launch) {
    if (!content_dir) {
        auto created = TempDir::create(CONTENT_DIR_PREFIX);
        if (!created) {
            return std::unexpected(OpenError{OpenError::NoContentDir{created.error()}});
        }
        content_dir.emplace(std::move(*created));
    }
    auto written = qbox::extract_content_file(container_path, content_dir->path());
    if (!written) {
        return std::unexpected(OpenError{OpenError::Unreadable{std::move(written.error())}});
    }
    auto launched = launch(*written);
    if (!launched) {
        return std::unexpected(OpenError{OpenError::NotOpened{std::move(launched.error())}});
    }
    return {};
}

OpenResult open_content_file(const std::filesystem::path& container_path,
                             std::optional<TempDir>& content_dir) {
    return open_content_file(container_path, content_dir, [](const std::filesystem::path& file) {
        return open_with_default_application(file);
    });
}

} // namespace content_file
