// The engine's own value model: a Tabulet converted into plain owned values, the kind classes
// used to decide whether two values can be compared, the ordering between values, `like`
// patterns, the display text of values, and the result row.
#pragma once

#include "tomldoc/datetime.hpp"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace query {

struct CellValue;
struct TableEntry;

using CellTable = std::vector<TableEntry>; // document order; keys are unique

// A list of values in order. An array whose elements are all integers, all floats, all booleans
// or all strings is kept packed (8 bytes an element, and a string's bytes), not as values of 40
// bytes each: a Tabulet of 1 MiB can hold half a million small numbers. Other arrays hold their
// values as they are. Either way the elements are only lent one at a time (see for_each).
class CellArray {
  public:
    CellArray() = default;
    CellArray(std::initializer_list<CellValue> values);
    CellArray(const CellArray& other);
    CellArray(CellArray&& other) noexcept = default;
    CellArray& operator=(const CellArray& other);
    CellArray& operator=(CellArray&& other) noexcept = default;
    ~CellArray() = default;

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    // Room for this many elements, taken when the first one shows what they are.
    void reserve(std::size_t count) { reserve_ = count; }
    void push_back(CellValue value);

    // Element `i`, a copy.
    CellValue at(std::size_t i) const;
    // Calls `f(const CellValue&)` for each element in order; a packed element is lent as a value
    // made for the call.
    template <typename F> void for_each(F&& f) const;
    // The bytes it holds besides its own size.
    std::size_t heap_bytes() const;

  private:
    // The elements' kind, and per element its integer, the bits of its float, its boolean, or
    // for strings the end of its text in `text`.
    struct Packed {
        enum class Kind : std::uint8_t { Integers, Floats, Booleans, Strings };
        Kind kind;
        std::vector<std::int64_t> numbers;
        std::string text;
    };
    // Moves what is packed into `values_`, for an element of another kind.
    void unpack();

    std::vector<CellValue> values_;
    std::unique_ptr<Packed> packed_;
    std::size_t reserve_ = 0;
};

// Only ever held by a row's cell: the column's path was not found.
struct Absent {
    friend bool operator==(Absent, Absent) = default;
};

// The variants in this order: String, Integer, Float, Boolean, DateTime, Array, Table, Absent.
using CellData = std::variant<std::string, std::int64_t, double, bool, tomldoc::DateTime, CellArray,
                              CellTable, Absent>;

struct CellValue {
    CellData data;

    CellValue() : data(Absent{}) {}
    template <typename T>
    requires std::is_constructible_v<CellData, T&&> &&
        (!std::is_same_v<std::remove_cvref_t<T>, CellValue>)CellValue(T&& value)
        : data(std::forward<T>(value)) {}
    // A `const char*` would otherwise become a bool.
    CellValue(const char* text) : data(std::string(text)) {}

    const std::string* as_string() const { return std::get_if<std::string>(&data); }
    const CellArray* as_array() const { return std::get_if<CellArray>(&data); }
    const CellTable* as_table() const { return std::get_if<CellTable>(&data); }
    bool is_absent() const { return std::holds_alternative<Absent>(data); }
};

struct TableEntry {
    std::string key;
    CellValue value;
};

template <typename F> void CellArray::for_each(F&& f) const {
    if (!packed_) {
        for (const CellValue& value : values_) {
            f(value);
        }
        return;
    }
    const std::size_t count = size();
    for (std::size_t i = 0; i < count; ++i) {
        const CellValue value = at(i);
        f(value);
    }
}

// The kinds that decide comparability; the codes order the mismatch notices.
enum class TypeClass : std::uint8_t {
    String = 0,
    Integer = 1,
    Float = 2,
    Boolean = 3,
    OffsetDateTime = 4,
    LocalDateTime = 5,
    LocalDate = 6,
    LocalTime = 7,
    Array = 8,
    Table = 9,
};

// "string", "integer", …, "table": shown in notices as they are, never translated.
std::string_view type_class_name(TypeClass type_class);
TypeClass date_time_class(const tomldoc::DateTime& value);
// Precondition: `value` is not `Absent` (an absent cell has no class).
TypeClass type_class(const CellValue& value);

enum class Ordering { Less, Equal, Greater, Incomparable };

// Values of different classes are incomparable, except integers with floats, which compare by
// exact mathematical value. Arrays, tables and NaN are incomparable with everything.
Ordering compare_values(const CellValue& left, const CellValue& right);

// The whole `text` against the whole `pattern`: "%" any run of characters, "_" one character,
// a backslash makes the next character literal. Characters are Unicode scalar values.
bool like_match(std::string_view text, std::string_view pattern);
// Full Unicode lower-case mapping (root locale), as `ilike` applies to both sides.
std::string lower_case(std::string_view text);

// TOML-like display text: strings quoted, floats always with a decimal point or exact digits.
std::string render_value(const CellValue& value);
// A string in TOML basic-string form, with the escapes that keys use.
std::string quoted_text(std::string_view text);
// "nan", "inf", "3.0", "0.1", never in exponent form.
std::string float_text(double value);

struct Cell {
    std::string name;
    CellValue value;
};

struct Row {
    std::string path; // relative to the scanned folder, as UTF-8 (invalid bytes became U+FFFD)
    std::vector<Cell> cells;
    // The same relative path as the file system has it. `path` is only its display text, which
    // cannot name a file whose name is not UTF-8, and two such names can display alike.
    std::filesystem::path file;
    // Which of the run's folders it was found in: 0 for the first (see WalkRules::more_sources).
    std::uint32_t source = 0;
    // The positions of `cells` ordered by name, then position: what find_cell searches. Made by
    // index_cells; a row whose index does not cover its cells is searched cell by cell.
    std::vector<std::uint32_t> by_name;
};

// Builds the row's index of cells by name. A `select *` row can have tens of thousands of cells,
// and every column of the results is looked up in every row.
void index_cells(Row& row);

// The first cell of that name, or nullptr. In logarithmic time on an indexed row.
const Cell* find_cell(const Row& row, std::string_view column_name);
// The text of find_cell: a string as it is, another value rendered, nothing for a missing or
// absent cell.
std::string cell_text(const Row& row, std::string_view column_name);

// The bytes a value or a row holds, counted from the sizes of its parts (what a run keeps of its
// results is bounded by this count). The same value always counts the same.
std::size_t value_bytes(const CellValue& value);
std::size_t row_bytes(const Row& row);

} // namespace query
