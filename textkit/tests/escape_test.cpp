/*
 * Checks the escaped output forms against fixed expectations. TOML, JSON and tab-separated output
 * share one table of inputs, while comma-separated fields have their own because their quoting
 * depends on the content. The digit lookup and a sweep over all byte values complete the set.
 */
#include "textkit/escape.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::string_view_literals;

// Texts holding a NUL need the sv suffix in the table, since a view built from a plain literal
// would end at the first NUL.
struct Case {
    std::string_view text;
    std::string_view toml;
    std::string_view json;
    std::string_view tsv;
};

// One table for the three forms, so their differences are visible side by side.
constexpr Case CASES[] = {
    {"plain", R"("plain")", R"("plain")", "plain"},
    {"q\"b\\", R"("q\"b\\")", R"("q\"b\\")", R"(q"b\\)"},
    {"\t\n\r", R"("\t\n\r")", R"("\t\n\r")", R"(\t\n\r)"},
    {"\0"sv, R"("\u0000")", R"("\u0000")", R"(\0)"},
    {"\b\f", R"("\b\f")", R"("\u0008\u000c")", "\b\f"},
    {"\x1B\x1F\x7F", R"("\u001B\u001F\u007F")", R"("\u001b\u001f\u007f")", "\x1B\x1F\x7F"},
    {"\xC3\xA9\xFF", "\"\xC3\xA9\xFF\"", "\"\xC3\xA9\xFF\"", "\xC3\xA9\xFF"},
    {"a\rb\0c"sv, R"("a\rb\u0000c")", R"("a\rb\u0000c")", R"(a\rb\0c)"},
};

TEST(Escape, TomlJsonAndTsvForms) {
    for (const auto& c : CASES) {
        EXPECT_EQ(textkit::toml_basic_string(c.text), c.toml) << c.text;
        std::string json;
        textkit::append_json_string(json, c.text);
        EXPECT_EQ(json, c.json) << c.text;
        // Starting from "x" shows that the function appends and leaves earlier content in place.
        std::string tsv = "x";
        textkit::append_tsv_cell(tsv, c.text);
        EXPECT_EQ(tsv, "x" + std::string(c.tsv)) << c.text;
    }
}

// A comma, double quote, CR or LF each forces quotes, whereas tab and backslash do not. A lone
// double quote becomes four: two enclosing and one doubled.
TEST(Escape, CsvFieldIsQuotedOnlyWhenItMustBe) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"plain", "plain"},   {"", ""},
        {"a,b", "\"a,b\""},   {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},   {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""}, {"tab\tand \\ stay", "tab\tand \\ stay"},
    };
    for (const auto& [text, field] : cases) {
        std::string out;
        textkit::append_csv_field(out, text);
        EXPECT_EQ(out, field) << text;
    }
}

TEST(Escape, HexDigitValues) {
    EXPECT_EQ(textkit::hex_digit_value('0'), 0);
    EXPECT_EQ(textkit::hex_digit_value('9'), 9);
    EXPECT_EQ(textkit::hex_digit_value('a'), 10);
    EXPECT_EQ(textkit::hex_digit_value('F'), 15);
    // Most of these sit directly beside an accepted range, such as '/' before '0' and ':' after
    // '9', so a bound off by one would show.
    for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0'}) {
        EXPECT_EQ(textkit::hex_digit_value(c), -1) << c;
    }
}

TEST(Escape, TsvCellNeverHoldsATabLineBreakOrNul) {
    std::string all;
    // The counter is an int because an 8-bit one could never reach 256 and the loop would not end.
    for (int c = 0; c < 256; ++c) {
        all += static_cast<char>(c);
    }
    std::string cell;
    textkit::append_tsv_cell(cell, all);
    EXPECT_EQ(cell.find_first_of("\t\n\r"sv), std::string::npos);
    // Bytes such as 0x1B do stay raw in a cell; only the bytes checked here, and backslash, are
    // rewritten.
    EXPECT_EQ(cell.find('\0'), std::string::npos);
}

} // namespace
