// The container's texts: the quoted form its messages use and the display form of paths (both
// textkit's), and the display form of member names for the pane.
#include "container_internal.hpp"

#include "textkit/quoted.hpp"
#include "textkit/utf8.hpp"
#include "textkit/visible.hpp"

#include <cstdio>

namespace qbox {

std::string hex(std::uint32_t value, bool upper, int width) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, upper ? "%0*X" : "%0*x", width, value);
    return buffer;
}

std::string quote_text(std::string_view text) {
    return textkit::quoted(text);
}

std::string display_path(const std::filesystem::path& path) {
    return textkit::lossy(path.native());
}

std::string display_member_name(std::string_view name) {
    return textkit::visible_text(name);
}

} // namespace qbox
