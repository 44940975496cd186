// One value in every form: the table's, tab-separated, CSV and JSON, side by side, so that the
// forms cannot drift apart on the plain text they share.
#include "row_format/cell.hpp"

#include <gtest/gtest.h>

#include <cmath>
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
        // Only the table makes a format character visible.
        {CellValue("evil\u202Etxt"), "evil\\u{202E}txt", "evil\u202Etxt", "evil\u202Etxt",
         "\"evil\u202Etxt\""},
        {CellValue(std::int64_t{-3}), "-3", "-3", "-3", "-3"},
        {CellValue(2.0), "2.0", "2.0", "2.0", "2.0"},
        {CellValue(1e23), "100000000000000000000000", "100000000000000000000000",
         "100000000000000000000000", "100000000000000000000000"},
        {CellValue(std::numeric_limits<double>::quiet_NaN()), "nan", "nan", "nan", "\"nan\""},
        {CellValue(-std::numeric_limits<double>::infinity()), "-inf", "-inf", "-inf", "\"-inf\""},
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

} // namespace
