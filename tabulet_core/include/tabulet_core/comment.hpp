// Comments of a TOML document as lines of plain text. Comments live only in decor texts: the
// prefix before a key, header or array element ("above"), a value's suffix ("beside") and the
// document's trailing text. Writing a block back rewrites only that block's comment lines and
// keeps every other byte of the text.
#pragma once

#include "tomldoc/document.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tabulet_core {

// Where a comment line sits; the word is part of its field identifier.
enum class CommentPlace { Above, AboveKey, Beside, Trailing };
std::string_view place_word(CommentPlace place);

// The comment lines of a prefix or trailing text, without "#" and surrounding white space;
// blank lines are skipped. An absent text has none.
std::vector<std::string> read_comment_lines(const tomldoc::DecorText& text);

// Replaces the comment lines of `old_text` by `lines` written as "# line" (or "#"), each with
// the indentation of the text's last line. Blank lines before the first and after the last old
// comment stay as they were, and so does the final indentation. The result is always a present
// text, possibly empty.
std::string write_comment_lines(const tomldoc::DecorText& old_text,
                                std::span<const std::string> lines);

// The comment of a value's suffix, if it has one.
std::optional<std::string> read_beside_comment(const tomldoc::DecorText& suffix);

// The new suffix: the old spacing before "#" (three spaces where there was none) and the
// comment, or an empty text when `comment` is nothing. A line break that ended the old comment
// (array elements keep it in their suffix) stays after the new one.
std::string write_beside_comment(const tomldoc::DecorText& old_suffix,
                                 std::optional<std::string_view> comment);

} // namespace tabulet_core
