// Results-table cell text: one line, with invisible format characters made visible.
#include "app/cell_text.hpp"

#include "textkit/utf8.hpp"

#include <unicode/uchar.h>

#include <cstdio>

namespace app {

std::string table_cell_text(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t at = 0; at < value.size();) {
        const char byte = value[at];
        if (static_cast<unsigned char>(byte) < 0x80 && byte != '\n' && byte != '\r' &&
            byte != '\t' && byte != '\\') {
            out += byte; // printable ASCII and the other controls need no decoding
            ++at;
            continue;
        }
        const textkit::Decoded d = textkit::decode_front(value.substr(at));
        const char32_t c = d.code;
        if (!d.valid) {
            out.append(value.substr(at, d.length)); // the font draws U+FFFD for these bytes
        } else if (c == '\n' || c == '\r' || c == '\t') {
            out += ' ';
        } else if (c == '\\') {
            out += "\\\\";
        } else if (u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR) {
            // Upper-case and four digits at least, as the detail pane writes them.
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, "\\u{%04X}", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out.append(value.substr(at, d.length));
        }
        at += d.length;
    }
    return out;
}

} // namespace app
