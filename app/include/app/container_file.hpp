// Telling a container file from other paths the desktop hands over.
#pragma once

#include <filesystem>

namespace app {

// Whether `path` names a container file as a folder scan takes one: a regular file (a link to one
// counts) whose extension is ".qbox" in any letter case.
bool is_container_file(const std::filesystem::path& path);

} // namespace app
