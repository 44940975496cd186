// Conversion of a Tabulet into engine values and evaluation of conditions against it.
#include "query/evaluate.hpp"

#include "compare.hpp"
#include "overloaded/overloaded.hpp"

#include <algorithm>
#include <cassert>
#include <functional>
#include <type_traits>

namespace query {

// Turns a parsed document into a tree of engine values, decides whether a condition is true, false
// or indeterminate for that tree, and builds the result row. Conversion runs whole or in two
// steps: first the root keys that the condition names, then the rest, with the same document and
// the same sorted key list given to both steps. The evaluator recurses through the condition,
// resolves paths through the row context and adds comparisons of unlike kinds to one tally. Rows
// are built from the same context; a context that is given up may lose its values to the row, so
// evaluation comes before that.
void note_mismatch(MismatchTally& tally, const boxql::ColumnPath& path, TypeClass found,
                   TypeClass against) {
    ++tally[MismatchKey{boxql::path_text(path), found, against}];
}

namespace {

// The conversion consumes the document: strings are moved, not copied. It recurses once per
// level of tables and arrays, so it counts the levels and gives up past MAX_VALUE_DEPTH.
struct Converter {
    std::size_t depth = 0;
    // Once set, this stays set: every later `enter` fails, so the rest of the tree is no longer
    // descended into and the caller discards the partial result.
    bool too_deep = false;

    bool enter() {
        // The level is counted even when it is refused, so `leave` must follow each `enter`,
        // whatever it returned. With the root at depth 1, a container at depth MAX_VALUE_DEPTH is
        // still converted and one at MAX_VALUE_DEPTH + 1 is not.
        if (++depth > MAX_VALUE_DEPTH) {
            too_deep = true;
        }
        return !too_deep;
    }
    void leave() { --depth; }

    CellValue value(tomldoc::Value& value) {
        return std::visit(
            overloaded::Overloaded{
                [](std::string& text) { return CellValue(std::move(text)); },
                [](std::int64_t integer) { return CellValue(integer); },
                [](double number) { return CellValue(number); },
                [](bool boolean) { return CellValue(boolean); },
                [](tomldoc::DateTime& date_time) { return CellValue(date_time); },
                [this](tomldoc::Array& source) {
                    CellArray array;
                    if (enter()) {
                        array.reserve(source.values.size());
                        for (tomldoc::Value& element : source.values) {
                            array.push_back(this->value(element));
                        }
                    }
                    leave();
                    return CellValue(std::move(array));
                },
                [this](tomldoc::InlineTable& table) { return entries(table.entries); },
            },
            value.data);
    }

    CellValue item(tomldoc::Item& item) {
        return std::visit(overloaded::Overloaded{
                              [](std::monostate) { return CellValue(Absent{}); },
                              [this](tomldoc::Value& value) { return this->value(value); },
                              [this](tomldoc::Table& table) { return entries(table.entries); },
                              [this](tomldoc::ArrayOfTables& source) {
                                  CellArray array;
                                  if (enter()) {
                                      array.reserve(source.tables.size());
                                      for (tomldoc::Table& table : source.tables) {
                                          array.push_back(entries(table.entries));
                                      }
                                  }
                                  leave();
                                  return CellValue(std::move(array));
                              },
                          },
                          item.data);
    }

    CellValue entries(std::vector<tomldoc::Entry>& entries) {
        CellTable table;
        if (enter()) {
            table.reserve(entries.size());
            for (tomldoc::Entry& entry : entries) {
                // An entry without an item would convert to `Absent` under its key, and `lookup`
                // would then find it, making `exists` true for a key that holds nothing.
                if (entry.item.is_none()) {
                    continue;
                }
                CellValue converted = item(entry.item);
                // Checked before the push: the conversion failed somewhere below, and `root` drops
                // the whole tree anyway, so the remaining entries need no work.
                if (too_deep) {
                    break;
                }
                table.push_back(TableEntry{std::string(*entry.key.text), std::move(converted)});
            }
        }
        leave();
        return CellValue(std::move(table));
    }

    // A tree too deep to convert becomes an empty table, as a root that cannot be converted does.
    CellValue root(std::vector<tomldoc::Entry>& root_entries) {
        CellValue converted = entries(root_entries);
        if (too_deep) {
            return CellValue(CellTable{});
        }
        return converted;
    }
};

} // namespace

CellValue to_cell_value(tomldoc::Document document) {
    return Converter{}.root(document.root.entries);
}

CellValue to_cell_value(const tomldoc::Item& item) {
    // Conversion moves the strings out of what it reads, so a caller's const item is copied first
    // and the copy is consumed.
    tomldoc::Item copy = item;
    Converter converter;
    CellValue converted = converter.item(copy);
    if (converter.too_deep) {
        return CellValue(CellTable{});
    }
    return converted;
}

namespace {

// Only the first segment counts: for the path `a.b[2]` the key `a` is listed, since its whole
// value is converted along with it.
void add_root_key(std::vector<std::string>& keys, const boxql::ColumnPath& path) {
    const auto* segments = std::get_if<std::vector<boxql::Segment>>(&path);
    if (segments == nullptr || segments->empty()) {
        return; // `@path` needs no Tabulet
    }
    if (const auto* key = std::get_if<boxql::Key>(&segments->front())) {
        keys.push_back(key->name);
    }
    // A path that starts with an index finds nothing in the root table, whatever it holds.
}

void collect_root_keys(std::vector<std::string>& keys, const boxql::Condition& condition) {
    std::visit(
        [&keys](const auto& node) {
            using Node = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<Node, boxql::Or> || std::is_same_v<Node, boxql::And>) {
                collect_root_keys(keys, *node.left);
                collect_root_keys(keys, *node.right);
            } else if constexpr (std::is_same_v<Node, boxql::Not>) {
                collect_root_keys(keys, *node.inner);
            } else {
                // Every node that is not Or, And or Not ends up here and must have a `path`
                // member; a new kind of node that has child conditions needs a branch of its own
                // above, or their keys are not collected.
                add_root_key(keys, node.path);
            }
        },
        condition.node);
}

bool is_listed(const std::vector<std::string>& keys, std::string_view key) {
    // The binary search needs `keys` in ascending order, as `condition_root_keys` returns them.
    // The transparent comparison lets a string_view be looked up without building a string.
    return std::binary_search(keys.begin(), keys.end(), key, std::less<>{});
}

} // namespace

std::vector<std::string> condition_root_keys(const boxql::Condition& condition) {
    std::vector<std::string> keys;
    collect_root_keys(keys, condition);
    std::sort(keys.begin(), keys.end());
    // `unique` removes only neighbours, so it must follow the sort. A condition that names `a.x`,
    // `b` and `a.y` gives `a`, `b`.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// First step of two: converts only the listed root keys, which is enough to evaluate the condition
// they were collected from. The strings of those entries are moved out of `document`, so their
// values must afterwards be taken from the returned table, as `complete_root` does. A tree that is
// too deep gives an empty table.
CellValue convert_root_entries(tomldoc::Document& document, const std::vector<std::string>& keys) {
    Converter converter;
    CellTable table;
    // Without this the entries would start one level too high, and a tree could pass here that
    // `to_cell_value` refuses as too deep. It needs no `leave`, as the converter ends with the
    // function.
    converter.enter(); // the root's own level
    for (tomldoc::Entry& entry : document.root.entries) {
        if (entry.item.is_none() || !is_listed(keys, entry.key.text.view())) {
            continue;
        }
        CellValue converted = converter.item(entry.item);
        if (converter.too_deep) {
            return CellValue(CellTable{});
        }
        table.push_back(TableEntry{std::string(*entry.key.text), std::move(converted)});
    }
    return CellValue(std::move(table));
}

// Second step: `partial` must come from `convert_root_entries` with the same document and keys.
// The result keeps the document's order: for entries `a`, `b`, `c` and the key list `b`, it
// converts `a`, moves `b` out of `partial`, then converts `c`.
CellValue complete_root(tomldoc::Document& document, CellValue partial,
                        const std::vector<std::string>& keys) {
    auto* converted = std::get_if<CellTable>(&partial.data);
    if (converted == nullptr) {
        return CellValue(CellTable{});
    }
    Converter converter;
    CellTable table;
    table.reserve(document.root.entries.size());
    converter.enter();
    std::size_t next = 0; // the converted entries come in the same order
    for (tomldoc::Entry& entry : document.root.entries) {
        if (entry.item.is_none()) {
            continue;
        }
        if (is_listed(keys, entry.key.text.view())) {
            // A listed entry is present but its converted value is not. An empty `partial` is no
            // failure by itself: when the document has none of the listed keys, this line is never
            // reached and the rest is converted as usual.
            if (next == converted->size()) {
                return CellValue(CellTable{}); // the first step stopped short: too deep
            }
            table.push_back(std::move((*converted)[next++]));
            continue;
        }
        CellValue value = converter.item(entry.item);
        if (converter.too_deep) {
            return CellValue(CellTable{});
        }
        table.push_back(TableEntry{std::string(*entry.key.text), std::move(value)});
    }
    return CellValue(std::move(table));
}

// Walks the path from the root table, one segment at a time, and returns null as soon as a key is
// missing, an index is out of range or the value is not the container that the segment needs. A
// null result is what the evaluator turns into Indeterminate, or into False for `exists`.
const CellValue* lookup(const RowContext& context, const boxql::ColumnPath& path) {
    if (std::holds_alternative<boxql::AtPath>(path)) {
        return &context.path_value;
    }
    const CellValue* current = &context.tabulet;
    for (const boxql::Segment& segment : std::get<std::vector<boxql::Segment>>(path)) {
        if (const auto* key = std::get_if<boxql::Key>(&segment)) {
            const CellTable* table = current->as_table();
            if (table == nullptr) {
                return nullptr;
            }
            const CellValue* next = nullptr;
            for (const TableEntry& entry : *table) {
                if (entry.key == key->name) {
                    next = &entry.value;
                    break;
                }
            }
            if (next == nullptr) {
                return nullptr;
            }
            current = next;
        } else {
            std::uint64_t index = std::get<boxql::Index>(segment).position;
            const CellArray* array = current->as_array();
            // Positions count from zero: in an array of 3 elements, 2 is the last that is found
            // and 3 gives null.
            if (array == nullptr || index >= array->size()) {
                return nullptr;
            }
            // The element is placed in the context's own list and the walk goes on from there, so
            // the returned pointer leads into `context.elements` and must not be used after the
            // context is gone.
            current = &context.elements.emplace_front(array->at(index));
        }
    }
    return current;
}

CellValue literal_value(const boxql::Literal& literal) {
    return std::visit([](const auto& value) { return CellValue(value); }, literal);
}

namespace {

// The view borrows from `literal`, which must therefore outlive it.
detail::View literal_view(const boxql::Literal& literal) {
    detail::View view;
    std::visit(detail::ScalarView{view}, literal);
    return view;
}

bool numeric(TypeClass type_class) {
    return type_class == TypeClass::Integer || type_class == TypeClass::Float;
}

// Counts only comparisons that failed because the kinds differ: NaN, arrays and tables are
// incomparable within their own class, and integers compare with floats.
Ordering compare_noting(const CellValue& found, const boxql::Literal& literal,
                        const boxql::ColumnPath& path, MismatchTally& tally) {
    detail::View found_view = detail::view_of(found);
    detail::View literal_side = literal_view(literal);
    Ordering ordering = detail::compare_views(found_view, literal_side);
    // An example: a found string that is incomparable with an integer literal is tallied as String
    // against Integer. An integer against a NaN literal is not, though the classes differ, because
    // both are numeric.
    if (ordering == Ordering::Incomparable && found_view.type_class != literal_side.type_class &&
        !(numeric(found_view.type_class) && numeric(literal_side.type_class))) {
        note_mismatch(tally, path, found_view.type_class, literal_side.type_class);
    }
    return ordering;
}

Truth from_bool(bool value) {
    return value ? Truth::True : Truth::False;
}

// `ordering` must not be Incomparable: Ne, Le and Ge test for the one ordering that rules them
// out, so they would hold for it. The Compare node returns Indeterminate before it gets here.
bool holds(boxql::CompareOp op, Ordering ordering) {
    switch (op) {
    case boxql::CompareOp::Eq:
        return ordering == Ordering::Equal;
    case boxql::CompareOp::Ne:
        return ordering != Ordering::Equal;
    case boxql::CompareOp::Lt:
        return ordering == Ordering::Less;
    case boxql::CompareOp::Gt:
        return ordering == Ordering::Greater;
    case boxql::CompareOp::Le:
        return ordering != Ordering::Greater;
    case boxql::CompareOp::Ge:
        return ordering != Ordering::Less;
    }
    return false;
}

struct Evaluator {
    const RowContext& context;
    MismatchTally& tally;

    Truth operator()(const boxql::Or& node) const {
        Truth left = evaluate(*node.left, context, tally);
        // The right side is evaluated even when the left already decides the result, so that its
        // mismatches reach the tally too. The And node does the same.
        Truth right = evaluate(*node.right, context, tally);
        if (left == Truth::True || right == Truth::True) {
            return Truth::True;
        }
        // One True side is enough, whatever the other is; False with Indeterminate stays
        // Indeterminate, since the unknown side could have decided it.
        return left == Truth::False && right == Truth::False ? Truth::False : Truth::Indeterminate;
    }

    Truth operator()(const boxql::And& node) const {
        Truth left = evaluate(*node.left, context, tally);
        Truth right = evaluate(*node.right, context, tally);
        if (left == Truth::False || right == Truth::False) {
            return Truth::False;
        }
        return left == Truth::True && right == Truth::True ? Truth::True : Truth::Indeterminate;
    }

    Truth operator()(const boxql::Not& node) const {
        Truth inner = evaluate(*node.inner, context, tally);
        // Negation does not turn unknown into true: `not` over a comparison with a missing key
        // stays Indeterminate.
        if (inner == Truth::Indeterminate) {
            return inner;
        }
        return inner == Truth::True ? Truth::False : Truth::True;
    }

    Truth operator()(const boxql::Compare& node) const {
        const CellValue* found = lookup(context, node.path);
        if (found == nullptr) {
            return Truth::Indeterminate;
        }
        Ordering ordering = compare_noting(*found, node.value, node.path, tally);
        if (ordering == Ordering::Incomparable) {
            return Truth::Indeterminate;
        }
        return from_bool(holds(node.op, ordering));
    }

    Truth operator()(const boxql::Exists& node) const {
        return from_bool(lookup(context, node.path) != nullptr);
    }

    Truth operator()(const boxql::Contains& node) const {
        const CellValue* found = lookup(context, node.path);
        if (found == nullptr) {
            return Truth::Indeterminate;
        }
        const CellArray* array = found->as_array();
        if (array == nullptr) {
            note_mismatch(tally, node.path, type_class(*found), TypeClass::Array);
            return Truth::Indeterminate;
        }
        detail::View wanted = literal_view(node.value);
        bool found_equal = false;
        // Elements are compared without noting mismatches: an array of mixed kinds is not an
        // error, and an element incomparable with the wanted value just does not match. An empty
        // array gives False. After a match the remaining elements are visited but not compared.
        array->for_each([&](const CellValue& element) {
            found_equal = found_equal || detail::compare_views(detail::view_of(element), wanted) ==
                                             Ordering::Equal;
        });
        return from_bool(found_equal);
    }

    Truth operator()(const boxql::In& node) const {
        assert(!node.values.empty());
        const CellValue* found = lookup(context, node.path);
        if (found == nullptr) {
            return Truth::Indeterminate;
        }
        bool incomparable = false;
        for (const boxql::Literal& literal : node.values) {
            Ordering ordering = compare_noting(*found, literal, node.path, tally);
            // A match wins over incomparable literals before it, and the literals after it are
            // neither compared nor tallied.
            if (ordering == Ordering::Equal) {
                return Truth::True;
            }
            incomparable = incomparable || ordering == Ordering::Incomparable;
        }
        // Without a match, one incomparable literal leaves the answer open: the integer 2 against
        // the list 1, 3 is False, but against a list where one literal is incomparable with it the
        // result is Indeterminate.
        return incomparable ? Truth::Indeterminate : Truth::False;
    }

    Truth operator()(const boxql::Like& node) const {
        const CellValue* found = lookup(context, node.path);
        if (found == nullptr) {
            return Truth::Indeterminate;
        }
        const std::string* text = found->as_string();
        if (text == nullptr) {
            note_mismatch(tally, node.path, type_class(*found), TypeClass::String);
            return Truth::Indeterminate;
        }
        if (node.case_insensitive) {
            // Both sides are lowered, since lowering only one would make a capital letter in the
            // other fail to match.
            return from_bool(like_match(lower_case(*text), lower_case(node.pattern)));
        }
        return from_bool(like_match(*text, node.pattern));
    }
};

// `Table` is a `CellTable` or a `const CellTable`: the leaves are moved out of a table that the
// caller gives up, copied otherwise.
template <typename Table>
void add_leaves(std::vector<Cell>& cells, std::string& name, Table& table) {
    for (auto& entry : table) {
        std::size_t length = name.size();
        if (!name.empty()) {
            name += '.';
        }
        boxql::append_key_text(name, entry.key);
        auto* inner = std::get_if<CellTable>(&entry.value.data);
        // An empty table counts as a leaf; descending into it would add no cell, and its key would
        // vanish from the row.
        if (inner != nullptr && !inner->empty()) {
            add_leaves(cells, name, *inner);
        } else if constexpr (std::is_const_v<Table>) {
            cells.push_back(Cell{name, entry.value});
        } else {
            cells.push_back(Cell{name, std::move(entry.value)});
        }
        name.resize(length);
    }
}

// Must use the same rule for a leaf as `add_leaves`, or the room reserved in `build_row` would not
// match the cells added. The example there counts 3, and `@path` makes 4.
std::size_t count_leaves(const CellTable& table) {
    std::size_t count = 0;
    for (const TableEntry& entry : table) {
        const CellTable* inner = entry.value.as_table();
        count += inner != nullptr && !inner->empty() ? count_leaves(*inner) : 1;
    }
    return count;
}

// `Context` is a const or a plain RowContext, and its constness carries through `get_if` to
// `add_leaves`, where it decides between copying and moving. With explicit columns the values are
// copied in both cases, so two columns may name the same path.
template <typename Context> Row build_row(const boxql::Query& query, Context& context) {
    Row row;
    row.path = context.path();
    if (!query.columns) {
        auto* root = std::get_if<CellTable>(&context.tabulet.data);
        row.cells.reserve(1 + (root != nullptr ? count_leaves(*root) : 0));
        row.cells.push_back(Cell{"@path", context.path_value});
        std::string name;
        if (root != nullptr) {
            add_leaves(row.cells, name, *root);
        }
        index_cells(row);
        return row;
    }
    row.cells.reserve(query.columns->size());
    for (const boxql::Column& column : *query.columns) {
        const CellValue* found = lookup(context, column.path);
        // A column whose path finds nothing still gets a cell, holding `Absent`, so the row has
        // one cell per column in the query's order.
        row.cells.push_back(Cell{column.alias ? *column.alias : boxql::path_text(column.path),
                                 found != nullptr ? *found : CellValue(Absent{})});
    }
    index_cells(row);
    return row;
}

} // namespace

Truth evaluate(const boxql::Condition& condition, const RowContext& context, MismatchTally& tally) {
    return std::visit(Evaluator{context, tally}, condition.node);
}

Row make_row(const boxql::Query& query, const RowContext& context) {
    return build_row(query, context);
}

Row make_row(const boxql::Query& query, RowContext&& context) {
    // Inside the function `context` is a named, non-const object, so `build_row` is instantiated
    // for a plain RowContext and may move the leaves out. The caller must not read the Tabulet's
    // values from it afterwards.
    return build_row(query, context);
}

} // namespace query
