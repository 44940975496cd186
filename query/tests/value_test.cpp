/*
 * Pins down the value layer of the query language: how two cells compare, how like patterns match,
 * how values are rendered, how a row finds a cell by name and how arrays store their elements.
 * Most tests run a table of cases through one function and use render_value to make failures
 * readable, so a fault in rendering can blur other messages too. The like matcher is also checked
 * against a slow reference matcher on random input, and the indexed cell search against the plain
 * one.
 */
#include "query/evaluate.hpp"
#include "query/value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace query {
namespace {

// Parses a date-time literal for the tables below. A text that does not parse is recorded as a
// failure and replaced by a default value, so the rest of the table still runs; a fatal ASSERT is
// not possible here, as it needs a function returning void.
tomldoc::DateTime dt(std::string_view text) {
    auto value = tomldoc::parse_date_time(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(tomldoc::DateTime{});
}

// Gives the ordering as text so that a failed comparison prints words instead of enum numbers. The
// switch has no default, which lets a compiler warn when an enumerator is added; the last return
// serves values outside the enum.
const char* name(Ordering ordering) {
    switch (ordering) {
    case Ordering::Less:
        return "less";
    case Ordering::Equal:
        return "equal";
    case Ordering::Greater:
        return "greater";
    case Ordering::Incomparable:
        return "incomparable";
    }
    return "?";
}

// From 2^53 on, doubles no longer hold every integer: 2^53 + 1 converts to 2^53, so a comparison
// that casts the integer first would wrongly see the two as equal.
constexpr double TWO_53 = 9007199254740992.0;
// One more than I64_MAX, and the double that I64_MAX rounds to when converted. Casting this value
// back to a 64-bit integer would overflow, so the comparison has to treat it as out of range.
constexpr double TWO_63 = 9223372036854775808.0;
constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();
const double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

TEST(CompareValues, OrdersWithinAndAcrossClassesAsTheRulesSay) {
    struct Case {
        CellValue left;
        CellValue right;
        Ordering expected;
    };
    // The doubles next to the integer range are chosen on purpose: 9223372036854774784 is 2^63 -
    // 1024, which I64_MAX exceeds by 1023, and nextafter gives -2^63 - 2048, just below I64_MIN.
    // Among the date-times, 00:30 at -01:00 is 01:30Z and so later than 01:00Z, and 01:00:00.25 at
    // +01:00 is 00:00:00.25Z, earlier than 00:00:00.5Z. Two empty arrays are incomparable, not
    // equal.
    const Case cases[] = {
        // Integers and floats by exact value, also where a double cannot hold the integer.
        {std::int64_t{1}, 1.0, Ordering::Equal},
        {std::int64_t{(1LL << 53) + 1}, TWO_53, Ordering::Greater},
        {TWO_53, std::int64_t{(1LL << 53) + 1}, Ordering::Less},
        {std::int64_t{1LL << 53}, TWO_53, Ordering::Equal},
        {std::int64_t{I64_MAX}, TWO_63, Ordering::Less},
        {TWO_63, std::int64_t{I64_MAX}, Ordering::Greater},
        {std::int64_t{I64_MIN}, -TWO_63, Ordering::Equal},
        {std::int64_t{I64_MIN}, std::nextafter(-TWO_63, -INF), Ordering::Greater},
        {std::int64_t{I64_MAX}, 9223372036854774784.0, Ordering::Greater}, // largest double < 2^63
        {std::int64_t{0}, -0.5, Ordering::Greater},
        {std::int64_t{-1}, -0.5, Ordering::Less},
        {std::int64_t{2}, 2.5, Ordering::Less},
        {std::int64_t{3}, 2.5, Ordering::Greater},
        {std::int64_t{I64_MAX}, INF, Ordering::Less},
        {std::int64_t{I64_MIN}, -INF, Ordering::Greater},
        {std::int64_t{0}, NAN_VALUE, Ordering::Incomparable},
        {NAN_VALUE, std::int64_t{0}, Ordering::Incomparable},
        // Floats.
        {-0.0, 0.0, Ordering::Equal},
        {NAN_VALUE, NAN_VALUE, Ordering::Incomparable},
        {1.5, INF, Ordering::Less},
        // Strings by bytes, case and all.
        {"a", "b", Ordering::Less},
        {"ab", "a", Ordering::Greater},
        {"B", "a", Ordering::Less},
        {"\xC3\xA9", "z", Ordering::Greater},
        {"", "", Ordering::Equal},
        {false, true, Ordering::Less},
        // Date-times: offset ones as instants, local ones field by field, forms never mixed.
        {dt("2024-01-01T01:00:00+01:00"), dt("2024-01-01T00:00:00Z"), Ordering::Equal},
        {dt("2024-01-01T00:30:00-01:00"), dt("2024-01-01T01:00:00Z"), Ordering::Greater},
        {dt("2024-01-01T00:00:00.5Z"), dt("2024-01-01T01:00:00.25+01:00"), Ordering::Greater},
        {dt("1969-12-31T23:59:59Z"), dt("1970-01-01T00:00:00Z"), Ordering::Less},
        {dt("2024-02-29T10:00:00"), dt("2024-03-01T09:00:00"), Ordering::Less},
        {dt("2024-05-01"), dt("2024-05-01"), Ordering::Equal},
        {dt("10:00:00.1"), dt("10:00:00"), Ordering::Greater},
        {dt("2024-05-01"), dt("2024-05-01T00:00:00"), Ordering::Incomparable},
        {dt("2024-05-01T00:00:00Z"), dt("2024-05-01T00:00:00"), Ordering::Incomparable},
        // Different kinds, containers.
        {"10", std::int64_t{10}, Ordering::Incomparable},
        {true, std::int64_t{1}, Ordering::Incomparable},
        {CellArray{}, CellArray{}, Ordering::Incomparable},
        {CellTable{}, CellTable{}, Ordering::Incomparable},
    };
    for (const Case& c : cases) {
        // Comparing by name prints both orderings; the rendered operands identify the case, since
        // the table rows carry no label.
        EXPECT_STREQ(name(compare_values(c.left, c.right)), name(c.expected))
            << render_value(c.left) << " vs " << render_value(c.right);
    }
}

// One DateTime type carries all four forms, so the class depends on which of date, time and offset
// are present, not on the C++ type.
TEST(TypeClass, NamesDateTimeFormsByTheirParts) {
    EXPECT_EQ(type_class(dt("2024-01-01T00:00:00Z")), TypeClass::OffsetDateTime);
    EXPECT_EQ(type_class(dt("2024-01-01T00:00:00")), TypeClass::LocalDateTime);
    EXPECT_EQ(type_class(dt("2024-01-01")), TypeClass::LocalDate);
    EXPECT_EQ(type_class(dt("07:00:00")), TypeClass::LocalTime);
    EXPECT_EQ(type_class_name(TypeClass::OffsetDateTime), "offset datetime");
    EXPECT_EQ(type_class_name(TypeClass::LocalTime), "local time");
}

TEST(LikeMatch, FollowsThePatternRules) {
    struct Case {
        std::string_view text;
        std::string_view pattern;
        bool matches;
    };
    // In source, A\\%% is the pattern A, an escaped percent sign, then a wildcard, so A%bc matches
    // and Abc does not. The text aab fails against %ab%ab because it holds ab once and the two
    // pieces may not overlap. The last rows show that an underscore takes one code point, whether
    // it has one, two or four bytes.
    constexpr Case cases[] = {
        {"A%bc", "A\\%%", true},
        {"Abc", "A\\%%", false},
        {"abc", "a_c", true},
        {"ac", "a_c", false},
        {"", "%", true},
        {"", "_", false},
        {"abc", "%", true},
        {"abc", "abc", true},
        {"abc", "ab", false},
        {"abc", "ABC", false},
        {"abc", "%c", true},
        {"abc", "a%", true},
        {"abc", "%b%", true},
        {"abcbd", "a%b_", true},
        {"abab", "%ab%ab", true},
        {"aab", "%ab%ab", false},
        {"x_y", "x\\_y", true},
        {"xzy", "x\\_y", false},
        {"a\\b", "a\\\\b", true},
        {"abc", "abc\\", true}, // a trailing backslash matches only at the end of the text
        {"abc\\", "abc\\", false},
        {"ab", "abc\\", false},
        {"\xC3\xA4", "_", true}, // one character, two bytes
        {"\xC3\xA4x", "__", true},
        {"\xF0\x9F\x98\x80", "_", true},
        {"m\xC3\xBC\xC3\x9F", "%\xC3\x9F", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(like_match(c.text, c.pattern), c.matches) << c.text << " like " << c.pattern;
    }
}

// The straightforward backtracking matcher the rules describe, to compare against.
bool backtracking(std::u32string_view text, std::u32string_view pattern) {
    // An exhausted pattern matches just an exhausted text; this ends the recursion, and it also
    // makes the pattern[0] below valid.
    if (pattern.empty()) {
        return text.empty();
    }
    char32_t c = pattern[0];
    if (c == U'%') {
        // Lets the percent sign swallow 0, 1, 2 and so on up to all remaining characters. The
        // bound includes text.size(), since the wildcard may take the whole rest: for the text ab
        // and the pattern %, skip 2 is the one that succeeds.
        for (std::size_t skip = 0; skip <= text.size(); ++skip) {
            if (backtracking(text.substr(skip), pattern.substr(1))) {
                return true;
            }
        }
        return false;
    }
    if (c == U'\\') {
        if (pattern.size() == 1) {
            return text.empty();
        }
        return !text.empty() && text[0] == pattern[1] &&
               backtracking(text.substr(1), pattern.substr(2));
    }
    // Must come before text[0] is read below. The percent sign has already been handled, so
    // whatever pattern is left needs at least one character.
    if (text.empty()) {
        return false;
    }
    return (c == U'_' || c == text[0]) && backtracking(text.substr(1), pattern.substr(1));
}

TEST(LikeMatch, AgreesWithBacktrackingOnManyShortInputs) {
    // A fixed seed makes each run test the same inputs, so a failure can be reproduced.
    std::mt19937 random(12345);
    // Both alphabets hold the wildcards and the backslash, so texts contain literal wildcard
    // characters and patterns contain escapes, also at their end. With lengths of 0 to 6 out of
    // five characters, matches and empty strings turn up often.
    const std::string text_alphabet = "ab\\%_";
    const std::string pattern_alphabet = "ab%_\\";
    for (int round = 0; round < 20000; ++round) {
        std::string text, pattern;
        std::size_t text_length = random() % 7;
        std::size_t pattern_length = random() % 7;
        for (std::size_t i = 0; i < text_length; ++i) {
            text += text_alphabet[random() % text_alphabet.size()];
        }
        for (std::size_t i = 0; i < pattern_length; ++i) {
            pattern += pattern_alphabet[random() % pattern_alphabet.size()];
        }
        // Widening char by char is correct here because both alphabets are ASCII; multi-byte text
        // would need real decoding.
        std::u32string wide_text(text.begin(), text.end());
        std::u32string wide_pattern(pattern.begin(), pattern.end());
        ASSERT_EQ(like_match(text, pattern), backtracking(wide_text, wide_pattern))
            << "'" << text << "' like '" << pattern << "'";
    }
}

TEST(LikeMatch, StaysFastOnPatternsThatMakeBacktrackingExplode) {
    std::string text(20000, 'a');
    std::string pattern;
    // Thirty wildcards over 20000 equal letters can be placed in an astronomical number of ways.
    // As the text has no b, the first check can answer false only once the possibilities are ruled
    // out, and plain backtracking would try them one after another. There is no time limit: a slow
    // matcher shows as a test that does not finish.
    for (int i = 0; i < 30; ++i) {
        pattern += "%a";
    }
    EXPECT_FALSE(like_match(text, pattern + "%b"));
    EXPECT_TRUE(like_match(text, pattern + "%"));
}

TEST(LowerCase, UsesTheFullUnicodeMapping) {
    // The literals are cut after the escape because B and b are hex digits and would otherwise be
    // read as part of it.
    EXPECT_EQ(lower_case("\xC3\x84"
                         "BC"),
              "\xC3\xA4"
              "bc");                                               // ÄBC
    // The result is longer than the input, two bytes becoming three, so lower-casing cannot be
    // done in place or byte for byte.
    EXPECT_EQ(lower_case("\xC4\xB0"), "i\xCC\x87");                // İ: two characters
    EXPECT_EQ(lower_case("\xCE\xA3\xCE\x91"), "\xCF\x83\xCE\xB1"); // ΣΑ
    // Lower-casing both the text and the pattern is what makes a match ignore case; like_match
    // itself tells case apart.
    EXPECT_TRUE(like_match(lower_case("\xC3\xA4"
                                      "bc"),
                           lower_case("\xC3\x84"
                                      "B%")));
}

TEST(RenderValue, WritesTomlLikeText) {
    struct Case {
        CellValue value;
        std::string_view text;
    };
    const Case cases[] = {
        {3.0, "3.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {2.5e-7, "0.00000025"},
        {1e16, "10000000000000000"},
        {123456789012345.6, "123456789012345.6"},
        {1e15, "1000000000000000.0"},
        // The fewest significant digits that read back, not the exact binary expansion.
        {1e23, "100000000000000000000000"},
        {1152921504606846976.0, "1152921504606847000"},
        {NAN_VALUE, "nan"},
        {INF, "inf"},
        {-INF, "-inf"},
        {std::int64_t{-42}, "-42"},
        {true, "true"},
        {"q\"\\\b\t\n\f\r\x1F\x7F\xC3\xA4", "\"q\\\"\\\\\\b\\t\\n\\f\\r\\u001F\\u007F\xC3\xA4\""},
        {dt("1979-05-27T07:32:00Z"), "1979-05-27T07:32:00Z"},
        {dt("1979-05-27"), "1979-05-27"},
        {CellArray{}, "[]"},
        {CellArray{CellValue("x"), CellValue(std::int64_t{1}), CellValue(CellArray{true})},
         "[\"x\", 1, [true]]"},
        {CellTable{}, "{}"},
        {CellTable{{"a b", std::int64_t{1}}, {"c", "d"}, {"e", CellTable{}}},
         "{ \"a b\" = 1, c = \"d\", e = {} }"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(render_value(c.value), c.text);
    }
    const double big = 1.5e300;
    EXPECT_EQ(render_value(big).find('e'), std::string::npos);
    // Exact equality is intended: the long decimal text must read back as the very same double.
    EXPECT_EQ(std::stod(render_value(big)), big);
    EXPECT_EQ(render_value(1e300), "1" + std::string(300, '0'));
}

TEST(CellText, ShowsTheFirstCellOfThatNameWithStringsUnquoted) {
    // n occurs twice, and the first, 7, must win. gone is present but holds Absent, while missing
    // has no cell at all; both show as empty text. A string inside the list keeps its quotes,
    // unlike a string that is the cell itself.
    Row row{"a.qbox",
            {Cell{"name", "plain \"text\""}, Cell{"n", std::int64_t{7}}, Cell{"n", "second"},
             Cell{"gone", Absent{}}, Cell{"list", CellArray{CellValue("x")}}}};
    EXPECT_EQ(cell_text(row, "name"), "plain \"text\"");
    EXPECT_EQ(cell_text(row, "n"), "7");
    EXPECT_EQ(cell_text(row, "gone"), "");
    EXPECT_EQ(cell_text(row, "missing"), "");
    EXPECT_EQ(cell_text(row, "list"), "[\"x\"]");
}

TEST(FindCell, FindsTheFirstCellOfANameInAnIndexedRowAsInAPlainOne) {
    // Once, and repeated into a row long enough to be indexed another way.
    for (int repeats : {1, 5}) {
        // Nine names make a row of 9 or 45 cells. They are unsorted and contain repeats, the empty
        // name and ab beside its prefix a, so an index that loses the original order or compares
        // prefixes would be caught.
        Row row{"a.qbox", {}};
        for (int r = 0; r < repeats; ++r) {
            for (std::string name : {"m", "b", "z", "b", "a", "", "m", "ab", "b"}) {
                row.cells.push_back(Cell{name, std::int64_t(row.cells.size())});
            }
        }
        Row indexed = row;
        index_cells(indexed);
        // c, zz and aa are in no cell; they fall between or after the existing names, where an
        // ordered search has to stop without a hit.
        for (std::string_view name : {"m", "b", "z", "a", "", "ab", "c", "zz", "aa"}) {
            const Cell* plain = find_cell(row, name);
            const Cell* found = find_cell(indexed, name);
            // Both must agree on whether there is a hit before the pointers are used; otherwise
            // the subtraction below could work on a null pointer.
            ASSERT_EQ(plain == nullptr, found == nullptr) << name;
            if (plain != nullptr) {
                // The two rows own separate vectors, so the pointers themselves differ and the
                // positions are compared instead.
                EXPECT_EQ(found - indexed.cells.data(), plain - row.cells.data()) << name;
            }
        }
    }
    Row indexed{"a.qbox", {Cell{"m", true}, Cell{"b", true}, Cell{"b", false}}};
    index_cells(indexed);
    EXPECT_EQ(find_cell(indexed, "b") - indexed.cells.data(), 1);
    // A row changed after its index was made is searched cell by cell.
    indexed.cells.push_back(Cell{"new", true});
    EXPECT_NE(find_cell(indexed, "new"), nullptr);
}

} // namespace
} // namespace query

namespace query {
namespace {

TEST(CellArray, KeepsEveryElementWhetherPackedOrNot) {
    struct Case {
        // Elements are pushed one at a time below, so a list of mixed types forces the array to
        // change its storage midway without losing what it already holds. An empty text means that
        // the rendering of the whole array is not checked, though that of its elements is.
        std::vector<CellValue> elements;
        std::string_view text;
    };
    const std::string long_text(40, 'x');
    const Case cases[] = {
        {{std::int64_t{1}, std::int64_t{-2}, std::int64_t{INT64_MAX}},
         "[1, -2, 9223372036854775807]"},
        {{0.5, -0.0, 1e300}, ""},
        {{true, false, true}, "[true, false, true]"},
        {{"", CellValue(long_text), "b"}, ""},
        {{std::int64_t{1}, 2.5, "c"}, "[1, 2.5, \"c\"]"},   // mixed: kept as values
        {{"a", "b", std::int64_t{3}}, "[\"a\", \"b\", 3]"}, // packed, then unpacked
        {{CellArray{std::int64_t{1}}, std::int64_t{2}}, "[[1], 2]"},
    };
    for (const Case& c : cases) {
        CellArray array;
        for (const CellValue& element : c.elements) {
            array.push_back(element);
        }
        ASSERT_EQ(array.size(), c.elements.size());
        // Rendered inside the callback, so no reference to a lent element is kept after for_each
        // moves on.
        std::vector<std::string> lent;
        array.for_each(
            [&lent](const CellValue& element) { lent.push_back(render_value(element)); });
        for (std::size_t i = 0; i < c.elements.size(); ++i) {
            EXPECT_EQ(render_value(array.at(i)), render_value(c.elements[i]));
            EXPECT_EQ(lent[i], render_value(c.elements[i]));
            EXPECT_EQ(type_class(array.at(i)), type_class(c.elements[i]));
        }
        if (!c.text.empty()) {
            EXPECT_EQ(render_value(CellValue(array)), c.text);
        }
        CellArray copy = array;
        EXPECT_EQ(render_value(CellValue(copy)), render_value(CellValue(array)));
    }
    // Looks at the sign bit because -0.0 == 0.0 holds, so an ordinary comparison would not notice
    // a lost sign.
    EXPECT_TRUE(std::signbit(std::get<double>(CellArray{0.5, -0.0}.at(1).data)));
}

TEST(CellArray, AnArrayOfSmallNumbersCostsLittleMoreThanItsText) {
    CellArray numbers;
    CellArray texts;
    constexpr std::size_t COUNT = 100000;
    for (std::size_t i = 0; i < COUNT; ++i) {
        numbers.push_back(static_cast<std::int64_t>(i % 10));
        texts.push_back(std::string(1, static_cast<char>('a' + i % 26)));
    }
    // 100000 integers of 8 bytes are 800000 bytes, so the limit of 900000 leaves less than one
    // extra byte per element. The one-letter texts must stay below 10 bytes each, less than a
    // std::string object usually takes by itself.
    EXPECT_LT(value_bytes(CellValue(numbers)), COUNT * 9);
    EXPECT_LT(value_bytes(CellValue(texts)), COUNT * 10);
    // An element reached by an index is lent from the row's context.
    RowContext context(CellValue(CellTable{{"n", CellValue(numbers)}}), "a.qbox");
    // auto copies the path out, so it stays valid after the parsed query, a temporary, is gone.
    auto path = boxql::parse("select n[12345]", boxql::DefaultSource{".", false})
                    .value()
                    .columns->front()
                    .path;
    const CellValue* found = lookup(context, path);
    ASSERT_NE(found, nullptr);
    // Indices count from zero: element 12345 holds 12345 % 10 = 5, whereas counting from one would
    // give 4.
    EXPECT_EQ(render_value(*found), "5");
}

} // namespace
} // namespace query
