// What the detail pane shows for a selected row: its container opened in full and reduced to
// the Tabulet, the content member's name, size and whether this build can decode it.
#pragma once

#include "qbox/container.hpp"
#include "tomldoc/document.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace app {

struct ContainerDetail {
    tomldoc::Document tabulet;
    std::string content_name; // display form
    std::uint64_t content_size = 0;
    std::optional<std::string> problem; // why the content member cannot be decoded
};

// A container read in full, or why it could not be.
using ContainerRead = std::expected<ContainerDetail, qbox::ContainerError>;

// A selected result row and, once its container has been read, what was found.
struct SelectedRow {
    std::filesystem::path path;          // folder joined with the row path
    std::string row_path;                // as the results show it
    std::optional<ContainerRead> detail; // empty while the container is being read
    // Set when the row left the results since (the watch saw its container removed or no
    // longer matching): why, as the pane says it over what it still shows.
    std::optional<std::string> gone;
};

// Opens `container` fully and keeps what the detail pane shows of it.
ContainerRead read_container_detail(const std::filesystem::path& container);

SelectedRow describe_container(const std::filesystem::path& folder, std::string_view row_path);
// The same for a row found by a scan: `relative` is its path as the file system has it (a name
// need not be UTF-8) and `row_path` the text the results show for it.
SelectedRow describe_container(const std::filesystem::path& folder,
                               const std::filesystem::path& relative, std::string row_path);

} // namespace app
