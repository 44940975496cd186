// The container's texts: the quoted form its messages use, the display form of paths, and the
// display form of member names for the pane.
#include "container_internal.hpp"

#include "tomldoc/utf8.hpp"

#include "central_detail.hpp"

#include <cstdio>

namespace qbox {

namespace {

// Characters that the quoted form writes as escapes besides the named ones: controls, line and
// paragraph separators, and the invisible format characters (direction marks and the like).
bool is_unprintable(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x061C || c == 0x180E ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
           (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000 || (c & 0xFFFE) == 0xFFFE;
}

// Decodes the UTF-8 scalar at `at`; a byte that starts no valid sequence is returned as U+FFFD
// and skipped alone.
char32_t decode_lossy(std::string_view text, std::size_t& at) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = b(at);
    std::size_t length = lead < 0x80   ? 1
                         : lead < 0xC2 ? 0
                         : lead < 0xE0 ? 2
                         : lead < 0xF0 ? 3
                         : lead < 0xF5 ? 4
                                       : 0;
    if (length == 1) {
        ++at;
        return lead;
    }
    if (length == 0 || text.size() - at < length || !is_utf8(text.substr(at, length))) {
        ++at;
        return 0xFFFD;
    }
    char32_t value = lead & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        value = (value << 6) | (b(at + i) & 0x3F);
    }
    at += length;
    return value;
}

} // namespace

std::string hex(std::uint32_t value, bool upper, int width) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, upper ? "%0*X" : "%0*x", width, value);
    return buffer;
}

// The quoted form: between double quotes, with backslash escapes.
std::string quote_text(std::string_view text) {
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const char32_t c = decode_lossy(text, at);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case 0:
            out += "\\0";
            break;
        default:
            if (is_unprintable(c)) {
                out += "\\u{" + hex(c, false, 1) + "}";
            } else {
                tomldoc::append_utf8(out, c);
            }
        }
    }
    return out + "\"";
}

// Paths in texts: their bytes as UTF-8, invalid sequences replaced.
std::string display_path(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    std::string out;
    for (std::size_t at = 0; at < bytes.size();) {
        tomldoc::append_utf8(out, decode_lossy(bytes, at));
    }
    return out;
}
std::string display_member_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[at]);
        if (c == '\\') {
            out += "\\\\";
            ++at;
            continue;
        }
        // The direction controls, by their UTF-8 bytes: U+061C, U+200E/F, U+202A-E, U+2066-9.
        char32_t code = 0;
        std::size_t length = 0;
        const auto byte = [&](std::size_t i) {
            return at + i < name.size() ? static_cast<unsigned char>(name[at + i]) : 0u;
        };
        if (c == 0xD8 && byte(1) == 0x9C) {
            code = 0x061C;
            length = 2;
        } else if (c == 0xE2 && byte(1) == 0x80 &&
                   (byte(2) == 0x8E || byte(2) == 0x8F || (byte(2) >= 0xAA && byte(2) <= 0xAE))) {
            code = 0x2000 + (byte(2) - 0x80);
            length = 3;
        } else if (c == 0xE2 && byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9) {
            code = 0x2040 + (byte(2) - 0x80);
            length = 3;
        }
        if (length > 0) {
            out += "\\u{" + hex(code, true, 4) + "}";
            at += length;
        } else {
            out += static_cast<char>(c);
            ++at;
        }
    }
    return out;
}

} // namespace qbox
