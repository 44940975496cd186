// Comparison, pattern matching and display text of the engine's values.
#include "query/value.hpp"

#include "boxql/query.hpp"
#include "overloaded/overloaded.hpp"
#include "tomldoc/document.hpp"

#include "compare.hpp"

#include "textkit/decimal.hpp"
#include "textkit/utf8.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <optional>

namespace query {

// Classifies, compares, matches, prints and measures the engine's values, and keeps an array
// packed while its elements share one scalar kind. A comparison first reduces both values to a
// View, then decides by their classes before it looks at the contents. Text output is built by one
// recursive writer that appends to a shared string, while a cell that is itself a string is shown
// without quotes. Cells are found by name through the sorted positions that index_cells stores in
// the row, which have to be rebuilt when the cells change. The byte counts go by capacity, and
// each level takes care not to count an embedded value twice.
std::string_view type_class_name(TypeClass type_class) {
    switch (type_class) {
    case TypeClass::String:
        return "string";
    case TypeClass::Integer:
        return "integer";
    case TypeClass::Float:
        return "float";
    case TypeClass::Boolean:
        return "boolean";
    case TypeClass::OffsetDateTime:
        return "offset datetime";
    case TypeClass::LocalDateTime:
        return "local datetime";
    case TypeClass::LocalDate:
        return "local date";
    case TypeClass::LocalTime:
        return "local time";
    case TypeClass::Array:
        return "array";
    case TypeClass::Table:
        return "table";
    }
    // Every case above returns, so this answers only for a value that none of them lists.
    return "table";
}

// The class follows from which parts are present. The date is tested first, so a value without one
// is a local time whatever else it holds, and the offset counts only when both date and time are
// there.
TypeClass date_time_class(const tomldoc::DateTime& value) {
    if (!value.date) {
        return TypeClass::LocalTime;
    }
    if (!value.time) {
        return TypeClass::LocalDate;
    }
    return value.offset ? TypeClass::OffsetDateTime : TypeClass::LocalDateTime;
}

TypeClass type_class(const CellValue& value) {
    // Where asserts are compiled out, an absent value is classed as a table, because view_of reads
    // it so.
    assert(!value.is_absent());
    return detail::view_of(value).type_class;
}

namespace detail {

// Keeps the address of the text instead of a copy, so the view must not outlive the value it was
// made from.
void ScalarView::operator()(const std::string& text) const {
    view.type_class = TypeClass::String;
    view.text = &text;
}
void ScalarView::operator()(std::int64_t integer) const {
    view.type_class = TypeClass::Integer;
    view.integer = integer;
}
void ScalarView::operator()(double number) const {
    view.type_class = TypeClass::Float;
    view.number = number;
}
void ScalarView::operator()(bool boolean) const {
    view.type_class = TypeClass::Boolean;
    view.boolean = boolean;
}
// Points into the value, as for strings; the class depends on the parts that the date-time has.
void ScalarView::operator()(const tomldoc::DateTime& date_time) const {
    view.date_time = &date_time;
    view.type_class = date_time_class(date_time);
}

// ScalarView fills in the scalars and the lambdas cover the rest. Arrays and tables leave only
// their class in the view, which is enough because compare_views never orders them.
View view_of(const CellValue& value) {
    View view;
    std::visit(overloaded::Overloaded{
                   ScalarView{view},
                   [&view](const CellArray&) { view.type_class = TypeClass::Array; },
                   // Absent never reaches here (see the precondition); it reads as a table.
                   [&view](const CellTable&) { view.type_class = TypeClass::Table; },
                   [&view](Absent) { view.type_class = TypeClass::Table; },
               },
               value.data);
    return view;
}

namespace {

// Needs only operator<. Two values of which neither is less count as equal, so a NaN would come
// out as Equal: callers must rule it out first.
template <typename T> Ordering order(const T& a, const T& b) {
    if (a < b) {
        return Ordering::Less;
    }
    return b < a ? Ordering::Greater : Ordering::Equal;
}

// Turns the answer for (a, b) into the one for (b, a). Equal and Incomparable read the same both
// ways and pass through.
Ordering reverse(Ordering ordering) {
    if (ordering == Ordering::Less) {
        return Ordering::Greater;
    }
    if (ordering == Ordering::Greater) {
        return Ordering::Less;
    }
    return ordering;
}

// Exact: the integer is never rounded to a float, so 2^53 + 1 is greater than 2^53 as a float.
Ordering compare_integer_float(std::int64_t integer, double number) {
    if (std::isnan(number)) {
        return Ordering::Incomparable;
    }
    // The two bounds differ on purpose: 2^63 is one more than the largest int64, so a float equal
    // to it is already greater, while -2^63 is itself an int64 and must go on to the exact
    // comparison. Infinities are settled here too, and the cast below would be undefined outside
    // this range.
    constexpr double TWO_63 = 9223372036854775808.0;
    if (number >= TWO_63) {
        return Ordering::Less;
    }
    if (number < -TWO_63) {
        return Ordering::Greater;
    }
    double whole = std::trunc(number);
    auto integral = static_cast<std::int64_t>(whole); // exact: |whole| < 2^63 or whole = -2^63
    if (integer != integral) {
        return integer < integral ? Ordering::Less : Ordering::Greater;
    }
    // The whole parts are equal, so the fraction decides. For 2 against 2.5 it is 0.5 and the
    // integer is less; for -2 against -2.5 truncation gives -2 as well, the fraction is -0.5 and
    // the integer is greater.
    double fraction = number - whole;
    if (fraction > 0) {
        return Ordering::Less;
    }
    return fraction < 0 ? Ordering::Greater : Ordering::Equal;
}

// Days since 1970-01-01 in the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so January and February belong to the year before and a leap day is
    // the last day of its year.
    y -= m <= 2;
    // Rounds down for negative years too: year -1 becomes -400 / 400 = -1, where plain division
    // would give era 0 and a negative year within it.
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    auto yoe = static_cast<unsigned>(y - era * 400);
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the year is 1969 after the shift, era 4, yoe 369 and doy 306, so doe is
    // 135080; 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Values with date, time and offset are compared as instants, all others field by field.
Ordering compare_date_times(const tomldoc::DateTime& a, const tomldoc::DateTime& b) {
    if (a.offset && b.offset && a.date && b.date && a.time && b.time) {
        auto seconds = [](const tomldoc::DateTime& v) {
            std::int64_t days = days_from_civil(v.date->year, v.date->month, v.date->day);
            std::int64_t minutes = v.offset->z ? 0 : v.offset->minutes;
            // Subtracting the offset gives UTC: 12:00 at +120 minutes and 10:00 with z on the same
            // day both come to 36000 seconds into it, so they are equal.
            return days * 86400 + v.time->hour * 3600 + v.time->minute * 60 + v.time->second -
                   minutes * 60;
        };
        Ordering by_seconds = order(seconds(a), seconds(b));
        // An offset shifts whole minutes only, so the nanoseconds can be compared as they stand
        // once the seconds tie.
        return by_seconds != Ordering::Equal ? by_seconds
                                             : order(a.time->nanosecond, b.time->nanosecond);
    }
    // A missing part gets the same filler on both sides. As compare_views passes only values of
    // one class, the fillers tie and the parts that exist decide, from the year down to the
    // nanosecond.
    auto fields = [](const tomldoc::DateTime& v) {
        tomldoc::Date d = v.date.value_or(tomldoc::Date{0, 0, 0});
        tomldoc::Time t = v.time.value_or(tomldoc::Time{});
        return std::tuple(d.year, d.month, d.day, t.hour, t.minute, t.second, t.nanosecond);
    };
    return order(fields(a), fields(b));
}

} // namespace

// Integer and float are the only two classes that compare with each other. Any other mixed pair is
// Incomparable, which is neither equal nor unequal in order.
Ordering compare_views(const View& left, const View& right) {
    if (left.type_class == TypeClass::Integer && right.type_class == TypeClass::Float) {
        return compare_integer_float(left.integer, right.number);
    }
    if (left.type_class == TypeClass::Float && right.type_class == TypeClass::Integer) {
        // The exact comparison takes the integer first, so the sides are swapped and the answer is
        // turned round.
        return reverse(compare_integer_float(right.integer, left.number));
    }
    if (left.type_class != right.type_class) {
        return Ordering::Incomparable;
    }
    switch (left.type_class) {
    case TypeClass::String:
        // Compares bytes, with no locale or case folding. For valid UTF-8 this is the order of the
        // code points.
        return order(std::string_view(*left.text), std::string_view(*right.text));
    case TypeClass::Integer:
        return order(left.integer, right.integer);
    case TypeClass::Float:
        // Must come before order(), which would report a NaN as equal to every number.
        if (std::isnan(left.number) || std::isnan(right.number)) {
            return Ordering::Incomparable;
        }
        return order(left.number, right.number);
    case TypeClass::Boolean:
        return order(left.boolean, right.boolean);
    case TypeClass::OffsetDateTime:
    case TypeClass::LocalDateTime:
    case TypeClass::LocalDate:
    case TypeClass::LocalTime:
        return compare_date_times(*left.date_time, *right.date_time);
    // Arrays and tables have no order and no equality here, even when their contents are the same.
    case TypeClass::Array:
    case TypeClass::Table:
        break;
    }
    return Ordering::Incomparable;
}

} // namespace detail

// An absent value compares with nothing, not even with another absent one. The views point into
// the two arguments and are used up before the call returns.
Ordering compare_values(const CellValue& left, const CellValue& right) {
    if (left.is_absent() || right.is_absent()) {
        return Ordering::Incomparable;
    }
    return detail::compare_views(detail::view_of(left), detail::view_of(right));
}

namespace {

// A pattern element that consumes exactly one character: a literal one, or any ("_").
struct Step {
    // Ignored when `any` is set.
    char32_t c;
    bool any;
};

// Does not check the length of the text: the caller must make sure that `to - from` characters are
// left from `at`. An empty range matches.
bool steps_match(const std::u32string& text, std::size_t at, const std::vector<Step>& steps,
                 std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k, ++at) {
        if (!steps[k].any && steps[k].c != text[at]) {
            return false;
        }
    }
    return true;
}

} // namespace

// Backtracking over every "%" takes exponential time on patterns such as '%a%a%a%b' against a
// long text. Splitting the pattern at "%" into runs of one-character steps gives the same answer
// in one pass: the first run must match at the start, the last at the end, and each run between
// them may take its leftmost place, because an earlier place never leaves less room for the rest.
bool like_match(std::string_view text_utf8, std::string_view pattern_utf8) {
    // Decoded first, so that "_" and each step stand for one code point and not for one byte of
    // UTF-8.
    std::u32string text = textkit::decode(text_utf8);
    std::u32string pattern = textkit::decode(pattern_utf8);

    std::vector<Step> steps;
    std::vector<std::size_t> stars; // positions in `steps` where a "%" stood
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char32_t c = pattern[i];
        if (c == U'\\') {
            // A trailing backslash matches only at the end of the text: it adds nothing, since
            // the whole text must be used up anyway.
            if (i + 1 < pattern.size()) {
                // The escaped character is taken literally whatever it is, which is how a pattern
                // asks for a real "%", "_" or backslash.
                steps.push_back({pattern[++i], false});
            }
        } else if (c == U'%') {
            // For a%b_%c the steps are a, b, any, c and the stars are 1 and 3, so the runs are
            // [0,1), [1,3) and [3,4). Two "%" in a row store the same position twice; the empty
            // run between them matches at once.
            stars.push_back(steps.size());
        } else if (c == U'_') {
            steps.push_back({0, true});
        } else {
            steps.push_back({c, false});
        }
    }

    // Without a "%" every character needs its own step, so the lengths must agree. That test also
    // keeps steps_match inside the text.
    if (stars.empty()) {
        return text.size() == steps.size() && steps_match(text, 0, steps, 0, steps.size());
    }
    std::size_t head = stars.front();
    std::size_t tail = steps.size() - stars.back();
    // The length test has to come first: it keeps the subtraction from wrapping and stops the two
    // ends from sharing characters. The pattern ab%ba does not match aba, since 2 + 2 > 3.
    if (text.size() < head + tail || !steps_match(text, 0, steps, 0, head) ||
        !steps_match(text, text.size() - tail, steps, stars.back(), steps.size())) {
        return false;
    }
    std::size_t at = head;
    // The last run has claimed the characters from `end` on, so the runs in the middle must fit
    // before it.
    std::size_t end = text.size() - tail;
    for (std::size_t s = 0; s + 1 < stars.size(); ++s) {
        std::size_t from = stars[s];
        std::size_t to = stars[s + 1];
        std::size_t length = to - from;
        while (true) {
            // Moving further right cannot help once the run no longer fits before `end`. With
            // a%b_%c and aabbxc, `end` is 5: the run b_ fails at 1, matches at 2 and leaves `at`
            // at 4.
            if (at + length > end) {
                return false;
            }
            if (steps_match(text, at, steps, from, to)) {
                break;
            }
            ++at;
        }
        at += length;
    }
    return true;
}

// The root locale makes the result the same on every machine; under a Turkish locale, for
// instance, "I" would not become "i". The result can differ in length from the input.
std::string lower_case(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::string quoted_text(std::string_view text) {
    return tomldoc::basic_string_repr(text);
}

// NaN and the infinities are spelled out first, as TOML writes them; the sign of a NaN is dropped.
std::string float_text(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    std::string out = textkit::shortest_decimal(value);
    // Marks a whole number as a float, so that 3.0 does not read like the integer 3. From 1e16 up
    // nothing is added.
    if (std::trunc(value) == value && std::fabs(value) < 1e16) {
        out += ".0";
    }
    return out;
}

namespace {

// Appends to `out` and calls itself for nested values, so one string serves the whole tree. A
// table whose key a holds 1 and "x" comes out as { a = [1, "x"] }. An absent value adds nothing.
void render_into(std::string& out, const CellValue& value) {
    std::visit(
        overloaded::Overloaded{
            [&out](const std::string& text) { out += quoted_text(text); },
            [&out](std::int64_t integer) { out += std::to_string(integer); },
            [&out](double number) { out += float_text(number); },
            [&out](bool boolean) { out += boolean ? "true" : "false"; },
            [&out](const tomldoc::DateTime& date_time) { out += tomldoc::to_string(date_time); },
            [&out](const CellArray& array) {
                out += '[';
                bool first = true;
                array.for_each([&out, &first](const CellValue& element) {
                    if (!first) {
                        out += ", ";
                    }
                    first = false;
                    render_into(out, element);
                });
                out += ']';
            },
            [&out](const CellTable& table) {
                // Handled apart because the braces below bring their own inner spaces.
                if (table.empty()) {
                    out += "{}";
                    return;
                }
                out += "{ ";
                bool first = true;
                for (const TableEntry& entry : table) {
                    if (!first) {
                        out += ", ";
                    }
                    first = false;
                    out += boxql::key_text(entry.key);
                    out += " = ";
                    render_into(out, entry.value);
                }
                out += " }";
            },
            [](Absent) {},
        },
        value.data);
}

} // namespace

// Strings come out quoted, also at the top level; cell_text is the one that leaves a plain string
// bare.
std::string render_value(const CellValue& value) {
    std::string out;
    render_into(out, value);
    return out;
}

// Fills by_name with positions into `cells`, sorted by cell name; the cells themselves keep their
// order. Run it again after adding, removing, renaming or moving cells.
void index_cells(Row& row) {
    row.by_name.resize(row.cells.size());
    for (std::size_t i = 0; i < row.cells.size(); ++i) {
        row.by_name[i] = static_cast<std::uint32_t>(i);
    }
    // Stable, so that among cells of the same name the first comes first. A row of a few dozen
    // cells is sorted in place, without the buffer that std::stable_sort takes from the heap.
    const auto before = [&row](std::uint32_t a, std::uint32_t b) {
        return row.cells[a].name < row.cells[b].name;
    };
    if (row.by_name.size() > 32) {
        std::stable_sort(row.by_name.begin(), row.by_name.end(), before);
        return;
    }
    // Insertion sort. The strict comparison stops at an equal name, which keeps it stable: for the
    // names b, a, a the positions go from 0, 1, 2 to 1, 0, 2 and then to 1, 2, 0.
    for (std::size_t i = 1; i < row.by_name.size(); ++i) {
        const std::uint32_t index = row.by_name[i];
        std::size_t j = i;
        for (; j > 0 && before(index, row.by_name[j - 1]); --j) {
            row.by_name[j] = row.by_name[j - 1];
        }
        row.by_name[j] = index;
    }
}

// The index is taken as current when it has as many entries as there are cells; a rename or a swap
// does not change that number, so the index must be rebuilt by then. Both paths give the first of
// several cells with the same name. The pointer leads into row.cells and ends with any change that
// moves them.
const Cell* find_cell(const Row& row, std::string_view column_name) {
    if (row.by_name.size() != row.cells.size()) {
        for (const Cell& cell : row.cells) {
            if (cell.name == column_name) {
                return &cell;
            }
        }
        return nullptr;
    }
    auto at = std::lower_bound(row.by_name.begin(), row.by_name.end(), column_name,
                               [&row](std::uint32_t index, std::string_view name) {
                                   return std::string_view(row.cells[index].name) < name;
                               });
    // The search stops at the first name that is not less, which may be a later name when the
    // wanted one is missing.
    if (at == row.by_name.end() || row.cells[*at].name != column_name) {
        return nullptr;
    }
    return &row.cells[*at];
}

// A missing column and an absent value both give an empty text. Only a string that is the cell's
// own value goes unquoted; one inside an array or table is quoted.
std::string cell_text(const Row& row, std::string_view column_name) {
    const Cell* cell = find_cell(row, column_name);
    if (cell == nullptr) {
        return {};
    }
    if (const std::string* text = cell->value.as_string()) {
        return *text;
    }
    return render_value(cell->value);
}

namespace {

// Heap bytes of a string: nothing while it fits the string's own room.
std::size_t text_bytes(const std::string& text) {
    // The extra byte is the terminating null. If a string has room for 15 characters of its own, a
    // capacity of 15 counts as 0 and one of 30 as 31.
    return text.capacity() > std::string().capacity() ? text.capacity() + 1 : 0;
}

} // namespace

// Counts the value object itself plus the heap memory it owns. Callers that have already counted
// the object subtract sizeof(CellValue).
std::size_t value_bytes(const CellValue& value) {
    std::size_t bytes = sizeof(CellValue);
    if (const std::string* text = value.as_string()) {
        bytes += text_bytes(*text);
    } else if (const CellArray* array = value.as_array()) {
        bytes += array->heap_bytes();
    } else if (const CellTable* table = value.as_table()) {
        // Covers every entry slot, used or spare, including the key and value objects in it. The
        // loop therefore adds only what those own on the heap.
        bytes += table->capacity() * sizeof(TableEntry);
        for (const TableEntry& entry : *table) {
            bytes += text_bytes(entry.key) + value_bytes(entry.value) - sizeof(CellValue);
        }
    }
    return bytes;
}

// Counts the row object, its heap texts, both vectors by capacity and what the cells own. The
// index is included only if it has been built by then.
std::size_t row_bytes(const Row& row) {
    std::size_t bytes = sizeof(Row) + text_bytes(row.path) + text_bytes(row.file.native()) +
                        row.cells.capacity() * sizeof(Cell) +
                        row.by_name.capacity() * sizeof(std::uint32_t);
    for (const Cell& cell : row.cells) {
        // The Cell slots counted above already contain the value objects, so their size is taken
        // off again.
        bytes += text_bytes(cell.name) + value_bytes(cell.value) - sizeof(CellValue);
    }
    return bytes;
}

namespace {

// The packed kind a value would be kept as (the order of Packed::Kind), if any.
std::optional<std::uint8_t> packed_kind(const CellValue& value) {
    using Kind = std::optional<std::uint8_t>;
    // The numbers must stay in step with Packed::Kind, since push_back casts them to it. The last
    // lambda takes only date-times, arrays, tables and absent values: for the other types the
    // exact, non-template lambdas win.
    return std::visit(overloaded::Overloaded{
                          [](std::int64_t) -> Kind { return 0; },
                          [](double) -> Kind { return 1; },
                          [](bool) -> Kind { return 2; },
                          [](const std::string&) -> Kind { return 3; },
                          [](const auto&) -> Kind { return std::nullopt; },
                      },
                      value.data);
}

} // namespace

// Adds the values one by one through push_back, so a list of one scalar kind ends up packed here
// too.
CellArray::CellArray(std::initializer_list<CellValue> values) {
    reserve(values.size());
    for (const CellValue& value : values) {
        push_back(value);
    }
}

// The packed form is held by a unique pointer, so it has to be cloned for the copy to own its
// data.
CellArray::CellArray(const CellArray& other)
    : values_(other.values_),
      packed_(other.packed_ ? std::make_unique<Packed>(*other.packed_) : nullptr) {}

// Copies first and moves afterwards, so that a copy that throws leaves this array as it was.
CellArray& CellArray::operator=(const CellArray& other) {
    if (this != &other) {
        CellArray copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// At most one of the two forms holds elements. `numbers` has one entry per element in every kind,
// for strings too, where the entry is an end position.
std::size_t CellArray::size() const {
    return packed_ ? packed_->numbers.size() : values_.size();
}

// An array starts packed if its first value is a packable scalar and stays so while the kind does
// not change. The first value of another kind unpacks it, and from then on values_ is not empty,
// so it is not packed again.
void CellArray::push_back(CellValue value) {
    const std::optional<std::uint8_t> kind = packed_kind(value);
    if (values_.empty() && kind) {
        if (!packed_) {
            packed_ = std::make_unique<Packed>();
            packed_->kind = static_cast<Packed::Kind>(*kind);
            packed_->numbers.reserve(reserve_);
        }
        if (static_cast<std::uint8_t>(packed_->kind) == *kind) {
            std::vector<std::int64_t>& numbers = packed_->numbers;
            std::visit(overloaded::Overloaded{
                           [&numbers](std::int64_t integer) { numbers.push_back(integer); },
                           [&numbers](double number) {
                               // Keeps the bits and not the rounded number, so fractions, negative
                               // zero and NaN come back from at() unchanged.
                               numbers.push_back(std::bit_cast<std::int64_t>(number));
                           },
                           [&numbers](bool boolean) { numbers.push_back(boolean ? 1 : 0); },
                           [this, &numbers](const std::string& text) {
                               // All strings share one text, and each stores where it ends: "ab",
                               // "c" and "" give the text abc and the numbers 2, 3, 3.
                               packed_->text += text;
                               numbers.push_back(static_cast<std::int64_t>(packed_->text.size()));
                           },
                           [](const auto&) {},
                       },
                       value.data);
            return;
        }
    }
    // Reached by a value that cannot be packed, by one of a different kind than those before it,
    // and by any value once the array is unpacked.
    unpack();
    values_.push_back(std::move(value));
}

void CellArray::unpack() {
    if (!packed_) {
        // Nothing to convert, but a reservation made earlier still has to reach values_.
        if (values_.capacity() < reserve_) {
            values_.reserve(reserve_);
        }
        return;
    }
    std::vector<CellValue> values;
    // One more than the present size, for the value that push_back is about to add.
    values.reserve(std::max(reserve_, size() + 1));
    for (std::size_t i = 0; i < size(); ++i) {
        values.push_back(at(i));
    }
    // Only now, since size() and at() in the loop above read the packed form.
    packed_.reset();
    values_ = std::move(values);
}

// Returns a value and not a reference, because a packed array holds no CellValue to refer to. `i`
// must be below size(); it is not checked.
CellValue CellArray::at(std::size_t i) const {
    if (!packed_) {
        return values_[i];
    }
    const std::int64_t number = packed_->numbers[i];
    switch (packed_->kind) {
    case Packed::Kind::Integers:
        return CellValue(number);
    case Packed::Kind::Floats:
        return CellValue(std::bit_cast<double>(number));
    case Packed::Kind::Booleans:
        return CellValue(number != 0);
    case Packed::Kind::Strings:
        break;
    }
    // A string starts where the one before it ended. With the ends 2 and 3 over abc, element 1
    // starts at 2, is 3 - 2 = 1 long and gives "c".
    const auto start = i == 0 ? 0 : static_cast<std::size_t>(packed_->numbers[i - 1]);
    return CellValue(packed_->text.substr(start, static_cast<std::size_t>(number) - start));
}

// Leaves out the CellArray object itself, which value_bytes covers with sizeof(CellValue).
std::size_t CellArray::heap_bytes() const {
    if (packed_) {
        return sizeof(Packed) + packed_->numbers.capacity() * sizeof(std::int64_t) +
               (packed_->text.capacity() > std::string().capacity() ? packed_->text.capacity() + 1
                                                                    : 0);
    }
    // Only the spare slots, because value_bytes counts the slot of each element: with a capacity
    // of 4 and 3 elements, one slot is added here and three in the loop.
    std::size_t bytes = (values_.capacity() - values_.size()) * sizeof(CellValue);
    for (const CellValue& value : values_) {
        bytes += value_bytes(value);
    }
    return bytes;
}

} // namespace query
