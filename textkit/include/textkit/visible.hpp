// Which characters a text on screen would hide, and the one form in which they are written
// visibly wherever the window shows a text that came from outside (the results table, the
// detail pane's heading, the Tabulet tree).
//
// Format characters (Unicode's general category Cf) draw nothing, or reorder what is drawn
// around them: direction marks, embeddings, overrides and isolates (U+202E), zero-width spaces
// and joiners, the byte-order mark, the soft hyphen, tags. A name holding one can pass for
// another: "harmless" U+202E "fdp.exe" is drawn as "harmlessexe.pdf". Each is written as a
// backslash, "u" and the code point in upper-case hexadecimal, at least four digits, in braces:
// \u{202E}, \u{00AD}, \u{E0041}. Backslashes are doubled, so that a name that holds the six
// characters "\u{202E}" stays apart from one that holds U+202E. Everything else is kept as it
// is, bytes that are not UTF-8 included (the font draws U+FFFD for them).
//
// Text bound for a terminal (boxql's tab-separated output and its notices) must also keep the
// controls from reaching it raw: an ESC in a title can set the window's title or clear the
// screen. Layout::Escaped writes the C0 controls, DEL and the C1 controls visibly as well: NUL,
// tab, line feed, carriage return and ESC as \0 \t \n \r \e, every other one in the same braces
// (\u{0007}, \u{007F}, \u{009B}).
//
// The quoted form of messages (quoted.hpp) hides these and more, in the same case of hex.
#pragma once

#include <string>
#include <string_view>

namespace textkit {

// Whether `code` is a format character (general category Cf, Unicode 15).
bool is_format_character(char32_t code);

// Whether `code` is a C0 control (U+0000 to U+001F), DEL (U+007F) or a C1 control (U+0080 to
// U+009F).
constexpr bool is_control_character(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

// "\u{202E}": upper-case hexadecimal, at least four digits.
void append_visible_escape(std::string& out, char32_t code);

enum class Layout {
    Lines,   // line breaks and tabs stay
    OneLine, // tab, line feed and carriage return become spaces (a table cell, a heading)
    Escaped, // every control written visibly too (a tab-separated cell, a terminal)
};

// `text` as the window shows it: format characters escaped, backslashes doubled.
std::string visible_text(std::string_view text, Layout layout = Layout::Lines);
void append_visible_text(std::string& out, std::string_view text, Layout layout = Layout::Lines);

// A message line for a terminal, such as a notice naming a file: controls and format characters
// written as Layout::Escaped writes them, but backslashes kept single, since the message's own
// quoted forms ('\u{1B}') already use them and a doubled one would misquote them.
void append_visible_message(std::string& out, std::string_view text);
std::string visible_message(std::string_view text);

} // namespace textkit
