// White space and trimming.
#include "textkit/space.hpp"

#include "textkit/utf8.hpp"

namespace textkit {

std::string_view trim_ascii(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_ascii_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool is_unicode_space(char32_t code) {
    if (code < 0x80) {
        return is_ascii_space(static_cast<char>(code));
    }
    return code == 0x85 || code == 0xA0 || code == 0x1680 || (code >= 0x2000 && code <= 0x200A) ||
           code == 0x2028 || code == 0x2029 || code == 0x202F || code == 0x205F || code == 0x3000;
}

std::size_t leading_space(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const Decoded c = decode_front(text);
    return c.valid && is_unicode_space(c.code) ? c.length : 0;
}

std::size_t trailing_space(std::string_view text) {
    // Every space character is at most three bytes long; a tail that decodes whole as one
    // character starts at a lead byte, so it is that character and not the end of a longer one.
    for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
        if (leading_space(text.substr(text.size() - length)) == length) {
            return length;
        }
    }
    return 0;
}

std::string_view trim_unicode(std::string_view text) {
    while (const std::size_t n = leading_space(text)) {
        text.remove_prefix(n);
    }
    while (const std::size_t n = trailing_space(text)) {
        text.remove_suffix(n);
    }
    return text;
}

} // namespace textkit
