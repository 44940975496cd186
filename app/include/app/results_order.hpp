// The order in which the results table shows a run's rows: arrival order, or sorted by one
// column. Kept apart from the drawing code so that it can be tested without a window.
#pragma once

#include "query/value.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace app {

enum class SortDirection { Ascending, Descending };

struct SortKey {
    std::string column;
    SortDirection direction = SortDirection::Ascending;
    friend bool operator==(const SortKey&, const SortKey&) = default;
};

// A click on a column's header: ascending, then descending, then back to arrival order.
std::optional<SortKey> next_sort(const std::optional<SortKey>& current, const std::string& column);

// The row indices of `rows` in the order `key` asks for. Values compare by kind: integers and
// floats by numeric value across the two, date-times within their own kind (offset date-times
// as instants), strings by byte order, false before true. The kind most of the column holds
// (integers and floats counting as one) is sorted; rows whose cell is absent, of another kind,
// or not ordered at all (NaN, arrays, tables) follow in arrival order in both directions. The
// sort is stable: equal values keep their arrival order.
std::vector<std::size_t> sorted_rows(const std::vector<query::Row>& rows, const SortKey& key);

// What the table keeps between frames about the order: the key, and the order computed for the
// rows there were at the time, so a frame sorts only when rows arrive or the key changes.
struct ResultsOrder {
    std::optional<SortKey> key;
    std::vector<std::size_t> order;        // empty while in arrival order
    std::size_t sorted_count = 0;          // how many rows `order` covers
    const query::Row* rows_seen = nullptr; // which rows it covers

    // A new key (none: arrival order); the next update sorts.
    void set_key(std::optional<SortKey> new_key);
    // Brings `order` up to date with `rows`: sorts again when rows were added or the rows are
    // another run's.
    void update(const std::vector<query::Row>& rows);
    // The index into the rows of the row shown at `position`.
    std::size_t row_at(std::size_t position) const { return key ? order[position] : position; }
    // The position at which the row with index `row` is shown.
    std::optional<std::size_t> position_of(std::size_t row) const;
};

} // namespace app
