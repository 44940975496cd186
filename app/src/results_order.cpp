// Sorting the results by one column, by the kind of value the column mostly holds.
#include "app/results_order.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace app {

namespace {

// The groups whose members are ordered among themselves; integers and floats are one group.
enum class Group : std::uint8_t {
    String,
    Number,
    Boolean,
    OffsetDateTime,
    LocalDateTime,
    LocalDate,
    LocalTime,
    Unordered, // arrays and tables
    // Sizes the tally in sorted_rows, so it has to stay last; the order of the names above it
    // settles ties there.
    COUNT,
};

// No group for a missing or absent value, so such a row is neither counted nor sorted by value.
std::optional<Group> group_of(const query::Cell* cell) {
    if (cell == nullptr || cell->value.is_absent()) {
        return std::nullopt;
    }
    switch (query::type_class(cell->value)) {
    case query::TypeClass::String:
        return Group::String;
    case query::TypeClass::Integer:
    case query::TypeClass::Float:
        return Group::Number;
    case query::TypeClass::Boolean:
        return Group::Boolean;
    case query::TypeClass::OffsetDateTime:
        return Group::OffsetDateTime;
    case query::TypeClass::LocalDateTime:
        return Group::LocalDateTime;
    case query::TypeClass::LocalDate:
        return Group::LocalDate;
    case query::TypeClass::LocalTime:
        return Group::LocalTime;
    case query::TypeClass::Array:
    case query::TypeClass::Table:
        break;
    }
    return Group::Unordered;
}

// Only a cell that holds a double can be NaN; any other kind answers false.
bool is_nan(const query::Cell& cell) {
    const double* number = std::get_if<double>(&cell.value.data);
    return number != nullptr && std::isnan(*number);
}

} // namespace

// Clicks on one column go from ascending to descending to unsorted; a click on another column
// starts again at ascending.
std::optional<SortKey> next_sort(const std::optional<SortKey>& current, const std::string& column) {
    if (!current || current->column != column) {
        return SortKey{column, SortDirection::Ascending};
    }
    if (current->direction == SortDirection::Ascending) {
        return SortKey{column, SortDirection::Descending};
    }
    return std::nullopt;
}

// Returns row indices, leaving `rows` as it is. For the cells 3, "a", 1 and an absent one, Number
// wins by two to one: ascending gives 2, 0, 1, 3 and descending 0, 2, 1, 3.
std::vector<std::size_t> sorted_rows(const std::vector<query::Row>& rows, const SortKey& key) {
    std::vector<const query::Cell*> cells(rows.size());
    std::vector<std::optional<Group>> groups(rows.size());
    std::array<std::size_t, static_cast<std::size_t>(Group::COUNT)> counts{};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        cells[i] = query::find_cell(rows[i], key.column);
        groups[i] = group_of(cells[i]);
        if (groups[i]) {
            ++counts[static_cast<std::size_t>(*groups[i])];
        }
    }
    // Most of the column; on a tie the group listed first.
    auto most = static_cast<Group>(std::max_element(counts.begin(), counts.end()) - counts.begin());

    std::vector<std::size_t> sorted;
    std::vector<std::size_t> rest;
    sorted.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A row without a group never equals `most`, so the null cell behind it is not
        // dereferenced. NaN is kept out because it has no place among the numbers, and the sort
        // needs a consistent order.
        bool ordered = groups[i] == most && most != Group::Unordered && !is_nan(*cells[i]);
        (ordered ? sorted : rest).push_back(i);
    }
    const bool descending = key.direction == SortDirection::Descending;
    // Descending swaps the comparison instead of reversing the result, so equal values keep the
    // run's order both ways.
    std::stable_sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
        auto order = query::compare_values(cells[a]->value, cells[b]->value);
        return order == (descending ? query::Ordering::Greater : query::Ordering::Less);
    });
    // Rows that could not be ordered come last in either direction, in the run's order.
    sorted.insert(sorted.end(), rest.begin(), rest.end());
    return sorted;
}

// Forgetting the rows seen makes the next update sort again, though the rows themselves are the
// same.
void ResultsOrder::set_key(std::optional<SortKey> new_key) {
    key = std::move(new_key);
    order.clear();
    rows_seen = nullptr;
}

void ResultsOrder::update(const std::vector<query::Row>& rows) {
    // Rows only ever grow within a run; other rows at the same count are another run's.
    if (rows.data() == rows_seen && sorted_count == rows.size()) {
        return;
    }
    rows_seen = rows.data();
    sorted_count = rows.size();
    if (key) {
        order = sorted_rows(rows, *key);
    } else {
        // Unsorted, a row's position is its own index, so no list is kept.
        order.clear();
    }
}

// The place in the table of a row given by its index in the run: with the order 2, 0, 1, 3, row 0
// is at position 1. None for a row that the last update did not cover. With a key this searches
// the whole order, so its cost grows with the rows.
std::optional<std::size_t> ResultsOrder::position_of(std::size_t row) const {
    if (!key) {
        return row < sorted_count ? std::optional(row) : std::nullopt;
    }
    auto it = std::find(order.begin(), order.end(), row);
    if (it == order.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(it - order.begin());
}

} // namespace app
