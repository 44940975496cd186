// Tokens, their descriptions and the lexical errors of boxql query text.
#include "boxql/lexer.hpp"
#include "boxql/query.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

namespace {

using boxql::Token;
using boxql::TokenKind;

// Every token as "description@start+length", joined by " | ": one string shows kind, payload
// and position, and a failing case prints readably.
std::string render(std::string_view text) {
    // tokenize gives either a list of tokens or an error, so the error branch comes before the
    // list is read. A text that fails gives a string such as "error: parse error at offset 0:
    // unterminated string", which no table entry equals, so the case fails with its cause in view.
    auto tokens = boxql::tokenize(text);
    if (!tokens) {
        return "error: " + tokens.error().text();
    }
    std::string out;
    // The End token is written out like the others, with length 0. In the table below it starts at
    // the byte length of the text, as in "end of query@3+0" for "a<b", so trailing blanks and
    // comments have to be consumed before it is made.
    for (const Token& token : *tokens) {
        if (!out.empty()) {
            out += " | ";
        }
        out += boxql::describe_token(token) + "@" + std::to_string(token.start) + "+" +
               std::to_string(token.length);
    }
    return out;
}

// A case passes only if render gives exactly the expected string, so a change to the wording of
// describe_token has to be made in the table as well.
struct TokenCase {
    std::string_view text;
    std::string_view tokens;
};

constexpr TokenCase TOKEN_CASES[] = {
    // Blanks, comments and the final End token.
    {"", "end of query@0+0"},
    {" \t\r\n", "end of query@4+0"},
    {"# only a comment", "end of query@16+0"},
    {"a # c\nb -- d\n-- e", "`a`@0+1 | `b`@6+1 | end of query@17+0"},
    // Punctuation and operators.
    {"()[],.*=!=<><=>=",
     "`(`@0+1 | `)`@1+1 | `[`@2+1 | `]`@3+1 | `,`@4+1 | `.`@5+1 | `*`@6+1 | `=`@7+1 | "
     "`!=`@8+2 | `<`@10+1 | `>`@11+1 | `<=`@12+2 | `>=`@14+2 | end of query@16+0"},
    {"a<b", "`a`@0+1 | `<`@1+1 | `b`@2+1 | end of query@3+0"},
    // Words keep case, hyphens belong to words, dots separate them.
    {"SELECT Tags-2 _x", "`SELECT`@0+6 | `Tags-2`@7+6 | `_x`@14+2 | end of query@16+0"},
    {"a.b", "`a`@0+1 | `.`@1+1 | `b`@2+1 | end of query@3+0"},
    {"a--b", "`a--b`@0+4 | end of query@4+0"},
    {"a --b", "`a`@0+1 | end of query@5+0"},
    {"a - b", "`a`@0+1 | `-`@2+1 | `b`@4+1 | end of query@5+0"},
    {"-", "`-`@0+1 | end of query@1+0"},
    {"-x -INF", "`-x`@0+2 | `-INF`@3+4 | end of query@7+0"},
    {"5--3", "integer 5@0+1 | end of query@4+0"},
    {"inf nan", "`inf`@0+3 | `nan`@4+3 | end of query@7+0"},
    // At-names.
    {"@path @a-b_1", "`@path`@0+5 | `@a-b_1`@6+6 | end of query@12+0"},
    // Strings: length covers both quotes; the payload is decoded.
    {"'#x' \"#y\"", "string \"#x\"@0+4 | string \"#y\"@5+4 | end of query@9+0"},
    {R"("a\tb")", R"(string "a\tb"@0+6 | end of query@6+0)"},
    {R"('a\tb')", R"(string "a\\tb"@0+6 | end of query@6+0)"},
    {R"("\"\\\b\e\f\n\r")", R"(string "\"\\\u{8}\u{1B}\u{C}\n\r"@0+16 | end of query@16+0)"},
    {R"("\u00e9\U0001F600")", "string \"é😀\"@0+18 | end of query@18+0"},
    {"\"tab\there\rcr\"", R"(string "tab\there\rcr"@0+13 | end of query@13+0)"},
    {"'it\"s'", R"(string "it\"s"@0+6 | end of query@6+0)"},
    {"''", "string \"\"@0+2 | end of query@2+0"},
    // Integers.
    {"1_000 +5 -0 0x1F 0xff_ff 0o17 0b101",
     "integer 1000@0+5 | integer 5@6+2 | integer 0@9+2 | integer 31@12+4 | integer 65535@17+7 | "
     "integer 15@25+4 | integer 5@30+5 | end of query@35+0"},
    {"0x1e+5", "integer 30@0+4 | integer 5@4+2 | end of query@6+0"},
    {"9223372036854775807 -9223372036854775807 0x7fffffffffffffff",
     "integer 9223372036854775807@0+19 | integer -9223372036854775807@20+20 | "
     "integer 9223372036854775807@41+18 | end of query@59+0"},
    // Floats: shortest decimal that reads back, never an exponent.
    {"1e3 1.e5 007.5 -1.5 2.5E-3", "float 1000@0+3 | float 100000@4+4 | float 7.5@9+5 | "
                                   "float -1.5@15+4 | float 0.0025@20+6 | end of query@26+0"},
    {"1e20 0.1 -0.0 1_0.2_5", "float 100000000000000000000@0+4 | float 0.1@5+3 | "
                              "float -0@9+4 | float 10.25@14+7 | end of query@21+0"},
    {"-inf +inf -nan +nan", "float -inf@0+4 | float inf@5+4 | float NaN@10+4 | float NaN@15+4 | "
                            "end of query@19+0"},
    {"1e400 -1e400 1e-400", "float inf@0+5 | float -inf@6+6 | float 0@13+6 | end of query@19+0"},
    // Date-times and where they end.
    {"2024-05-01", "datetime 2024-05-01@0+10 | end of query@10+0"},
    {"2024-05-01T10:30:00Z", "datetime 2024-05-01T10:30:00Z@0+20 | end of query@20+0"},
    {"2024-05-01 10:30:00+02:00", "datetime 2024-05-01T10:30:00+02:00@0+25 | end of query@25+0"},
    {"2024-05-01t10:30:00.125-07:30 x",
     "datetime 2024-05-01T10:30:00.125-07:30@0+29 | `x`@30+1 | end of query@31+0"},
    {"2024-05-01T10:30:00", "datetime 2024-05-01T10:30:00@0+19 | end of query@19+0"},
    {"10:30:00 10:30:00.5", "datetime 10:30:00@0+8 | datetime 10:30:00.5@9+10 | end of query@19+0"},
    {"2024-05-01Tx", "datetime 2024-05-01@0+10 | `Tx`@10+2 | end of query@12+0"},
    {"2024-05-01 10", "datetime 2024-05-01@0+10 | integer 10@11+2 | end of query@13+0"},
    {"2024-05-01T10:30:00.x",
     "datetime 2024-05-01T10:30:00@0+19 | `.`@19+1 | `x`@20+1 | end of query@21+0"},
    // An offset only follows a date with a time.
    {"10:30:00Z", "datetime 10:30:00@0+8 | `Z`@8+1 | end of query@9+0"},
};

TEST(Tokenize, CutsTextIntoTokensWithPayloadsAndPositions) {
    for (const TokenCase& c : TOKEN_CASES) {
        // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each broken case. The
        // text is added because the loop itself does not say which case it was on.
        EXPECT_EQ(render(c.text), c.tokens) << "text: " << c.text;
    }
}

// Reads the fields of Token themselves, which the table above sees only through describe_token.
TEST(Tokenize, DecodesPayloadsExactly) {
    auto tokens = boxql::tokenize(R"("\u00e9" 0x10 -1.25 nan)");
    ASSERT_TRUE(tokens);
    // Four written tokens plus End. The size is asserted because the indexing below would run past
    // the end of a shorter list.
    ASSERT_EQ(tokens->size(), 5u);
    EXPECT_EQ((*tokens)[0].text, "\xC3\xA9");
    EXPECT_EQ((*tokens)[1].kind, TokenKind::Integer);
    EXPECT_EQ((*tokens)[1].integer, 16);
    EXPECT_EQ((*tokens)[2].kind, TokenKind::Float);
    // -1.25 has an exact binary form, so the comparison needs no tolerance.
    EXPECT_EQ((*tokens)[2].number, -1.25);
    // A bare nan is a word, as is inf. With a sign the lower-case forms become floats, as "-nan"
    // does in the table, while "-INF" stays a word.
    EXPECT_EQ((*tokens)[3].kind, TokenKind::Word);
    EXPECT_EQ((*tokens)[3].text, "nan");
    EXPECT_EQ((*tokens)[4].kind, TokenKind::End);
}

struct ErrorCase {
    std::string_view text;
    // The message alone; ParseError::text() puts the offset in front of it.
    std::string_view message;
    // Byte offset of the thing the message is about, which depends on the kind of error. An
    // unterminated string points at its opening quote, a bad escape at its backslash, a bad number
    // or date-time at its first byte. In x "a\qb" the string opens at byte 2, but the reported
    // backslash is byte 4.
    std::size_t offset;
};

// Some literals are cut in two, as "a\xC2\xA0" "b", because a C++ hex escape takes all the hex
// digits that follow and would swallow the b. The text with a NUL needs an explicit length, since
// a string_view made from a plain literal stops at the first NUL. The byte FF is not valid UTF-8
// and is reported as the replacement character, EF BF BD. Integers have a symmetric range:
// -9223372036854775808 is refused, and -9223372036854775807 in TOKEN_CASES is the lowest accepted.
const ErrorCase ERROR_CASES[] = {
    {"!x", "unexpected character '!'", 0},
    {"a !", "unexpected character '!'", 2},
    {"+x", "unexpected character '+'", 0},
    {"+", "unexpected character '+'", 0},
    {"a ; b", "unexpected character ';'", 2},
    {"\\", "unexpected character '\\\\'", 0},
    {"a\fb", "unexpected character '\\u{C}'", 1},
    {"a\xC2\xA0"
     "b",
     "unexpected character '\\u{A0}'", 1},
    {std::string_view("a\0b", 3), "unexpected character '\\0'", 1},
    {"gr\xC3\xB6\xC3\x9F"
     "e",
     "unexpected character '\xC3\xB6'", 2},
    {"x \xFF", "unexpected character '\xEF\xBF\xBD'", 2},
    {"\"abc", "unterminated string", 0},
    {"x \"a\nb\"", "unterminated string", 2},
    {"\"a\\", "unterminated string", 0},
    {"\"a\\\nb\"", "unterminated string", 0},
    {"'abc", "unterminated string", 0},
    {"'a\nb'", "unterminated string", 0},
    {R"(x "a\qb")", "unknown escape `\\q` in string", 4},
    {"\"\\\xC3\xA9\"", "unknown escape `\\\xC3\xA9` in string", 1},
    {R"("\u12")", "`\\u` needs 4 hex digits", 1},
    {R"("ab\u12)", "`\\u` needs 4 hex digits", 3},
    {R"("\U0001F60")", "`\\U` needs 8 hex digits", 1},
    {R"("\uD800")", "escape is not a unicode scalar value", 1},
    {R"("\U00110000")", "escape is not a unicode scalar value", 1},
    {"@", "`@` must be followed by a name, as in `@path`", 0},
    {"x @.path", "`@` must be followed by a name, as in `@path`", 2},
    {"12abc", "bad number `12abc`", 0},
    {"a 1__0", "bad number `1__0`", 2},
    {"1_", "bad number `1_`", 0},
    {"5.", "bad number `5.`", 0},
    {"1.2.3", "bad number `1.2.3`", 0},
    {"0X1F", "bad number `0X1F`", 0},
    {"-0x10", "bad number `-0x10`", 0},
    {"-name", "bad number `-name`", 0},
    {"-in", "bad number `-in`", 0},
    {"007", "bad number `007`", 0},
    {"-9223372036854775808", "bad number `-9223372036854775808`", 0},
    {"9223372036854775808", "bad number `9223372036854775808`", 0},
    {"0x8000000000000000", "bad number `0x8000000000000000`", 0},
    {"0x", "bad number `0x`", 0},
    {"0b102", "bad number `0b102`", 0},
    {"-0x1e+5", "bad number `-0x1e+5`", 0},
    {"1e", "bad number `1e`", 0},
    {"1e+", "bad number `1e+`", 0},
    {"1.5e3.0", "bad number `1.5e3.0`", 0},
    {"+5_", "bad number `+5_`", 0},
    {"+INF", "unexpected character '+'", 0},
    {"2024-13-01", "bad datetime `2024-13-01`: month 13 is out of range", 0},
    {"x 2024-02-30T10:00:00Z", "bad datetime `2024-02-30T10:00:00Z`: day 30 is out of range", 2},
    {"25:00:00", "bad datetime `25:00:00`: hour 25 is out of range", 0},
    {"10:30", "bad datetime `10:30`: the seconds are missing", 0},
    {"2024-05-01T10:30", "bad datetime `2024-05-01T10:30`: the seconds are missing", 0},
};

TEST(Tokenize, ReportsTheFirstLexicalErrorAtItsOffset) {
    for (const ErrorCase& c : ERROR_CASES) {
        auto tokens = boxql::tokenize(c.text);
        // The checks below read the error, which is there only if tokenising failed. A text that
        // is wrongly accepted therefore ends the test here, and later cases are not run.
        ASSERT_FALSE(tokens) << "text: " << c.text;
        EXPECT_EQ(tokens.error().message, c.message) << "text: " << c.text;
        EXPECT_EQ(tokens.error().offset, c.offset) << "text: " << c.text;
    }
}

// Hostile text costs no more than its bytes: past the bound nothing is tokenised, and the error
// is at the bound. Text of exactly the bound is read as any other.
TEST(Tokenize, RefusesTextOverTheBoundBeforeMakingAToken) {
    // "select *" is 8 bytes, so the padding brings the text to exactly MAX_QUERY_BYTES.
    std::string text = "select *" + std::string(boxql::MAX_QUERY_BYTES - 8, ' ');
    EXPECT_TRUE(boxql::tokenize(text).has_value());
    // parse is checked beside tokenize because both must accept the same length and refuse the
    // next one with the same error.
    EXPECT_TRUE(boxql::parse(text, boxql::DefaultSource{"."}).has_value());
    // One more blank adds no token, so nothing but the length can be the reason for the refusal.
    text += ' ';
    // The offset is the index of the first byte past the bound, counted from 0. The figures in the
    // message are spelled out here, so they have to change together with the constant.
    const boxql::ParseError expected{boxql::MAX_QUERY_BYTES,
                                     "the query is longer than 1 MiB (1048576 bytes)"};
    EXPECT_EQ(boxql::tokenize(text).error(), expected);
    EXPECT_EQ(boxql::parse(text, boxql::DefaultSource{"."}).error(), expected);
    // Even where the text goes wrong well before the bound.
    text[0] = '\x01';
    // Judging characters first would put the error at offset 0, so this holds only while the
    // length is checked before anything is read.
    EXPECT_EQ(boxql::tokenize(text).error(), expected);
}

// place_of turns the byte offset that a ParseError carries into a line, a column and the text of
// that line.
TEST(PlaceOf, CountsLinesAndCharactersFromOne) {
    struct Case {
        std::string_view text;
        // Counted in bytes from 0, unlike the line and column.
        std::size_t offset;
        std::size_t line;
        std::size_t column;
        std::string_view line_text;
    };
    const Case cases[] = {
        {"", 0, 1, 1, ""},
        {"select *", 0, 1, 1, "select *"},
        {"select *", 7, 1, 8, "select *"},
        // Columns count characters: 'Größe' is 5 characters of 7 bytes.
        {"'Größe' x", 10, 1, 9, "'Größe' x"},
        {"a\nbb\nccc", 2, 2, 1, "bb"},
        {"a\nbb\nccc", 7, 3, 3, "ccc"},
        {"a\nbb\nccc", 8, 3, 4, "ccc"},
        // The line break is not part of the line, nor is a CR before it.
        {"select *\r\nwhere x\r\n", 16, 2, 7, "where x"},
        // The end of a text that ends in line breaks is placed after its last word.
        {"select *\nwhere\n\n", 16, 2, 6, "where"},
        {"select *\nwhere", 14, 2, 6, "where"},
        // An invalid sequence is one character; an offset past the text is its end.
        {"\xFF\xFEx", 2, 1, 3, "\xFF\xFEx"},
        {"ab", 99, 1, 3, "ab"},
    };
    for (const Case& c : cases) {
        const boxql::TextPlace place = boxql::place_of(c.text, c.offset);
        EXPECT_EQ(place.line, c.line) << c.text << " @" << c.offset;
        EXPECT_EQ(place.column, c.column) << c.text << " @" << c.offset;
        EXPECT_EQ(place.line_text, c.line_text) << c.text << " @" << c.offset;
    }
}

TEST(ParseError, DisplaysOffsetAndMessage) {
    const boxql::ParseError error{12, "unterminated string"};
    EXPECT_EQ(error.text(), "parse error at offset 12: unterminated string");
}

TEST(DescribeToken, QuotesStringsWithEscapesAndUpperCaseHex) {
    struct Case {
        std::string_view text;
        std::string_view description;
    };
    const Case cases[] = {
        {std::string_view("a\0b\x01\x7F", 5), R"(string "a\0b\u{1}\u{7F}")"},
        {"\xE2\x80\x8B\xE2\x80\xAE\xEF\xBB\xBF", R"(string "\u{200B}\u{202E}\u{FEFF}")"},
        {"gr\xC3\xBC\xC3\x9F \xE6\x97\xA5", "string \"gr\xC3\xBC\xC3\x9F \xE6\x97\xA5\""},
        {"'single'", R"(string "'single'")"},
    };
    for (const Case& c : cases) {
        Token token;
        // The token is made by hand, without the lexer. The description needs the kind and the
        // matching payload field; start and length are not part of it.
        token.kind = TokenKind::StringLit;
        token.text = std::string(c.text);
        EXPECT_EQ(boxql::describe_token(token), c.description);
    }
}

TEST(DescribeToken, WritesFloatsAsShortestPlainDecimals) {
    struct Case {
        double value;
        std::string_view description;
    };
    // The digits are the fewest that read back as the same double, padded with zeros to full
    // length. 1152921504606846976 is 2 to the power 60; 1152921504606847 is enough to identify it,
    // so the last three places become 000. The sum 0.1 + 0.2 is a different double from 0.3 and
    // needs all 17 digits.
    const Case cases[] = {
        {1e20, "float 100000000000000000000"},
        {1e23, "float 100000000000000000000000"},
        {1152921504606846976.0, "float 1152921504606847000"},
        {1.0, "float 1"},
        {0.1 + 0.2, "float 0.30000000000000004"},
        {1e-7, "float 0.0000001"},
        {-2.5, "float -2.5"},
    };
    const auto describe = [](double value) {
        Token token;
        token.kind = TokenKind::Float;
        token.number = value;
        return boxql::describe_token(token);
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(c.value), c.description);
    }
    // The extremes of the range: the smallest subnormal and the largest finite value.
    EXPECT_EQ(describe(5e-324), "float 0." + std::string(323, '0') + "5");
    // The largest double has 309 digits before the point, and "float " adds 6 characters. Reading
    // the digits back must give the same value, so the zeros used as padding lose nothing.
    const std::string largest = describe(1.7976931348623157e308);
    EXPECT_EQ(largest.size(), 6 + 309u);
    EXPECT_EQ(std::stod(largest.substr(6)), 1.7976931348623157e308);
}

} // namespace
