// A selected row's container, read in full for the detail pane.
#include "app/container_detail.hpp"

namespace app {

// Builds a selected row together with its container's details in one blocking call: the text
// overload turns the row path into a file path and forwards to the other, which joins it to the
// folder and calls read_container_detail.
SelectedRow describe_container(const std::filesystem::path& folder, std::string_view row_path) {
    return describe_container(folder, std::filesystem::path(row_path), std::string(row_path));
}

SelectedRow describe_container(const std::filesystem::path& folder,
                               const std::filesystem::path& relative, std::string row_path) {
    // An absolute `relative` would replace `folder` in this join.
    SelectedRow row{folder / relative, std::move(row_path), std::nullopt};
    row.detail = read_container_detail(row.path);
    return row;
}

ContainerRead read_container_detail(const std::filesystem::path& path) {
    auto container = qbox::open_container(path);
    // The error becomes the row's `detail`, which is then present but holds no value; an empty
    // `detail` would mean still reading.
    if (!container) {
        return std::unexpected(std::move(container.error()));
    }
    ContainerDetail detail;
    detail.tabulet = std::move(container->tabulet);
    detail.content_name = qbox::display_member_name(container->content_file);
    detail.content_size = qbox::content_size(*container);
    // Undecodable content does not fail the read: Tabulet, name and size are still returned, with
    // the reason beside them.
    if (auto problem = qbox::content_problem(*container)) {
        detail.problem = problem->text();
    }
    return detail;
}

} // namespace app
