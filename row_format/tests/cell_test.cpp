// One value in every form: the table's, tab-separated, CSV and JSON, side by side, so that the
// forms cannot drift apart on the plain text they share.
#include "row_format/cell.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

using query::CellArray;
using query::CellTable;
using query::CellValue;

TEST(CellText, EveryFormWritesTheSamePlainTextWithItsOwnEscapes) {
    struct Case {
        CellValue value;
        std::string_view table;
        std::string_view tsv;
        std::string_view csv;
        std::string_view json;
    };
    const auto date = tomldoc::parse_date_time("1979-05-27T07:32:00Z");
    ASSERT_TRUE(date.has_value());
    const Case cases[] = {
        {CellValue("plain"), "plain", "plain", "plain", "\"plain\""},
        {CellValue(""), "", "", "", "\"\""},
        {CellValue("tab\there\nnext\r\\"), "tab here next \\\\", "tab\\there\\nnext\\r\\\\",
         "\"tab\there\nnext\r\\\"", "\"tab\\there\\nnext\\r\\\\\""},
        {CellValue("say \"hi\", twice"), "say \"hi\", twice", "say \"hi\", twice",
         "\"say \"\"hi\"\", twice\"", "\"say \\\"hi\\\", twice\""},
        {CellValue(std::string("nul\0cut", 7)), std::string_view("nul\0cut", 7), "nul\\0cut",
         std::string_view("nul\0cut", 7), "\"nul\\u0000cut\""},
        // The table and tab-separated output make a format character visible; tab-separated
        // output also every control, which would otherwise reach a terminal raw (a title that
        // sets the terminal's own). CSV keeps the bytes, JSON escapes controls its own way.
        {CellValue("evil\u202Etxt"), "evil\\u{202E}txt", "evil\\u{202E}txt", "evil\u202Etxt",
         "\"evil\u202Etxt\""},
        {CellValue("t\x1B]0;x\x07\x7F\u009B"), "t\x1B]0;x\x07\x7F\u009B",
         "t\\e]0;x\\u{0007}\\u{007F}\\u{009B}", "t\x1B]0;x\x07\x7F\u009B",
         "\"t\\u001b]0;x\\u0007\\u007f\u009B\""},
        // JSON is always UTF-8: bytes that are not are repaired, where the others keep them.
        {CellValue("bad\xFF"), "bad\xFF", "bad\xFF", "bad\xFF", "\"bad\uFFFD\""},
        {CellValue(std::int64_t{-3}), "-3", "-3", "-3", "-3"},
        {CellValue(2.0), "2.0", "2.0", "2.0", "2.0"},
        {CellValue(1e23), "100000000000000000000000", "100000000000000000000000",
         "100000000000000000000000", "1e+23"},
        // JSON cannot hold them.
        {CellValue(std::numeric_limits<double>::quiet_NaN()), "nan", "nan", "nan", "null"},
        {CellValue(-std::numeric_limits<double>::infinity()), "-inf", "-inf", "-inf", "null"},
        {CellValue(false), "false", "false", "false", "false"},
        {CellValue(*date), "1979-05-27T07:32:00Z", "1979-05-27T07:32:00Z", "1979-05-27T07:32:00Z",
         "\"1979-05-27T07:32:00Z\""},
        {CellValue(
             CellArray{CellValue(std::int64_t{1}), CellValue("x"), CellValue(CellArray{true})}),
         "[1, \"x\", [true]]", "[1, \"x\", [true]]", "\"[1, \"\"x\"\", [true]]\"",
         "[1,\"x\",[true]]"},
        {CellValue(CellTable{{"k", CellValue(1.5)}, {"a b", CellValue("v")}}),
         "{ k = 1.5, \"a b\" = \"v\" }", "{ k = 1.5, \"a b\" = \"v\" }",
         "\"{ k = 1.5, \"\"a b\"\" = \"\"v\"\" }\"", "{\"k\":1.5,\"a b\":\"v\"}"},
        {CellValue(CellArray{}), "[]", "[]", "[]", "[]"},
        {CellValue(), "", "", "", "null"},
    };
    for (const Case& c : cases) {
        const std::string plain = query::render_value(c.value);
        EXPECT_EQ(row_format::table_cell(c.value), c.table) << plain;
        std::string tsv;
        row_format::append_tsv_cell(tsv, c.value);
        EXPECT_EQ(tsv, c.tsv) << plain;
        std::string csv;
        row_format::append_csv_cell(csv, c.value);
        EXPECT_EQ(csv, c.csv) << plain;
        std::string json;
        row_format::append_json_value(json, c.value);
        EXPECT_EQ(json, c.json) << plain;

        // A text that is not a value is written as a string value holding it.
        if (const std::string* text = c.value.as_string()) {
            EXPECT_EQ(row_format::table_text(*text), c.table);
            std::string out;
            row_format::append_tsv_text(out, *text);
            row_format::append_csv_text(out, *text);
            row_format::append_json_text(out, *text);
            EXPECT_EQ(out, std::string(c.tsv) + std::string(c.csv) + std::string(c.json));
        }
    }
}

// CSV bound for a terminal is written with the escapes of tab-separated output, then quoted as
// any CSV field.
TEST(CellText, CsvForATerminalWritesControlsVisibly) {
    std::string csv;
    row_format::append_csv_cell(csv, CellValue("a,\x1B[2J\u202E\n"), true);
    EXPECT_EQ(csv, "\"a,\\e[2J\\u{202E}\\n\"");
}

// A float in JSON always reads back as a float, and as the same one: the shortest digits that
// round-trip, a ".0" where they would read as an integer, an exponent where it is shorter.
TEST(JsonFloat, ReadsBackAsTheSameFloat) {
    struct Case {
        double value;
        std::string_view json;
    };
    const Case cases[] = {
        {2.0, "2.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {1.5, "1.5"},
        {123456.0, "123456.0"},
        {1e16, "1e+16"},
        {1e20, "1e+20"},
        {1e-7, "1e-07"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {9007199254740993.0, "9007199254740992.0"},
    };
    for (const Case& c : cases) {
        std::string json;
        row_format::append_json_float(json, c.value);
        EXPECT_EQ(json, c.json) << c.value;
        EXPECT_EQ(std::strtod(json.c_str(), nullptr), c.value) << json;
    }
}

} // namespace
