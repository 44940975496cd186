// UTF-8 decoding, validation, encoding and lossy repair: the one place in the tree that reads
// bytes as UTF-8.
//
// Valid means the well-formed UTF-8 of the Unicode standard: no overlong forms, no surrogates
// (U+D800 to U+DFFF), nothing past U+10FFFF.
//
// Invalid input is cut by one rule everywhere, the "maximal subpart" rule of the Unicode
// standard (also the WHATWG encoding standard's): an invalid sequence ends exactly where it
// stops being the start of some valid sequence. So a truncated three-byte character
// ("\xE2\x82" followed by "A") is one invalid sequence and gives one U+FFFD, while a lone
// continuation byte, a byte that never starts a character (C0, C1, F5 to FF) and each byte after
// an impossible second byte give one U+FFFD each. A correct U+FFFD in the input stays as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace textkit {

inline constexpr char32_t REPLACEMENT = 0xFFFD;

// One character read from the front of a text.
struct Decoded {
    char32_t code;      // the scalar value, or REPLACEMENT when `valid` is false
    std::size_t length; // bytes taken: the character, or the invalid sequence (at least 1)
    bool valid;
};

// The character at the start of `text`, which must not be empty.
Decoded decode_front(std::string_view text);

// The character at `at` (< text.size()); moves `at` past it or past the invalid sequence.
char32_t next(std::string_view text, std::size_t& at);

// Every character of `text`, each invalid sequence as one REPLACEMENT.
std::u32string decode(std::string_view text);

// Offset of the first byte of the first invalid sequence, or npos when `text` is valid UTF-8.
// Runs of ASCII are skipped many bytes at a time.
std::size_t find_invalid(std::string_view text);

inline bool is_valid(std::string_view text) {
    return find_invalid(text) == std::string_view::npos;
}

// Appends `code`, a scalar value (at most U+10FFFF, not a surrogate), in UTF-8.
void append_utf8(std::string& out, char32_t code);

// `bytes` with every invalid sequence replaced by U+FFFD; a copy of `bytes` when it is valid.
std::string lossy(std::string_view bytes);

} // namespace textkit
