// Escaped forms for TOML, JSON, tab-separated and comma-separated output.
#include "textkit/escape.hpp"

namespace textkit {

namespace {

// A double-quoted string with backslash escapes, byte by byte: `"` and backslash by a
// backslash, tab, line feed and carriage return by name, backspace and form feed by name when
// `name_b_f`, every other byte below 0x20 and 0x7F as \u00 and two digits from `hex`.
void append_escaped_string(std::string& out, std::string_view text, bool name_b_f,
                           const char* hex) {
    out += '"';
    std::size_t plain = 0; // start of the run not yet written
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c != 0x7F) {
            continue;
        }
        out.append(text.substr(plain, i - plain));
        plain = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\b':
            if (name_b_f) {
                out += "\\b";
                continue;
            }
            break;
        case '\f':
            if (name_b_f) {
                out += "\\f";
                continue;
            }
            break;
        default:
            break;
        }
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
    out.append(text.substr(plain));
    out += '"';
}

} // namespace

void append_toml_basic_string(std::string& out, std::string_view text) {
    append_escaped_string(out, text, true, "0123456789ABCDEF");
}

std::string toml_basic_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_toml_basic_string(out, text);
    return out;
}

void append_json_string(std::string& out, std::string_view text) {
    append_escaped_string(out, text, false, "0123456789abcdef");
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

void append_tsv_cell(std::string& out, std::string_view text) {
    std::size_t plain = 0; // start of the run not yet written
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* escape = nullptr;
        switch (text[i]) {
        case '\\':
            escape = "\\\\";
            break;
        case '\t':
            escape = "\\t";
            break;
        case '\n':
            escape = "\\n";
            break;
        case '\r':
            escape = "\\r";
            break;
        case '\0':
            escape = "\\0";
            break;
        default:
            continue;
        }
        out.append(text.substr(plain, i - plain));
        out += escape;
        plain = i + 1;
    }
    out.append(text.substr(plain));
}

void append_csv_field(std::string& out, std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(text);
        return;
    }
    out += '"';
    std::size_t plain = 0;
    for (std::size_t quote = text.find('"'); quote != std::string_view::npos;
         quote = text.find('"', plain)) {
        out.append(text.substr(plain, quote + 1 - plain));
        out += '"';
        plain = quote + 1;
    }
    out.append(text.substr(plain));
    out += '"';
}

} // namespace textkit
