// Evaluation of a query against one container's Tabulet: the conversion of the Tabulet into
// engine values, path lookup, the three-valued condition and the result row.
#pragma once

#include "query/value.hpp"

#include "boxql/query.hpp"
#include "tomldoc/document.hpp"

#include <cstdint>
#include <forward_list>
#include <map>
#include <string>
#include <vector>

namespace query {

enum class Truth { True, False, Indeterminate };

// One kind of comparison that could not be made: the column (`path_text` of the condition's
// path), the class found in the Tabulet and the class written in the query.
struct MismatchKey {
    std::string column;
    TypeClass found = TypeClass::String;
    TypeClass against = TypeClass::String;
    // Column text in byte order, then the class codes: the order of the notices.
    friend auto operator<=>(const MismatchKey&, const MismatchKey&) = default;
};

using MismatchTally = std::map<MismatchKey, std::uint64_t>;

void note_mismatch(MismatchTally& tally, const boxql::ColumnPath& path, TypeClass found,
                   TypeClass against);

// Tables and arrays nested deeper than this are not converted: the whole Tabulet then becomes an
// empty `Table`, as a root that cannot be converted does. Conversion, rendering and freeing of
// values recurse per level, and a Tabulet of 1 MiB could otherwise nest far enough to exhaust
// a thread's stack. The root counts as one level, and the TOML reader accepts 256 levels below
// it, so everything the reader accepts converts.
inline constexpr std::size_t MAX_VALUE_DEPTH = 257;

// The Tabulet's root table as a `Table` value; the document is consumed.
CellValue to_cell_value(tomldoc::Document document);
// One item of a document (a table, an array of tables or a value); an empty item is `Absent`.
CellValue to_cell_value(const tomldoc::Item& item);

// A scan converts a Tabulet in two steps, so that a container that does not match costs only
// the values its condition looks at. `condition_root_keys` names the root keys that a condition
// can reach (the first key of each of its paths, sorted, without repeats).
// `convert_root_entries` converts only the root entries with those keys, in document order,
// taking their values out of the document; `complete_root` then converts the rest around them.
// Evaluating on the first table gives what it gives on the whole one, and the second equals
// to_cell_value of the untouched document. Both give an empty `Table` when what they convert is
// too deep, as to_cell_value does; the reader never accepts a document that deep.
std::vector<std::string> condition_root_keys(const boxql::Condition& condition);
CellValue convert_root_entries(tomldoc::Document& document, const std::vector<std::string>& keys);
CellValue complete_root(tomldoc::Document& document, CellValue partial,
                        const std::vector<std::string>& keys);

// What a condition is evaluated against.
struct RowContext {
    CellValue tabulet;    // a `Table`
    CellValue path_value; // the row's path text as a `String`, what `@path` finds

    // Elements of packed arrays that a lookup reached (see CellArray): a packed array has no
    // value to lend, so the lookup lends one kept here for as long as the context lives. A
    // forward_list keeps their addresses and, unlike a deque, takes no memory while empty, as it
    // is for nearly every row.
    mutable std::forward_list<CellValue> elements;

    RowContext(CellValue tabulet_value, std::string path)
        : tabulet(std::move(tabulet_value)), path_value(std::move(path)) {}
    const std::string& path() const { return *path_value.as_string(); }
};

// The value at `path`, borrowed from the context, or nullptr when it is missing.
const CellValue* lookup(const RowContext& context, const boxql::ColumnPath& path);

CellValue literal_value(const boxql::Literal& literal);

// Three-valued; both sides of `and`/`or` are always evaluated, so that every comparison across
// kinds is counted in `tally`.
Truth evaluate(const boxql::Condition& condition, const RowContext& context, MismatchTally& tally);

// The row of a container that matched (or of any container when there is no condition).
Row make_row(const boxql::Query& query, const RowContext& context);
// The same, taking the values of `select *` out of a context that is not needed any more.
Row make_row(const boxql::Query& query, RowContext&& context);

} // namespace query
