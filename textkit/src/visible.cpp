// The visible form of texts on screen.
#include "textkit/visible.hpp"

#include "textkit/utf8.hpp"

#include <array>
#include <charconv>
#include <cstdint>

namespace textkit {

bool is_format_character(char32_t code) {
    struct Range {
        char32_t first;
        char32_t last;
    };
    // Sorted by `first`, so the search stops at the first range past the code.
    static constexpr Range FORMAT[] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
        {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
        {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
        {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
        {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    // Must stay in step with the first table entry: it reads the bound from there instead of
    // repeating 0xAD.
    if (code < FORMAT[0].first) {
        return false; // ASCII and most of Latin-1, without a search
    }
    // A code in a gap ends the search early: U+2065 is past 0x2060 to 0x2064 and below 0x2066, so
    // it returns false there.
    for (const Range& range : FORMAT) {
        if (code < range.first) {
            return false;
        }
        if (code <= range.last) {
            return true;
        }
    }
    return false;
}

void append_visible_escape(std::string& out, char32_t code) {
    // Eight hexadecimal digits hold any 32-bit value, so the conversion cannot run out of room and
    // its error code is ignored.
    std::array<char, 8> digits{};
    const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(),
                                         static_cast<std::uint32_t>(code), 16);
    (void)ec;
    out += "\\u{";
    // to_chars writes no leading zeros: U+00AD comes out as "ad", and two zeros are put before it
    // to reach four digits.
    for (auto n = end - digits.data(); n < 4; ++n) {
        out += '0';
    }
    for (const char* c = digits.data(); c != end; ++c) {
        out += *c >= 'a' ? static_cast<char>(*c - 'a' + 'A') : *c;
    }
    out += '}';
}

namespace {

// The named escapes of Layout::Escaped, or 0 for a control written in braces.
char control_letter(char32_t code) {
    // NUL returns the character '0', which is not the value 0 of the default case, so
    // append_control can tell them apart.
    switch (code) {
    case 0x00:
        return '0';
    case 0x09:
        return 't';
    case 0x0A:
        return 'n';
    case 0x0D:
        return 'r';
    case 0x1B:
        return 'e';
    default:
        return 0;
    }
}

void append_control(std::string& out, char32_t code) {
    if (const char letter = control_letter(code); letter != 0) {
        out += '\\';
        out += letter;
    } else {
        append_visible_escape(out, code);
    }
}

// The one loop behind both public forms. ASCII is handled byte by byte and anything else is
// decoded, with `at` moving past whole sequences so that no character is split.
void append_visible(std::string& out, std::string_view text, Layout layout, bool double_backslash) {
    const bool one_line = layout == Layout::OneLine;
    const bool controls = layout == Layout::Escaped;
    for (std::size_t at = 0; at < text.size();) {
        const char byte = text[at];
        // The cast matters where char is signed: bytes from 0x80 up would be negative there and
        // pass as ASCII.
        if (static_cast<unsigned char>(byte) < 0x80) {
            // ASCII holds no format character and needs no decoding.
            if (byte == '\\' && double_backslash) {
                out += "\\\\";
            } else if (controls && is_control_character(static_cast<unsigned char>(byte))) {
                append_control(out, static_cast<unsigned char>(byte));
            } else if (one_line && (byte == '\n' || byte == '\r' || byte == '\t')) {
                // Each byte is replaced by itself, so "\r\n" becomes two spaces.
                out += ' ';
            } else {
                out += byte;
            }
            ++at;
            continue;
        }
        const Decoded d = decode_front(text.substr(at));
        // The C1 controls arrive here, being two bytes in UTF-8: C2 9B decodes to U+009B. None has
        // a named escape, so control_letter is not asked.
        if (d.valid &&
            (is_format_character(d.code) || (controls && is_control_character(d.code)))) {
            append_visible_escape(out, d.code);
        } else {
            // Copies the source bytes and not the decoded code, which for an invalid sequence
            // would be U+FFFD.
            out.append(text.substr(at, d.length));
        }
        at += d.length;
    }
}

} // namespace

void append_visible_text(std::string& out, std::string_view text, Layout layout) {
    append_visible(out, text, layout, true);
}

void append_visible_message(std::string& out, std::string_view text) {
    append_visible(out, text, Layout::Escaped, false);
}

std::string visible_message(std::string_view text) {
    std::string out;
    // Only a starting size; escapes make the result longer than the text.
    out.reserve(text.size());
    append_visible_message(out, text);
    return out;
}

std::string visible_text(std::string_view text, Layout layout) {
    std::string out;
    out.reserve(text.size());
    append_visible_text(out, text, layout);
    return out;
}

} // namespace textkit
