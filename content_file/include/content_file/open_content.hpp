// The "Open content file" action: extract a container's content file into the program's private
// directory and hand it to the desktop.
#pragma once

#include "content_file/launcher.hpp"
#include "content_file/temp_dir.hpp"

#include "qbox/container.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

namespace content_file {

// The prefix of the directory that receives extracted content files.
inline constexpr std::string_view CONTENT_DIR_PREFIX = "quirebox-query-";

// Why the content file was not opened.
struct OpenError {
    struct NoContentDir {
        std::error_code error; // from making the private directory
    };
    struct Unreadable {
        qbox::ContainerError error; // from the extraction
    };
    struct NotOpened {
        LaunchError error;
    };
    std::variant<NoContentDir, Unreadable, NotOpened> kind;

    // The user's one-line message, translated: "Nothing opened it: xdg-open exited with status 3".
    std::string text() const;
};

using OpenResult = std::expected<void, OpenError>;

// Creates `content_dir` on first use (left empty if that fails, so the next call tries again),
// extracts the content file of `container_path` into it and opens it with `launch`. A successful
// call changes nothing: every call extracts afresh, replacing an earlier file of the same name.
[[nodiscard]] OpenResult open_content_file(const std::filesystem::path& container_path,
                                           std::optional<TempDir>& content_dir,
                                           const Launcher& launch);

// The same with the desktop's default-application launcher.
[[nodiscard]] OpenResult open_content_file(const std::filesystem::path& container_path,
                                           std::optional<TempDir>& content_dir);

} // namespace content_file
