// The quoted form of texts and characters that messages use to show a value exactly, as {:?}
// does: a text between double quotes, a character between single quotes, with backslash escapes
// for what could not be seen or would break the message.
//
// Escaped by name: backslash, the form's own quote mark, tab, carriage return, line feed and NUL
// (\\ \" or \' \t \r \n \0). Written as \u{...} with upper-case hexadecimal digits (as visible.hpp
// writes them) and no leading zeros: every other character that is_visible() refuses. Other
// characters, non-ASCII included, are written as they are. Invalid UTF-8 in the text reads as
// U+FFFD (see utf8.hpp), so a quoted form is always valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace textkit {

// False for characters that would be invisible, look like another character or disturb a
// one-line message: controls, the format characters of visible.hpp (direction marks and
// overrides, zero-width characters, the byte-order mark, tags, interlinear annotation), every
// space other than U+0020 (U+00A0, U+2003, U+3000 ...), the soft hyphen, line and paragraph
// separators, private-use characters and noncharacters (U+FFFE, U+FFFF and their kin in every
// plane).
bool is_visible(char32_t code);

// "text" with the escapes above.
std::string quoted(std::string_view text);
void append_quoted(std::string& out, std::string_view text);

// 'c' with the escapes above.
std::string quoted_char(char32_t code);

} // namespace textkit
