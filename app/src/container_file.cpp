// Telling a container file from other paths the desktop hands over, by the rule the folder walk
// uses for its candidates.
#include "app/container_file.hpp"

#include "query/walk.hpp"

#include <system_error>

namespace app {

bool is_container_file(const std::filesystem::path& path) {
    std::error_code ec;
    return query::has_container_extension(path.filename().native()) &&
           std::filesystem::is_regular_file(path, ec);
}

} // namespace app
