// The quoted forms of texts and characters.
#include "textkit/quoted.hpp"

#include "textkit/utf8.hpp"
#include "textkit/visible.hpp"

#include <array>
#include <charconv>
#include <cstdint>

namespace textkit {

namespace {

void append_hex_escape(std::string& out, char32_t code) {
    std::array<char, 8> digits{};
    const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(),
                                         static_cast<std::uint32_t>(code), 16);
    (void)ec;
    out += "\\u{";
    for (const char* digit = digits.data(); digit != end; ++digit) {
        // The same case as the window's visible form (visible.hpp), so that one character reads
        // the same in a message and on screen.
        out += static_cast<char>(*digit >= 'a' ? *digit - 'a' + 'A' : *digit);
    }
    out += '}';
}

// Shared by the text and character forms; `quote` is the one quote mark that is escaped.
void append_escaped(std::string& out, char32_t code, char quote) {
    switch (code) {
    case '\\':
        out += "\\\\";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\n':
        out += "\\n";
        return;
    case 0:
        out += "\\0";
        return;
    default:
        break;
    }
    // The other form's quote mark falls through and is written plain, so "it's" keeps its
    // apostrophe unescaped.
    if (code == static_cast<char32_t>(quote)) {
        out += '\\';
        out += quote;
    } else if (!is_visible(code)) {
        append_hex_escape(out, code);
    } else {
        append_utf8(out, code);
    }
}

} // namespace

bool is_visible(char32_t code) {
    if (is_format_character(code)) {
        return false;
    }
    struct Range {
        char32_t first;
        char32_t last;
    };
    // Controls, spaces other than U+0020, line and paragraph separators, U+2065 (unassigned,
    // among the invisible operators), private use; sorted by `first`.
    static constexpr Range HIDDEN[] = {
        {0x0000, 0x001F}, {0x007F, 0x00A0}, {0x1680, 0x1680}, {0x2000, 0x200A},
        {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x2065, 0x2065},
        {0x3000, 0x3000}, {0xE000, 0xF8FF}, {0xFDD0, 0xFDEF}, {0xF0000, 0x10FFFF},
    };
    if ((code & 0xFFFE) == 0xFFFE) {
        return false; // U+FFFE, U+FFFF, U+1FFFE ...: noncharacters
    }
    for (const Range& range : HIDDEN) {
        if (code < range.first) {
            return true;
        }
        if (code <= range.last) {
            return false;
        }
    }
    return true;
}

void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    // Each decode takes at least one byte, so the loop ends on any input. An invalid sequence
    // arrives as U+FFFD, which is visible and is therefore written as itself.
    while (!text.empty()) {
        const Decoded c = decode_front(text);
        append_escaped(out, c.code, '"');
        text.remove_prefix(c.length);
    }
    out += '"';
}

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_quoted(out, text);
    return out;
}

std::string quoted_char(char32_t code) {
    std::string out = "'";
    append_escaped(out, code, '\'');
    out += '\'';
    return out;
}

} // namespace textkit
