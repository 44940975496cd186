/*
 * Checks how values are converted between kinds, classified, defaulted and labelled, and how typed
 * date-times are read. Small builders make the inputs, and describe() turns a result into a short
 * text that shows its kind as well as its content, so one string comparison covers both. The
 * conversion rules sit in a table whose rows the first test runs one by one. Spelling and decor do
 * not appear in that text, so they are checked on the fields themselves.
 */
#include "tabulet_core/kind.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using tabulet_core::ValueKind;
using tomldoc::Value;

// Sets only the data; repr and decor stay as a new Value has them, and a test that needs them
// fills them in itself.
Value make(tomldoc::ValueData data) {
    Value value;
    value.data = std::move(data);
    return value;
}

Value text(std::string s) {
    return make(std::move(s));
}
// The parameter type decides which alternative the data holds: the literal in integer(1) is an
// int, but what is stored is a std::int64_t.
Value integer(std::int64_t n) {
    return make(n);
}
Value real(double d) {
    return make(d);
}
Value boolean(bool b) {
    return make(b);
}
// A literal that does not parse fails the test but still yields a default DateTime, because
// GoogleTest's ASSERT macros cannot be used in a function that returns a value.
Value date_time(std::string_view literal) {
    auto parsed = tomldoc::parse_date_time(literal);
    EXPECT_TRUE(parsed.has_value()) << literal;
    return make(parsed.value_or(tomldoc::DateTime{}));
}
Value array(std::vector<Value> values) {
    tomldoc::Array a;
    a.values = std::move(values);
    return make(std::move(a));
}
Value inline_table() {
    tomldoc::InlineTable table;
    tomldoc::Entry entry;
    entry.key.text = "a";
    entry.item.data = integer(1);
    table.entries.push_back(std::move(entry));
    return make(std::move(table));
}

// A compact, kind-revealing text for comparing results.
std::string describe(const Value& value) {
    // Each alternative gets its own mark, so equal-looking values of different kinds never compare
    // equal: the integer 5 gives 5, the float f5 and the text '5'.
    struct Visit {
        std::string operator()(const std::string& s) const { return "'" + s + "'"; }
        std::string operator()(std::int64_t n) const { return std::to_string(n); }
        std::string operator()(double d) const {
            // The shortest form of a double needs at most 24 characters, so the buffer is always
            // big enough and the error code can be ignored. to_chars writes no terminating zero,
            // hence the string made from a range.
            char buffer[64];
            auto end = std::to_chars(buffer, buffer + sizeof buffer, d).ptr;
            return "f" + std::string(buffer, end);
        }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(const tomldoc::DateTime& d) const {
            // The number is the kind's code, so two date-times with similar text still differ by
            // kind: a local date reads "dt6 2024-05-01".
            return "dt" + std::to_string(tabulet_core::kind_of(d)) + " " + tomldoc::to_string(d);
        }
        std::string operator()(const tomldoc::Array& a) const {
            std::string out = "[";
            for (const auto& element : a.values) {
                // The opening bracket is one character, so a size above 1 means an element has
                // been written and a separator is due. Nested arrays recurse through describe().
                out += (out.size() > 1 ? ", " : "") + describe(element);
            }
            return out + "]";
        }
        std::string operator()(const tomldoc::InlineTable&) const { return "{...}"; }
    };
    return std::visit(Visit{}, value.data);
}

// An empty result gives none without quotes, while a text holding that word gives 'none', so the
// two cannot be confused.
std::string describe(const std::optional<Value>& value) {
    return value ? describe(*value) : "none";
}

struct Case {
    const char* name;
    // A function rather than a ready value, so that the input is built while its row runs and a
    // failed parse in date_time() is reported inside the test.
    std::function<Value()> input;
    ValueKind target;
    const char* expected;
};

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Text is trimmed and may carry one sign before it is read as a number. Integers outside int64 are
// refused, not clamped, while the text 1e400 becomes an infinite float. A float turns into an
// integer only when it is whole and within a limit tighter than int64: -9.1e18 converts, but
// 9.2e18 gives none although int64 could hold it.
const std::vector<Case>& conversion_cases() {
    using namespace tabulet_core;
    // Built once, on the first call. In the date-time rows a missing part is filled in: the date
    // with 1970-01-01, the time with 00:00:00, the offset with Z. Dropping an offset does not
    // shift the clock, so 10:30:00+02:00 becomes 10:30:00 as a local time.
    static const std::vector<Case> cases = {
        // to text
        {"negative integer", [] { return integer(-42); }, KIND_TEXT, "'-42'"},
        {"whole float has no fraction", [] { return real(1.0); }, KIND_TEXT, "'1'"},
        {"float shortest", [] { return real(0.1); }, KIND_TEXT, "'0.1'"},
        {"big float without exponent", [] { return real(1e21); }, KIND_TEXT,
         "'1000000000000000000000'"},
        {"float by its shortest digits", [] { return real(1e23); }, KIND_TEXT,
         "'100000000000000000000000'"},
        {"tiny float without exponent", [] { return real(1.5e-7); }, KIND_TEXT, "'0.00000015'"},
        {"nan", [] { return real(NaN); }, KIND_TEXT, "'NaN'"},
        {"inf", [] { return real(INF); }, KIND_TEXT, "'inf'"},
        {"-inf", [] { return real(-INF); }, KIND_TEXT, "'-inf'"},
        {"boolean", [] { return boolean(false); }, KIND_TEXT, "'false'"},
        {"date-time", [] { return date_time("1979-05-27T07:32:00-07:00"); }, KIND_TEXT,
         "'1979-05-27T07:32:00-07:00'"},
        {"inline table to text", inline_table, KIND_TEXT, "none"},
        // to integer
        {"spaced digits", [] { return text(" 42 "); }, KIND_INTEGER, "42"},
        {"plus sign", [] { return text("+7"); }, KIND_INTEGER, "7"},
        {"int64 min", [] { return text("-9223372036854775808"); }, KIND_INTEGER,
         "-9223372036854775808"},
        {"lone minus", [] { return text("-"); }, KIND_INTEGER, "none"},
        {"plus then minus", [] { return text("+-5"); }, KIND_INTEGER, "none"},
        {"empty", [] { return text("  "); }, KIND_INTEGER, "none"},
        {"underscores", [] { return text("1_000"); }, KIND_INTEGER, "none"},
        {"hex", [] { return text("0x1F"); }, KIND_INTEGER, "none"},
        {"above int64 max", [] { return text("9223372036854775808"); }, KIND_INTEGER, "none"},
        {"float 2.0", [] { return real(2.0); }, KIND_INTEGER, "2"},
        {"float -3.0", [] { return real(-3.0); }, KIND_INTEGER, "-3"},
        {"float 2.5", [] { return real(2.5); }, KIND_INTEGER, "none"},
        {"float 1e19", [] { return real(1e19); }, KIND_INTEGER, "none"},
        {"float 9.2e18 exactly", [] { return real(9.2e18); }, KIND_INTEGER, "none"},
        {"float below 9.2e18", [] { return real(-9.1e18); }, KIND_INTEGER, "-9100000000000000000"},
        {"float nan", [] { return real(NaN); }, KIND_INTEGER, "none"},
        {"float inf", [] { return real(-INF); }, KIND_INTEGER, "none"},
        {"boolean to integer", [] { return boolean(true); }, KIND_INTEGER, "none"},
        {"date to integer", [] { return date_time("2024-05-01"); }, KIND_INTEGER, "none"},
        // to float
        {"text with exponent", [] { return text(" -1.5e3 "); }, KIND_FLOAT, "f-1500"},
        {"text plus", [] { return text("+.5"); }, KIND_FLOAT, "f0.5"},
        {"text Infinity", [] { return text("-Infinity"); }, KIND_FLOAT, "f-inf"},
        {"text nan", [] { return text("NAN"); }, KIND_FLOAT, "fnan"},
        {"text overflow", [] { return text("1e400"); }, KIND_FLOAT, "finf"},
        {"text garbage", [] { return text("1.5x"); }, KIND_FLOAT, "none"},
        {"text two signs", [] { return text("+-1"); }, KIND_FLOAT, "none"},
        {"integer to float", [] { return integer(3); }, KIND_FLOAT, "f3"},
        {"boolean to float", [] { return boolean(true); }, KIND_FLOAT, "none"},
        // to boolean
        {"true", [] { return text(" true "); }, KIND_BOOLEAN, "true"},
        {"TRUE", [] { return text("TRUE"); }, KIND_BOOLEAN, "none"},
        {"integer 1", [] { return integer(1); }, KIND_BOOLEAN, "none"},
        // one-element arrays unwrap
        {"[a] to text", [] { return array({text("a")}); }, KIND_TEXT, "'a'"},
        {"[[5]] to integer", [] { return array({array({integer(5)})}); }, KIND_INTEGER, "5"},
        {"[5] to text", [] { return array({integer(5)}); }, KIND_TEXT, "'5'"},
        {"[1, 2] to integer",
         [] {
             // Only an array of exactly one element unwraps, through as many levels as needed:
             // [[5]] gives 5, while two elements or none give no result.
             return array({integer(1), integer(2)});
         },
         KIND_INTEGER, "none"},
        {"[] to text", [] { return array({}); }, KIND_TEXT, "none"},
        // to array
        {"5 to array", [] { return integer(5); }, KIND_ARRAY, "[5]"},
        {"[5] to array", [] { return array({integer(5)}); }, KIND_ARRAY, "[5]"},
        {"inline table to array", inline_table, KIND_ARRAY, "[{...}]"},
        // date-time kinds
        {"local time to local date-time", [] { return date_time("10:30:00"); },
         KIND_LOCAL_DATE_TIME, "dt5 1970-01-01T10:30:00"},
        {"local date to local time", [] { return date_time("2024-05-01"); }, KIND_LOCAL_TIME,
         "dt7 00:00:00"},
        {"local date to offset", [] { return date_time("2024-05-01"); }, KIND_OFFSET_DATE_TIME,
         "dt4 2024-05-01T00:00:00Z"},
        {"offset to local time", [] { return date_time("2024-05-01T10:30:00+02:00"); },
         KIND_LOCAL_TIME, "dt7 10:30:00"},
        {"offset to local date", [] { return date_time("2024-05-01T10:30:00+02:00"); },
         KIND_LOCAL_DATE, "dt6 2024-05-01"},
        {"text to local date-time", [] { return text(" 2024-05-01T10:30:00.25Z "); },
         KIND_LOCAL_DATE_TIME, "dt5 2024-05-01T10:30:00.25"},
        {"bad text to date", [] { return text("2024-13-01"); }, KIND_LOCAL_DATE, "none"},
        {"integer to date", [] { return integer(2024); }, KIND_LOCAL_DATE, "none"},
        // tables
        {"inline table to table", inline_table, KIND_TABLE, "none"},
        {"integer to table", [] { return integer(1); }, KIND_TABLE, "none"},
        {"text to inline table", [] { return text("a"); }, KIND_INLINE_TABLE, "none"},
        {"inline table stays", inline_table, KIND_INLINE_TABLE, "{...}"},
        {"menu code is no kind", [] { return integer(1); }, tabulet_core::CHOICE_ADD_COMMENT_ABOVE,
         "none"},
    };
    return cases;
}

TEST(ConvertToKind, FollowsTheConversionRules) {
    for (const auto& c : conversion_cases()) {
        Value input = c.input();
        // EXPECT lets the loop go on after a mismatch, so one run reports every failing row by its
        // name.
        EXPECT_EQ(describe(tabulet_core::convert_to_kind(input, c.target)), c.expected) << c.name;
    }
}

// The source is the integer 31 spelled 0x1F. Converting it to its own kind must keep that spelling
// and the decor; any other target starts clean, since the old spelling would not describe the new
// value.
TEST(ConvertToKind, SameKindIsAnUntouchedCopyAndOthersLoseSpellingAndDecor) {
    Value source = integer(31);
    source.repr = "0x1F";
    source.decor.prefix = " ";
    source.decor.suffix = "  # c";
    auto same = tabulet_core::convert_to_kind(source, tabulet_core::KIND_INTEGER);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->repr, source.repr);
    EXPECT_EQ(same->decor, source.decor);

    auto as_text = tabulet_core::convert_to_kind(source, tabulet_core::KIND_TEXT);
    ASSERT_TRUE(as_text);
    EXPECT_FALSE(as_text->repr);
    EXPECT_EQ(as_text->decor, tomldoc::Decor{});

    // Wrapping makes two values, the array and the element inside it, and the decor must be gone
    // from both.
    auto wrapped = tabulet_core::convert_to_kind(source, tabulet_core::KIND_ARRAY);
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->decor, tomldoc::Decor{});
    const auto& element = std::get<tomldoc::Array>(wrapped->data).values.at(0);
    EXPECT_EQ(element.decor, tomldoc::Decor{});
    // the source is never changed
    EXPECT_EQ(source.decor.suffix, "  # c");
}

TEST(KindOf, ClassifiesDateTimesByTheirParts) {
    EXPECT_EQ(tabulet_core::kind_of(date_time("1979-05-27T07:32:00Z")),
              tabulet_core::KIND_OFFSET_DATE_TIME);
    // A space may stand in for the T between date and time without changing the kind.
    EXPECT_EQ(tabulet_core::kind_of(date_time("1979-05-27 07:32:00")),
              tabulet_core::KIND_LOCAL_DATE_TIME);
    EXPECT_EQ(tabulet_core::kind_of(date_time("1979-05-27")), tabulet_core::KIND_LOCAL_DATE);
    EXPECT_EQ(tabulet_core::kind_of(date_time("07:32:00")), tabulet_core::KIND_LOCAL_TIME);
    EXPECT_EQ(tabulet_core::kind_of(inline_table()), tabulet_core::KIND_INLINE_TABLE);
    // An array's kind does not depend on its elements, so an empty one still counts as an array.
    EXPECT_EQ(tabulet_core::kind_of(array({})), tabulet_core::KIND_ARRAY);
}

TEST(Defaults, EveryKindHasItsDefaultAndTableIsNoValue) {
    // Indexed by the kind's number, so the order must follow the codes: index 6 holds the local
    // date, whose text starts with dt6. A kind added to VALUE_KINDS needs its text here at the
    // matching index, or the loop reads past the end.
    const char* expected[] = {"''",
                              "0",
                              "f0",
                              "false",
                              "dt4 1970-01-01T00:00:00Z",
                              "dt5 1970-01-01T00:00:00",
                              "dt6 1970-01-01",
                              "dt7 00:00:00",
                              "[]",
                              "{...}"};
    for (ValueKind kind : tabulet_core::VALUE_KINDS) {
        auto value = tabulet_core::default_value(kind);
        EXPECT_EQ(describe(value), expected[kind]) << int(kind);
        // Must come before the field checks, which dereference the optional; describe() above
        // copes with an empty one.
        ASSERT_TRUE(value);
        EXPECT_FALSE(value->repr);
        EXPECT_EQ(value->decor, tomldoc::Decor{});
        auto item = tabulet_core::default_item(kind);
        ASSERT_TRUE(item.as_value());
        EXPECT_EQ(describe(*item.as_value()), expected[kind]);
    }
    // A table is an item but not a value, so it has no default value, while default_item() still
    // gives an empty table.
    EXPECT_FALSE(tabulet_core::default_value(tabulet_core::KIND_TABLE));
    auto table = tabulet_core::default_item(tabulet_core::KIND_TABLE);
    ASSERT_TRUE(table.as_table());
    EXPECT_TRUE(table.as_table()->entries.empty());
}

TEST(KindLabel, NamesEachKindAndFallsBackToText) {
    EXPECT_EQ(tabulet_core::kind_label(tabulet_core::KIND_OFFSET_DATE_TIME), "offset date-time");
    EXPECT_EQ(tabulet_core::kind_label(tabulet_core::KIND_TABLE), "table");
    // A label is returned even for codes without one of their own, whereas convert_to_kind()
    // answers a code that is no kind with an empty result.
    EXPECT_EQ(tabulet_core::kind_label(11), "text");
    EXPECT_EQ(tabulet_core::kind_label(tabulet_core::NO_KIND), "text");
}

TEST(ParseDateTimeEntry, RepairsAOneDigitHourBeforeTheFirstColon) {
    struct EntryCase {
        const char* typed;
        const char* expected; // TOML text of the result, or "none"
    };
    // Only a one-digit hour is padded, also after a date: 7:30:00 becomes 07:30:00. A short
    // minute, as in 7:3:00, is not repaired, and :30:00 has no hour digit to pad, so both give
    // none.
    const EntryCase cases[] = {
        {" 07:30:00 ", "07:30:00"},
        {"7:30:00", "07:30:00"},
        {"2024-05-01T9:05:00Z", "2024-05-01T09:05:00Z"},
        {"1979-05-27", "1979-05-27"},
        {"12:3", "none"},
        {"7:3:00", "none"},
        {"x", "none"},
        {"", "none"},
        {":30:00", "none"},
    };
    for (const auto& c : cases) {
        auto parsed = tabulet_core::parse_date_time_entry(c.typed);
        EXPECT_EQ(parsed ? tomldoc::to_string(*parsed) : "none", c.expected) << c.typed;
    }
}

} // namespace
