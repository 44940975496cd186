// Results-table cell text: one line, with invisible format characters made visible.
#include "app/cell_text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstdio>

namespace app {

// Decodes one code point at a time and copies, replaces or escapes it, so a value cannot break its
// table row or hide characters.
std::string table_cell_text(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.data());
    const auto length = static_cast<std::int32_t>(value.size());
    for (std::int32_t at = 0; at < length;) {
        const std::int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        if (c == '\n' || c == '\r' || c == '\t') {
            out += ' ';
        } else if (c == '\\') {
            // Doubled so that a backslash in the value cannot be mistaken for the start of an
            // escape written below.
            out += "\\\\";
        } else if (c >= 0 && u_charType(c) == U_FORMAT_CHAR) {
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, "\\u{%04X}", static_cast<unsigned>(c));
            out += escaped;
        } else {
            // Ill-formed bytes, for which U8_NEXT sets c negative, are also copied unchanged.
            out.append(value.data() + start, static_cast<std::size_t>(at - start));
        }
    }
    return out;
}

} // namespace app
