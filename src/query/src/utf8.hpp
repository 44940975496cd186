// UTF-8 decoding shared by pattern matching and the display form of file names. Invalid input
// never fails: each maximal invalid subsequence becomes one U+FFFD, as text decoders commonly do.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace query::utf8 {

inline constexpr char32_t REPLACEMENT = 0xFFFD;

// Decodes the character starting at `at`; advances `at` past it (or past the invalid bytes).
char32_t next(std::string_view text, std::size_t& at);

std::u32string decode(std::string_view text);

// The text with every invalid sequence replaced by U+FFFD (unchanged when already valid).
std::string lossy(std::string_view bytes);

void append(std::string& out, char32_t c);

} // namespace query::utf8
