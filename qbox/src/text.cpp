// The container's texts: the quoted form its messages use and the display form of paths (both
// textkit's), and the display form of member names for the pane.
#include "container_internal.hpp"

#include "textkit/quoted.hpp"
#include "textkit/utf8.hpp"

#include <cstdio>

namespace qbox {

namespace {

// The bidirectional formatting characters, which can make a name read as another one.
constexpr bool is_direction_control(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

} // namespace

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
    std::string out;
    out.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const textkit::Decoded c = textkit::decode_front(name.substr(at));
        if (c.valid && c.code == '\\') {
            out += "\\\\";
        } else if (c.valid && is_direction_control(c.code)) {
            out += "\\u{" + hex(c.code, true, 4) + "}";
        } else {
            out.append(name.substr(at, c.length)); // invalid bytes pass as they are
        }
        at += c.length;
    }
    return out;
}

} // namespace qbox
