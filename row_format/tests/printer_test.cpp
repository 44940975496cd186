// Whole lines of boxql's output: headers that follow the columns, rows under them, key paths.
#include "row_format/printer.hpp"

#include <gtest/gtest.h>

namespace {

using row_format::Format;

// Builds rows by hand and compares the exact bytes the printers append to a string. Most cases
// share the rows of star_rows(), whose column set grows on the second row and stays put on the
// third, so one fixture covers new headers, absent cells and nulls. Each printer remembers its
// columns between calls, so a case that needs a clean start makes a new one.
query::Row row(std::string path, std::vector<query::Cell> cells) {
    query::Row r;
    r.path = std::move(path);
    r.cells = std::move(cells);
    // Comes last because it works on the row's finished cell list; cells assigned after it would
    // not be indexed.
    query::index_cells(r);
    return r;
}

// Three rows of a `select *`, the second bringing a column, the third none.
const std::vector<query::Row>& star_rows() {
    static const std::vector<query::Row> rows = {
        row("a.qbox", {{"@path", query::CellValue("a.qbox")}, {"x", query::CellValue("1, 2")}}),
        row("b.qbox", {{"@path", query::CellValue("b.qbox")},
                       {"x", query::CellValue(std::int64_t{2})},
                       {"y", query::CellValue(true)}}),
        row("c.qbox", {{"@path", query::CellValue("c\td.qbox")}, {"y", query::CellValue()}}),
    };
    return rows;
}

std::string print(Format format, row_format::PrintOptions options = {}) {
    // A fresh printer per call, so the columns learned for one format cannot suppress a header in
    // the next.
    row_format::RowPrinter printer(format, options);
    std::string out;
    for (const query::Row& r : star_rows()) {
        printer.row(r, out);
    }
    return out;
}

TEST(RowPrinter, WritesAHeaderRightBeforeEachRowThatBringsAColumn) {
    // The third row has no x and a null y: both come out as empty fields, and with no new column
    // there is no new header. Its first field shows the tab from the @path cell, not the row's own
    // path "c.qbox", and TSV writes that tab as a backslash and a t to keep it apart from the
    // separator.
    EXPECT_EQ(print(Format::Tsv), "@path\tx\n"
                                  "a.qbox\t1, 2\n"
                                  "@path\tx\ty\n"
                                  "b.qbox\t2\ttrue\n"
                                  "c\\td.qbox\t\t\n");
    // CSV quotes the field holding a comma, leaves the tab raw and ends lines with CRLF.
    EXPECT_EQ(print(Format::Csv), "@path,x\r\n"
                                  "a.qbox,\"1, 2\"\r\n"
                                  "@path,x,y\r\n"
                                  "b.qbox,2,true\r\n"
                                  "c\td.qbox,,\r\n");
    // JSON has no header: each row is an object of its own cells, in its order.
    EXPECT_EQ(print(Format::Json), "{\"@path\":\"a.qbox\",\"x\":\"1, 2\"}\n"
                                   "{\"@path\":\"b.qbox\",\"x\":2,\"y\":true}\n"
                                   "{\"@path\":\"c\\td.qbox\",\"y\":null}\n");
    // Without headers the columns still accumulate: the first row has two fields, the later ones
    // three.
    EXPECT_EQ(print(Format::Tsv, {.header = false}), "a.qbox\t1, 2\n"
                                                     "b.qbox\t2\ttrue\n"
                                                     "c\\td.qbox\t\t\n");
}

TEST(RowPrinter, WritesTheQueryColumnsOnceAndNoHeaderWithoutColumns) {
    row_format::RowPrinter printer(Format::Tsv);
    std::string out;
    printer.columns({}, out);
    EXPECT_EQ(out, "");
    row_format::RowPrinter named(Format::Tsv);
    named.columns({"a,b", "y"}, out);
    for (const query::Row& r : star_rows()) {
        named.row(r, out);
    }
    // Named columns are fixed: @path and x neither appear nor trigger a header, and no row has a
    // cell called "a,b", so just the y of the second row shows.
    EXPECT_EQ(out, "a,b\ty\n\t\n\ttrue\n\t\n");
    out.clear();
    row_format::RowPrinter csv(Format::Csv);
    csv.columns({"a,b", "c"}, out);
    row_format::RowPrinter quiet(Format::Csv, {.header = false});
    quiet.columns({"a,b", "c"}, out);
    EXPECT_EQ(out, "\"a,b\",c\r\n");
}

// One header naming every column, then the rows under it, each field in its column; held text
// cut anywhere is released whole rows at a time.
TEST(HeldCsv, WritesOneHeaderOfEveryColumnAndEachRowUnderIt) {
    row_format::HeldCsv held_csv(false);
    std::string held;
    for (const query::Row& r : star_rows()) {
        held_csv.hold(r, held);
    }
    std::string whole;
    held_csv.header(whole);
    // The return value counts the bytes of held text consumed, here all of it. The first row was
    // held before y was known, so release pads it with a trailing comma.
    EXPECT_EQ(held_csv.release(held, whole), held.size());
    EXPECT_EQ(whole, "@path,x,y\r\n"
                     "a.qbox,\"1, 2\",\r\n"
                     "b.qbox,2,true\r\n"
                     "c\td.qbox,,\r\n");
    for (std::size_t cut = 0; cut <= held.size(); ++cut) {
        std::string out;
        held_csv.header(out);
        const std::size_t taken = held_csv.release(std::string_view(held).substr(0, cut), out);
        ASSERT_LE(taken, cut);
        // A cut inside a row leaves that row unconsumed, so the second call resumes at taken, not
        // at cut; resuming at cut would lose the row's beginning.
        EXPECT_EQ(held_csv.release(std::string_view(held).substr(taken), out), held.size() - taken);
        EXPECT_EQ(out, whole) << cut;
    }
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
    // Integer comes first because 4210 exceeds 3, although string was set first; kinds with no
    // count are left out. The path text already carries quotes, which JSON escapes once more.
    EXPECT_EQ(out, "\"odd key\"\tinteger 4210, string 3\n"
                   "{\"path\":\"\\\"odd key\\\"\",\"kinds\":{\"integer\":4210,\"string\":3}}\n");
}

} // namespace
