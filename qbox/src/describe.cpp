// What the detail pane shows for a selected row: its container opened in full and reduced to
// the Tabulet, the content member's name, size and whether this build can decode it.
#include "qbox/container.hpp"

#include "container_internal.hpp"

namespace qbox {

SelectedRow describe_container(const std::filesystem::path& folder, std::string_view row_path) {
    return describe_container(folder, std::filesystem::path(row_path), std::string(row_path));
}

SelectedRow describe_container(const std::filesystem::path& folder,
                               const std::filesystem::path& relative, std::string row_path) {
    SelectedRow row{folder / relative, std::move(row_path), ContainerDetail{}};
    auto container = open_container(row.path);
    if (!container) {
        row.detail = std::unexpected(std::move(container.error()));
        return row;
    }
    ContainerDetail detail;
    detail.tabulet = container->tabulet;
    detail.content_name = display_member_name(container->content_file);
    if (container->content_index) {
        const MemberInfo& member = container->members[*container->content_index];
        detail.content_size = member.size;
        if (member.encrypted) {
            detail.problem = ReadProblem{ReadProblem::Encrypted{}}.text();
        } else if (member.unsupported_method) {
            detail.problem =
                ReadProblem{ReadProblem::CompressionMethod{*member.unsupported_method}}.text();
        }
    } else {
        detail.problem = ReadProblem{ReadProblem::UnsupportedVersion{container->version}}.text();
    }
    row.detail = std::move(detail);
    return row;
}

} // namespace qbox
