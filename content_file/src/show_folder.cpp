// The routes are tried in the order a desktop prefers them: a file manager that selects the
// item, the portal (which sandboxes and some Wayland desktops route to theirs), and at last an
// opener that can only open the folder itself.
#include "content_file/show_folder.hpp"

#include <app_text/app_text.hpp>
#include <desktop/show_in_folder.hpp>
#include <glossa/glossa.hpp>
#include <threadname/threadname.hpp>

#include <system_error>
#include <utility>

namespace content_file {

std::string ShowError::text() const {
    return glossa::format_named(app_text::tr("Cannot show it in its folder: {why}"),
                                {{"why", why}});
}

ShowResult show_in_folder(const std::filesystem::path& item, const std::string& parent_window,
                          const Launcher& open_folder, std::stop_token stop) {
    auto by_manager = desktop::show_with_file_manager(item, "");
    if (by_manager && *by_manager == desktop::BusShow::Shown) {
        return {};
    }
    if (stop.stop_requested()) {
        return std::unexpected(ShowError{"stopped"});
    }
    auto by_portal = desktop::show_with_portal(item, parent_window);
    if (by_portal && *by_portal == desktop::BusShow::Shown) {
        return {};
    }
    if (stop.stop_requested()) {
        return std::unexpected(ShowError{"stopped"});
    }
    std::filesystem::path folder = item.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    auto opened = open_folder(folder, std::move(stop));
    if (!opened) {
        // The opener was the last resort; a bus failure before it says why that was needed.
        std::string why = opened.error().text();
        if (!by_portal) {
            why += " (the desktop portal: " + by_portal.error().text() + ")";
        }
        return std::unexpected(ShowError{std::move(why)});
    }
    return {};
}

FolderShowing::FolderShowing(std::filesystem::path item, std::string parent_window,
                             Launcher open_folder, std::function<void()> wake)
    : item_(std::move(item)),
      job_(
          [item = item_, parent_window = std::move(parent_window),
           open_folder = std::move(open_folder)](std::stop_token stop) {
              threadname::name_current_thread("quirebox-query show");
              return show_in_folder(item, parent_window, open_folder, std::move(stop));
          },
          std::move(wake)) {}

FolderShowing::~FolderShowing() = default;

std::optional<ShowResult> FolderShowing::take_outcome() {
    return job_.take_result();
}

} // namespace content_file
