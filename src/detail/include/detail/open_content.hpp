// The "Open content file" action: extract a container's content file into the program's private
// directory and hand it to the desktop.
#pragma once

#include "detail/launcher.hpp"
#include "detail/temp_dir.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace content_file {

// The prefix of the directory that receives extracted content files.
inline constexpr std::string_view CONTENT_DIR_PREFIX = "quirebox-query-";

// Creates `content_dir` on first use (left empty if that fails, so the next call tries again),
// extracts the content file of `container_path` into it and opens it with `launch`. Nothing on
// success; otherwise the translated message for the user. A successful call changes nothing:
// every call extracts afresh, replacing an earlier file of the same name.
std::optional<std::string> open_content_file(const std::filesystem::path& container_path,
                                             std::optional<TempDir>& content_dir,
                                             const Launcher& launch);

// The same with the desktop's default-application launcher.
std::optional<std::string> open_content_file(const std::filesystem::path& container_path,
                                             std::optional<TempDir>& content_dir);

} // namespace content_file
