// Whole lines of boxql's output: headers that follow the columns, rows under them, key paths.
#include "row_format/printer.hpp"

#include <gtest/gtest.h>

namespace {

using row_format::Format;

query::Row row(std::string path, std::vector<query::Cell> cells) {
    query::Row r;
    r.path = std::move(path);
    r.cells = std::move(cells);
    query::index_cells(r);
    return r;
}

// Two rows of a `select *`, the second bringing a column; then a third under the same columns.
std::string print(Format format) {
    const std::vector<query::Row> rows = {
        row("a.qbox", {{"@path", query::CellValue("a.qbox")}, {"x", query::CellValue("1, 2")}}),
        row("b.qbox", {{"@path", query::CellValue("b.qbox")},
                       {"x", query::CellValue(std::int64_t{2})},
                       {"y", query::CellValue(true)}}),
        row("c.qbox", {{"@path", query::CellValue("c\td.qbox")}, {"y", query::CellValue()}}),
    };
    row_format::RowPrinter printer(format);
    std::string out;
    printer.columns({"@path", "x"}, out);
    printer.row(rows[0], out);
    printer.columns({"@path", "x", "y"}, out);
    printer.row(rows[1], out);
    printer.columns({"@path", "x", "y"}, out);
    printer.row(rows[2], out);
    return out;
}

TEST(RowPrinter, WritesAHeaderWhenTheColumnsChangeAndEachRowUnderIt) {
    EXPECT_EQ(print(Format::Tsv), "@path\tx\n"
                                  "a.qbox\t1, 2\n"
                                  "@path\tx\ty\n"
                                  "b.qbox\t2\ttrue\n"
                                  "c\\td.qbox\t\t\n");
    EXPECT_EQ(print(Format::Csv), "@path,x\r\n"
                                  "a.qbox,\"1, 2\"\r\n"
                                  "@path,x,y\r\n"
                                  "b.qbox,2,true\r\n"
                                  "c\td.qbox,,\r\n");
    // JSON has no header: each row is an object of its own cells, in its order.
    EXPECT_EQ(print(Format::Json), "{\"@path\":\"a.qbox\",\"x\":\"1, 2\"}\n"
                                   "{\"@path\":\"b.qbox\",\"x\":2,\"y\":true}\n"
                                   "{\"@path\":\"c\\td.qbox\",\"y\":null}\n");
}

TEST(RowPrinter, WritesNoHeaderBeforeThereAreColumns) {
    row_format::RowPrinter printer(Format::Tsv);
    std::string out;
    printer.columns({}, out);
    EXPECT_EQ(out, "");
    printer.columns({"a,b"}, out);
    printer.columns({"a,b"}, out);
    EXPECT_EQ(out, "a,b\n");
    row_format::RowPrinter csv(Format::Csv);
    csv.columns({"a,b", "c"}, out);
    EXPECT_EQ(out, "a,b\n\"a,b\",c\r\n");
}

TEST(KeyLine, ListsTheKindsMostFrequentFirst) {
    query::KeyPath path;
    path.keys = {"odd key"};
    path.text = "\"odd key\"";
    path.kinds[static_cast<std::size_t>(query::TypeClass::String)] = 3;
    path.kinds[static_cast<std::size_t>(query::TypeClass::Integer)] = 4210;
    std::string out;
    row_format::append_key_line(out, path, Format::Tsv);
    row_format::append_key_line(out, path, Format::Json);
    EXPECT_EQ(out, "\"odd key\"\tinteger 4210, string 3\n"
                   "{\"path\":\"\\\"odd key\\\"\",\"kinds\":{\"integer\":4210,\"string\":3}}\n");
}

} // namespace
