// UTF-8 encoding of one Unicode scalar value, shared by everything that builds text from code
// points (escapes in TOML and query strings, the display form of names).
#pragma once

#include <string>

namespace tomldoc {

// Appends `code` (a scalar value, at most U+10FFFF) to `out` in UTF-8.
void append_utf8(std::string& out, char32_t code);

} // namespace tomldoc
