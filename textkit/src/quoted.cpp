// The quoted forms of texts and characters.
#include "textkit/quoted.hpp"

#include "textkit/utf8.hpp"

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
    out.append(digits.data(), end);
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
    struct Range {
        char32_t first;
        char32_t last;
    };
    // Sorted by `first`, so the search stops at the first range past the code.
    static constexpr Range HIDDEN[] = {
        {0x0000, 0x001F},   {0x007F, 0x00A0},   {0x00AD, 0x00AD},    {0x0600, 0x0605},
        {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},    {0x0890, 0x0891},
        {0x08E2, 0x08E2},   {0x1680, 0x1680},   {0x180E, 0x180E},    {0x2000, 0x200F},
        {0x2028, 0x202F},   {0x205F, 0x206F},   {0x3000, 0x3000},    {0xE000, 0xF8FF},
        {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},    {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},  {0x1D173, 0x1D17A},
        {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
    };
    // The mask drops the lowest bit and the plane number, so 0x1FFFF gives 0xFFFE and is refused,
    // while 0xFFFD gives 0xFFFC and goes on to the table.
    if ((code & 0xFFFE) == 0xFFFE) {
        return false; // U+FFFE, U+FFFF, U+1FFFE ...: noncharacters
    }
    // The early return relies on ranges that are sorted and do not overlap. For 0xAE, the range
    // 0xAD is passed, then 0x0600 is already greater, so the answer is true.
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
