/*
 * Checks how a Tabulet's text becomes cell values, how a query's condition is judged on them and
 * how a row is built from them. context_of turns TOML into a RowContext with a path, parsed turns
 * query text into a Query, and evaluate takes both together with a MismatchTally that it adds to.
 * The caller owns the tally, so a fresh one isolates a case and a shared one sums over several
 * containers. Later tests cover the depth limit of the conversion, its two-step form, and the
 * cells make_row gives for a star and for named columns.
 */
#include "query/evaluate.hpp"

#include "tomldoc/document.hpp"

#include <gtest/gtest.h>

namespace query {
namespace {

// A text that does not parse is reported as a failure, and the test then goes on with an empty
// table instead of reading a document that is not there.
RowContext context_of(std::string_view toml, std::string path = "a/x.qbox") {
    auto document = tomldoc::parse(toml);
    EXPECT_TRUE(document.has_value()) << (document ? "" : document.error().text());
    return RowContext(document ? to_cell_value(std::move(*document)) : CellValue(CellTable{}),
                      std::move(path));
}

// The texts here name no source, so one is supplied as the default. When parsing fails the caller
// gets an empty Query, which is why the tests that read the condition in a loop assert first that
// it is there.
boxql::Query parsed(std::string_view text) {
    auto query = boxql::parse(text, boxql::DefaultSource{".", false});
    EXPECT_TRUE(query.has_value()) << text;
    return query.value_or(boxql::Query{});
}

const char* name(Truth truth) {
    switch (truth) {
    case Truth::True:
        return "true";
    case Truth::False:
        return "false";
    case Truth::Indeterminate:
        return "indeterminate";
    }
    return "?";
}

// Writes each entry as column, class found, class in the query and count, such as
// "price|float|string|1". The lines keep the tally's own order, so comparing them checks the order
// as well.
std::vector<std::string> tally_lines(const MismatchTally& tally) {
    std::vector<std::string> lines;
    for (const auto& [key, count] : tally) {
        lines.push_back(key.column + "|" + std::string(type_class_name(key.found)) + "|" +
                        std::string(type_class_name(key.against)) + "|" + std::to_string(count));
    }
    return lines;
}

TEST(Evaluate, GivesThreeValuedResultsAndCountsComparisonsAcrossKinds) {
    struct Case {
        std::string_view tabulet;
        std::string_view where;
        Truth expected;
        std::vector<std::string> tally;
    };
    // Two things make a comparison Indeterminate: an absent key, which leaves the tally alone, and
    // a value of another kind, which is counted. Integer and float compare as numbers. With b = 3,
    // "a = 1 or b = 2" is Indeterminate or False, so Indeterminate; with b = 2 the True side
    // decides. "and" mirrors this: one False side is enough, whatever the other gives. Only exists
    // turns an absent key into a plain False.
    const Case cases[] = {
        {"price = 10.0", "price = 10", Truth::True, {}},
        {"price = 10", "price = 10", Truth::True, {}},
        {"price = 10.0", "price = '10'", Truth::Indeterminate, {"price|float|string|1"}},
        {"price = 10", "price = '10'", Truth::Indeterminate, {"price|integer|string|1"}},
        {"other = 1", "price != 1", Truth::Indeterminate, {}},
        {"other = 1", "not price = 1", Truth::Indeterminate, {}},
        {"other = 1", "exists price", Truth::False, {}},
        {"other = 1", "not exists price", Truth::True, {}},
        {"b = 2", "a = 1 or b = 2", Truth::True, {}},
        {"b = 2", "a = 1 and b = 2", Truth::Indeterminate, {}},
        {"b = 3", "a = 1 or b = 2", Truth::Indeterminate, {}},
        {"a = 2\nb = 3", "a = 1 or b = 2", Truth::False, {}},
        {"a = 'x'", "a = 1 and a = 'y'", Truth::False, {"a|string|integer|1"}},
        // Both sides always run, so the second one's mismatch is counted too.
        {"a = 1", "a = 1 or a = 'one'", Truth::True, {"a|integer|string|1"}},
        {"size = 'big'",
         "size = 10 or size = true",
         Truth::Indeterminate,
         {"size|string|integer|1", "size|string|boolean|1"}},
        {"n = 5", "n < 6 and n <= 5 and n >= 5 and n > 4 and n != 4", Truth::True, {}},
        {"n = 5", "n < 5", Truth::False, {}},
        {"tags = ['x', 1]", "tags contains 'x'", Truth::True, {}},
        {"tags = [1, 2.0]", "tags contains 2", Truth::True, {}},
        {"tags = ['y', 1]", "tags contains 'x'", Truth::False, {}},
        {"tags = []", "tags contains 'x'", Truth::False, {}},
        {"tags = 'x'", "tags contains 'x'", Truth::Indeterminate, {"tags|string|array|1"}},
        {"tags = ['x']", "not tags contains 'x'", Truth::False, {}},
        {"n = 2", "n in (1, 'a', 2)", Truth::True, {"n|integer|string|1"}},
        {"n = 2", "n in (2, 'a')", Truth::True, {}},
        {"n = 3", "n in (1, 'a', 2)", Truth::Indeterminate, {"n|integer|string|1"}},
        {"n = 3", "n in (1, 2.5)", Truth::False, {}},
        {"name = 'A%bc'", "name like 'A\\%%'", Truth::True, {}},
        {"name = 'Abc'", "name like 'A\\%%'", Truth::False, {}},
        {"name = '\xC3\xA4"
         "bc'",
         "name ilike '\xC3\x84"
         "B%'",
         Truth::True,
         {}},
        {"name = '\xC3\xA4"
         "bc'",
         "name like '\xC3\x84"
         "B%'",
         Truth::False,
         {}},
        {"name = 'ABC'", "name ilike 'a_c'", Truth::True, {}},
        {"name = 3", "name like '3'", Truth::Indeterminate, {"name|integer|string|1"}},
        {"name = 'abc'", "name not like 'a%'", Truth::False, {}},
        {"t = 2024-01-01T01:00:00+01:00", "t = 2024-01-01T00:00:00Z", Truth::True, {}},
        {"t = 2024-01-01T01:00:00+01:00",
         "t = 2024-01-01",
         Truth::Indeterminate,
         {"t|offset datetime|local date|1"}},
        {"x = nan", "x = 1 or x < 2.0 or x in (1, 2)", Truth::Indeterminate, {}},
        {"a = [1]", "a = 1", Truth::Indeterminate, {"a|array|integer|1"}},
        {"a = { b = 1 }", "a.b = 1 and a = 1", Truth::Indeterminate, {"a|table|integer|1"}},
        // Paths: nested keys, quoted keys, positions, and nothing that is not there.
        {"[content]\nfile = 'r.pdf'", "content.file = 'r.pdf'", Truth::True, {}},
        {"'odd key' = { x = 1 }", "'odd key'.x = 1", Truth::True, {}},
        {"tags = ['a', 'b']", "tags[1] = 'b'", Truth::True, {}},
        // Elements of a packed array are lent by the context, one kept for each lookup.
        {"n = [1, 2, 3]", "n[2] = 3 and n[1] = 2 and n[0] = 1 and n[1] = 2", Truth::True, {}},
        {"tags = ['a', 'b']", "exists tags[2]", Truth::False, {}},
        {"tags = 'ab'", "exists tags[0]", Truth::False, {}},
        {"tags = ['a']", "exists tags.a", Truth::False, {}},
        {"Key = 1", "exists key", Truth::False, {}},
        {"[[part]]\nn = 1\n[[part]]\nn = 2", "part[1].n = 2", Truth::True, {}},
        {"x = 1", "@path like 'a/%' and @path = 'a/x.qbox'", Truth::True, {}},
        {"x = 1", "@path = 1", Truth::Indeterminate, {"@path|string|integer|1"}},
    };
    for (const Case& c : cases) {
        RowContext context = context_of(c.tabulet);
        boxql::Query query = parsed(std::string("select * where ") + std::string(c.where));
        // Stops before the condition is dereferenced if the text gave none.
        ASSERT_TRUE(query.condition.has_value()) << c.where;
        // A new tally for each case, so that counts do not carry over to the next one.
        MismatchTally tally;
        EXPECT_STREQ(name(evaluate(*query.condition, context, tally)), name(c.expected))
            << c.tabulet << " / " << c.where;
        EXPECT_EQ(tally_lines(tally), c.tally) << c.tabulet << " / " << c.where;
    }
}

TEST(Evaluate, TallyOrdersByColumnThenFoundThenQueryClassAndSumsAcrossContainers) {
    // size stands in three comparisons, two of them with an integer, so one container with a
    // string there adds 2 to string against integer and 1 to string against boolean.
    boxql::Query query =
        parsed("select * where size = true or size = 10 or b = 1 or a = 'x' or size = 1");
    // Shared by both containers: b is a string in each, which gives "b|string|integer|2", while a
    // is absent from the second and adds nothing there.
    MismatchTally tally;
    for (std::string_view tabulet :
         {"size = 'big'\na = 1\nb = 'q'", "size = 2024-01-01\nb = 'r'"}) {
        evaluate(*query.condition, context_of(tabulet), tally);
    }
    // The classes follow the order of TypeClass, not the alphabet: string comes before local date,
    // and integer before boolean.
    EXPECT_EQ(tally_lines(tally),
              (std::vector<std::string>{"a|integer|string|1", "b|string|integer|2",
                                        "size|string|integer|2", "size|string|boolean|1",
                                        "size|local date|integer|2", "size|local date|boolean|1"}));
}

// Tables nested `levels` deep below the root, with x = 1 at the bottom, built directly so that
// the depth does not depend on what the TOML reader accepts.
tomldoc::Document nested_document(std::size_t levels) {
    // Built from the bottom up, because a table is moved into the one that holds it and has to be
    // complete by then.
    tomldoc::Table inner;
    inner.entries.push_back(
        tomldoc::Entry{tomldoc::Key{"x"}, tomldoc::Item{tomldoc::Value{std::int64_t{1}}}});
    // Starts at 1 since the innermost table already exists. With levels = 3 two more are wrapped
    // around it, and the root's own "a" below makes the path a.a.a.x.
    for (std::size_t i = 1; i < levels; ++i) {
        tomldoc::Table outer;
        outer.entries.push_back(tomldoc::Entry{tomldoc::Key{"a"}, tomldoc::Item{std::move(inner)}});
        inner = std::move(outer);
    }
    tomldoc::Document document;
    // A shallow entry beside the deep one, so the root holds something that would be seen if a
    // refused tree were only cut short.
    document.root.entries.push_back(
        tomldoc::Entry{tomldoc::Key{"top"}, tomldoc::Item{tomldoc::Value{std::int64_t{1}}}});
    document.root.entries.push_back(
        tomldoc::Entry{tomldoc::Key{"a"}, tomldoc::Item{std::move(inner)}});
    return document;
}

TEST(ToCellValue, RefusesTreesTooDeepToWalkSafelyAndKeepsEverythingShallower) {
    // The root is one level and each table below it one more.
    RowContext deep_enough(to_cell_value(nested_document(MAX_VALUE_DEPTH - 1)), "d.qbox");
    Row row = make_row(parsed("select *"), deep_enough);
    // The three cells are @path, top and the leaf at the bottom of the nesting.
    ASSERT_EQ(row.cells.size(), 3u);
    EXPECT_TRUE(row.cells[2].name.ends_with(".a.x"));

    // MAX_VALUE_DEPTH tables plus the root are one level too many. The conversion then gives an
    // empty root table, with not even "top" left in it, and not a tree cut off at the limit.
    for (std::size_t levels : {MAX_VALUE_DEPTH, std::size_t{1000}}) {
        CellValue too_deep = to_cell_value(nested_document(levels));
        ASSERT_NE(too_deep.as_table(), nullptr);
        EXPECT_TRUE(too_deep.as_table()->empty()) << levels;
    }
}

TEST(ToCellValue, ConvertsTheDeepestNestingTheTomlReaderAccepts) {
    // The reader's own limit decides what is a Tabulet; every Tabulet it accepts must convert.
    auto nested = [](std::size_t levels) {
        // With levels = 3 the second line reads x = [[[1]]]; the arrays do the nesting here, not
        // tables.
        return "quirebox_version = \"1.1\"\nx = " + std::string(levels, '[') + "1" +
               std::string(levels, ']') + "\n";
    };
    std::size_t deepest = 0;
    // Finds the reader's limit by trying, so the test follows it if it changes. The search ends at
    // the first depth refused; a reader that refused 200 already would leave deepest at 0 and fail
    // the assertion below.
    for (std::size_t levels = 200; levels < 400; ++levels) {
        if (!tomldoc::parse(nested(levels))) {
            break;
        }
        deepest = levels;
    }
    ASSERT_GE(deepest, 200u);
    CellValue root = to_cell_value(*tomldoc::parse(nested(deepest)));
    ASSERT_NE(root.as_table(), nullptr);
    // The two entries are quirebox_version and x. A tree refused for its depth would come back as
    // an empty table, so the size tells the two outcomes apart.
    EXPECT_EQ(root.as_table()->size(), 2u);
}

// Pairs each cell's name with the text found under that name. Because the lookup goes by name, two
// cells with the same name show the same text.
std::vector<std::pair<std::string, std::string>> cells(const Row& row) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Cell& cell : row.cells) {
        out.emplace_back(cell.name, cell_text(row, cell.name));
    }
    return out;
}

using Cells = std::vector<std::pair<std::string, std::string>>;

// The scan converts a Tabulet in two steps; whatever the condition, the first step must give
// the same verdict and tally as the whole conversion, and the second the whole conversion.
TEST(StagedConversion, AgreesWithTheWholeConversion) {
    constexpr std::string_view TABULET = "quirebox_version = \"1.1\"\n"
                                         "title = 'Report'\n"
                                         "\"full name\" = 'Ann'\n"
                                         "tags = ['a', 'b']\n"
                                         "owner.name = 'Bo'\n"
                                         "[content]\nfile = 'r.pdf'\npages = 12\n"
                                         "[[history]]\nat = 2025-01-02\n"
                                         "[[history]]\nat = 2025-02-03\n";
    // The conditions differ in what the first step needs: one root key or several, quoted keys,
    // dotted keys, positions in arrays, keys the document lacks, and @path, which is no key of the
    // document at all.
    constexpr std::string_view WHERES[] = {
        "content.pages > 10",
        "content.pages > 10 and not exists nothing",
        "title = 1 or title = 'Report' or content.pages = 'x'",
        "tags contains 'b' and tags[1] = 'b' and tags[0] in ('a', 'z')",
        "'full name' like 'A%' and owner.name ilike 'bo'",
        "history[1].at > 2025-01-31",
        "@path like '%x%'",
        "missing = 1",
    };
    for (std::string_view where : WHERES) {
        boxql::Query query = parsed(std::string("select * where ") + std::string(where));
        ASSERT_TRUE(query.condition) << where;
        // The reference: the verdict and tally that come from a context holding the fully
        // converted document.
        RowContext whole = context_of(TABULET);
        MismatchTally whole_tally;
        const Truth expected = evaluate(*query.condition, whole, whole_tally);

        auto document = tomldoc::parse(TABULET);
        ASSERT_TRUE(document.has_value());
        // The same list goes to both steps. The first converts the root entries it names, and the
        // second needs it to know which of them are already there.
        const std::vector<std::string> keys = condition_root_keys(*query.condition);
        RowContext staged(convert_root_entries(*document, keys), "a/x.qbox");
        MismatchTally staged_tally;
        // Has to run before complete_root below, which takes the staged table away from its
        // context.
        EXPECT_EQ(name(evaluate(*query.condition, staged, staged_tally)), name(expected)) << where;
        EXPECT_EQ(tally_lines(staged_tally), tally_lines(whole_tally)) << where;
        // Rendering both roots compares names, values and order in one go, so an entry converted
        // late must still land in its place.
        EXPECT_EQ(render_value(complete_root(*document, std::move(staged.tabulet), keys)),
                  render_value(whole.tabulet))
            << where;
    }
}

TEST(MakeRow, SelectStarGivesPathThenEveryLeafInDocumentOrder) {
    RowContext context = context_of("quirebox_version = \"1.1\"\n"
                                    "extra = {}\n"
                                    "owner.'full name' = 'Ann'\n"
                                    "[content]\nfile = \"report.pdf\"\npages = 12\n"
                                    "[[part]]\na = 1\n[[part]]\na = 'two'\n");
    // Takes the context without giving it up, because the last check below moves it into a second
    // make_row and expects the same cells.
    Row row = make_row(parsed("select *"), context);
    EXPECT_EQ(row.path, "a/x.qbox");
    // An empty table has no leaf to show, so it gets a cell of its own with {}. An array stays one
    // cell, rendered whole, even when its elements are tables. A key with a space is written in
    // double quotes, whichever quotes the document used.
    EXPECT_EQ(cells(row), (Cells{{"@path", "a/x.qbox"},
                                 {"quirebox_version", "1.1"},
                                 {"extra", "{}"},
                                 {"owner.\"full name\"", "Ann"},
                                 {"content.file", "report.pdf"},
                                 {"content.pages", "12"},
                                 {"part", "[{ a = 1 }, { a = \"two\" }]"}}));
    // A context given up to the row yields the same row.
    EXPECT_EQ(cells(make_row(parsed("select *"), std::move(context))), cells(row));
}

TEST(MakeRow, ExplicitColumnsKeepQueryOrderAliasesDuplicatesAndAbsentCells) {
    RowContext context = context_of("tags = ['a', 'b', 'c']\n[content]\nfile = 'r.pdf'\n");
    Row row = make_row(parsed("select content.file as 'File', tags[5], tags[1], @path, tags, "
                              "tags[1], missing.key"),
                       context);
    // Columns that find nothing keep their place with empty text: tags has three elements, so
    // tags[5] is past its end, and missing.key has no table to start from. The repeated tags[1]
    // gives two cells, and the alias replaces the name content.file.
    EXPECT_EQ(cells(row), (Cells{{"File", "r.pdf"},
                                 {"tags[5]", ""},
                                 {"tags[1]", "b"},
                                 {"@path", "a/x.qbox"},
                                 {"tags", "[\"a\", \"b\", \"c\"]"},
                                 {"tags[1]", "b"},
                                 {"missing.key", ""}}));
    // The text alone could not tell an absent cell from one that holds an empty string.
    EXPECT_TRUE(row.cells[1].value.is_absent());
}

} // namespace
} // namespace query
