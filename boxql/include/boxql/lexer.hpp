// The first stage of boxql: cutting query text into tokens, and the one error type of the whole
// language. Offsets are byte offsets into the UTF-8 query text.
#pragma once

#include "tomldoc/datetime.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace boxql {

// A lexical or grammatical error of a query: where it was found and what is wrong, in English.
struct ParseError {
    std::size_t offset = 0;
    std::string message;

    // "parse error at offset {offset}: {message}"
    std::string text() const;

    friend bool operator==(const ParseError&, const ParseError&) = default;
};

// The longest query text the language reads: 1 MiB, far above any query a person writes. Longer
// text is refused before a token is made, so hostile input costs no more than its own bytes.
inline constexpr std::size_t MAX_QUERY_BYTES = std::size_t{1} << 20;

// Where a byte offset of a query text is for a person: the line and the column, both from 1, the
// column counting characters (an invalid UTF-8 sequence as one), and that line's text without
// its line break. An offset at the very end that only trailing line breaks precede is placed at
// the end of the last line with text, where the missing part would go.
struct TextPlace {
    std::size_t line = 1;
    std::size_t column = 1;
    std::string_view line_text;
    std::size_t line_offset = 0; // the byte offset of the place within line_text
};
TextPlace place_of(std::string_view text, std::size_t offset);

// The order is part of the interface: callers may compare or switch on it.
enum class TokenKind : std::uint8_t {
    Word,
    StringLit,
    Integer,
    Float,
    DateTime,
    AtName,
    LParen,
    RParen,
    LBracket,
    RBracket,
    Comma,
    Dot,
    Star,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
    End,
};

// Only the payload field that belongs to `kind` is meaningful; the others keep their defaults.
struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;            // Word (as written), StringLit (decoded), AtName (without "@")
    std::int64_t integer = 0;    // Integer
    double number = 0;           // Float
    tomldoc::DateTime date_time; // DateTime
    std::size_t start = 0;       // byte offset of the first character
    std::size_t length = 0;      // bytes covered; a string includes both quotes

    friend bool operator==(const Token&, const Token&) = default;
};

// The tokens of `text`, always ending in exactly one End token at offset text.size(), or the
// first lexical error; text over MAX_QUERY_BYTES is an error at that offset. Pure and safe to
// call from any thread.
[[nodiscard]] std::expected<std::vector<Token>, ParseError> tokenize(std::string_view text);

// A token as the parser's messages name it: "`select`", "string \"a\\tb\"", "integer 5",
// "float 0.5", "datetime 2024-05-01", "`@path`", "`(`", "end of query", ...
std::string describe_token(const Token& token);

} // namespace boxql
