// The table's row order without a window: the sort cycle, comparison by kind, the rows that
// cannot be ordered, stability and rows arriving while sorted.
#include "app/results_order.hpp"

#include "tomldoc/datetime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using app::SortDirection;
using app::SortKey;
using query::CellValue;

// Builds rows by hand and checks the order that sorted_rows and ResultsOrder give them. A row's
// path doubles as its name, and its "v" cell is left out when no value is given, which is how an
// absent cell looks to the sort. An order is a list of row indices, and paths() turns it back into
// names for comparing. With ResultsOrder, update() has to follow a change of the key or the rows
// before the order is read.
query::Row row(std::string path, std::optional<CellValue> value) {
    query::Row r;
    r.path = path;
    r.file = path;
    if (value) {
        r.cells.push_back({"v", std::move(*value)});
    }
    r.cells.push_back({"name", CellValue(path)});
    return r;
}

// Dereferences the parsed result unchecked, so the text has to be a valid TOML date or date-time.
CellValue when(std::string_view text) {
    return CellValue(*tomldoc::parse_date_time(text));
}

std::vector<std::string> paths(const std::vector<query::Row>& rows,
                               const std::vector<std::size_t>& order) {
    std::vector<std::string> out;
    for (auto i : order) {
        out.push_back(rows[i].path);
    }
    return out;
}

TEST(ResultsOrder, HeaderClicksCycleAscendingDescendingArrival) {
    auto first = app::next_sort(std::nullopt, "v");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (SortKey{"v", SortDirection::Ascending}));
    auto second = app::next_sort(first, "v");
    EXPECT_EQ(*second, (SortKey{"v", SortDirection::Descending}));
    // A third click on the same column gives no key at all, which stands for arrival order.
    EXPECT_FALSE(app::next_sort(second, "v"));
    // Another column starts over at ascending.
    EXPECT_EQ(*app::next_sort(second, "name"), (SortKey{"name", SortDirection::Ascending}));
}

TEST(ResultsOrder, ComparesByKindAndPutsRowsOfOtherKindsLastInArrivalOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The rows are given in arrival order. Those that cannot be compared come last in both
    // directions: descending reverses the ordered part only, and equal values keep their arrival
    // order either way.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::optional<CellValue>>> rows;
        std::vector<std::string> ascending;
        std::vector<std::string> descending;
    };
    // In the first case -3, 2.5, 3 and 10 are ordered as numbers, while the text, the absent cell
    // and the NaN follow as b, d, f. Among the date-times, 10:00+02:00 is 08:00 UTC and
    // 23:30-01:00 on the last of December is 00:30 UTC on the first of January, so d comes before
    // a and a before b. In the mixed case three numbers outvote two strings.
    const Case cases[] = {
        {"integers and floats by value, others and absent cells after",
         {{"a", CellValue(std::int64_t{10})},
          {"b", CellValue("text")},
          {"c", CellValue(2.5)},
          {"d", std::nullopt},
          {"e", CellValue(std::int64_t{-3})},
          {"f", CellValue(nan)},
          {"g", CellValue(std::int64_t{3})}},
         {"e", "c", "g", "a", "b", "d", "f"},
         {"a", "g", "c", "e", "b", "d", "f"}},
        {"strings by byte order, equal ones in arrival order",
         {{"a", CellValue("b")},
          {"b", CellValue("B")},
          {"c", CellValue("b")},
          {"d", CellValue("\xc3\xa4")},
          {"e", CellValue(std::int64_t{1})}},
         {"b", "a", "c", "d", "e"},
         {"d", "a", "c", "b", "e"}},
        {"false before true",
         {{"a", CellValue(true)}, {"b", CellValue(false)}, {"c", CellValue(true)}},
         {"b", "a", "c"},
         {"a", "c", "b"}},
        {"offset date-times as instants, local dates apart",
         {{"a", when("2024-01-01T10:00:00+02:00")},
          {"b", when("2024-01-01T09:00:00Z")},
          {"c", when("2024-01-01")},
          {"d", when("2023-12-31T23:30:00-01:00")}},
         {"d", "a", "b", "c"},
         {"b", "a", "d", "c"}},
        {"the kind most of the column holds decides",
         {{"a", CellValue("x")},
          {"b", CellValue(std::int64_t{2})},
          {"c", CellValue(std::int64_t{1})},
          {"d", CellValue("y")},
          {"e", CellValue(1.5)}},
         {"c", "e", "b", "a", "d"},
         {"b", "e", "c", "a", "d"}},
        {"arrays are not ordered: arrival order",
         {{"a", CellValue(query::CellArray{})}, {"b", CellValue(query::CellArray{})}},
         {"a", "b"},
         {"a", "b"}},
    };
    for (const Case& c : cases) {
        std::vector<query::Row> rows;
        for (const auto& [path, value] : c.rows) {
            rows.push_back(row(path, value));
        }
        EXPECT_EQ(paths(rows, app::sorted_rows(rows, {"v", SortDirection::Ascending})), c.ascending)
            << c.what;
        EXPECT_EQ(paths(rows, app::sorted_rows(rows, {"v", SortDirection::Descending})),
                  c.descending)
            << c.what;
    }
}

TEST(ResultsOrder, SortsAgainWhenRowsArriveAndKeepsEqualValuesInArrivalOrder) {
    std::vector<query::Row> rows;
    rows.reserve(16); // appending must not be taken for another run's rows
    rows.push_back(row("a", CellValue(std::int64_t{2})));
    rows.push_back(row("b", CellValue(std::int64_t{1})));
    app::ResultsOrder order;
    order.set_key(SortKey{"v", SortDirection::Descending});
    order.update(rows);
    EXPECT_EQ(paths(rows, order.order), (std::vector<std::string>{"a", "b"}));

    rows.push_back(row("c", CellValue(std::int64_t{2})));
    rows.push_back(row("d", CellValue(std::int64_t{3})));
    order.update(rows);
    // d holds 3, a and c both hold 2 and stay in arrival order, and b holds 1.
    EXPECT_EQ(paths(rows, order.order), (std::vector<std::string>{"d", "a", "c", "b"}));
    EXPECT_EQ(order.row_at(0), 3u);
    // position_of is the inverse of row_at: row 1 is b, which is now shown last, at position 3.
    EXPECT_EQ(order.position_of(1), 3u);

    order.set_key(std::nullopt);
    // Without a key the order is the arrival order again, so a position and its row index are the
    // same number.
    order.update(rows);
    EXPECT_EQ(order.row_at(2), 2u);
    EXPECT_EQ(order.position_of(3), 3u);
}

} // namespace
