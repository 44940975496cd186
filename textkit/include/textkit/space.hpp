// White space and trimming. Two notions, kept apart on purpose:
// - ASCII space: the six bytes C's isspace() takes in the "C" locale (space, \t \n \v \f \r),
//   for texts whose grammar is ASCII (typed numbers, comment lines).
// - Unicode space: the characters with the White_Space property (ASCII space, U+0085, U+00A0,
//   U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000), for free text from
//   outside (catalogue headers, locale variables).
#pragma once

#include <cstddef>
#include <string_view>

namespace textkit {

constexpr bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// `text` without ASCII space at either end; a slice of `text`.
std::string_view trim_ascii(std::string_view text);

bool is_unicode_space(char32_t code);

// Byte length of the Unicode space character at the start (or end) of `text`, 0 when there is
// none. Invalid UTF-8 is never space.
std::size_t leading_space(std::string_view text);
std::size_t trailing_space(std::string_view text);

// `text` without Unicode space at either end; a slice of `text`.
std::string_view trim_unicode(std::string_view text);

} // namespace textkit
