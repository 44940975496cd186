/*
 * Checks the catalogue of key paths gathered from Tabulets: how paths are written and ordered, how
 * their kinds are counted, and what the bounds leave out. The first tests feed parsed texts
 * straight to a KeyCollector through collect and compare its catalogue as lines of text. The later
 * ones write containers to a temporary folder and get the catalogue from a query's run or from
 * scan_keys.
 */
#include "query/keys.hpp"

#include "query/scan.hpp"

#include "query_testing/fixture.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace query {
namespace {

using query_test::tabulet;
using query_test::TempFolder;

// One collector takes all the texts, each counting as one Tabulet, so the counts add up across
// them. A small bound lets a test reach the limit on paths with few keys.
KeyCatalog collect(std::initializer_list<std::string_view> tabulets,
                   std::size_t bound = KEY_PATH_BOUND) {
    KeyCollector collector(bound);
    for (std::string_view text : tabulets) {
        auto document = tomldoc::parse(text);
        EXPECT_TRUE(document.has_value()) << text;
        collector.add(*document);
    }
    return collector.catalog();
}

// "path: kind count, kind count" for each path, in the catalogue's order.
std::vector<std::string> lines(const KeyCatalog& catalog) {
    std::vector<std::string> out;
    for (const KeyPath& path : catalog.paths) {
        std::string line = path.text + ":";
        // Walks the kinds by their TypeClass code and leaves out those with a count of 0, so a
        // path seen as a string once and as a table twice reads "content: string 1 table 2".
        for (std::size_t code = 0; code < TYPE_CLASS_COUNT; ++code) {
            if (path.kinds[code] != 0) {
                line += " " + std::string(type_class_name(static_cast<TypeClass>(code))) + " " +
                        std::to_string(path.kinds[code]);
            }
        }
        out.push_back(line);
    }
    return out;
}

TEST(KeyCollector, WritesPathsAsColumnsAreNamedAndLeavesArraysUnentered) {
    KeyCatalog catalog = collect({R"(
title = "a"
"odd key" = 1
"" = 2
tags = ["x", { inner = 1 }]
when = 2024-05-01T10:00:00Z
day = 2024-05-01
at = 10:30:00
empty = {}
point = { x = 1.5, "y z" = true }
content.file = "c.txt"
[[part]]
name = "p"
[[part]]
name = "q"
[owner."full name"]
first = "Ann"
)"});
    // The order goes by the bare keys, not by the quoted text: "odd key" stands between empty and
    // owner, although its written form starts with a quote. The two [[part]] tables make one array
    // counted once, and neither name nor inner appears, since arrays are not entered.
    EXPECT_EQ(lines(catalog), (std::vector<std::string>{
                                  "\"\": integer 1",
                                  "at: local time 1",
                                  "content: table 1",
                                  "content.file: string 1",
                                  "day: local date 1",
                                  "empty: table 1",
                                  "\"odd key\": integer 1",
                                  "owner: table 1",
                                  "owner.\"full name\": table 1",
                                  "owner.\"full name\".first: string 1",
                                  "part: array 1",
                                  "point: table 1",
                                  "point.x: float 1",
                                  "point.\"y z\": boolean 1",
                                  "tags: array 1",
                                  "title: string 1",
                                  "when: offset datetime 1",
                              }));
    EXPECT_EQ(catalog.tabulets, 1u);
    EXPECT_TRUE(catalog.complete);
    // Index 8 is owner."full name" in the list above. Its keys hold the bare names, without the
    // quotes that the text needs.
    const KeyPath& owner = catalog.paths[8];
    EXPECT_EQ(owner.keys, (std::vector<std::string>{"owner", "full name"}));
}

TEST(KeyCollector, CountsTabuletsByKindAcrossContainers) {
    KeyCatalog catalog = collect({
        "pages = 3\n[content]\nfile = 'a'",
        "pages = 'many'\n[content]\nfile = 'b'",
        "pages = 4\ncontent = 'flat'",
        "other = 1",
    });
    EXPECT_EQ(lines(catalog), (std::vector<std::string>{
                                  "content: string 1 table 2",
                                  "content.file: string 2",
                                  "other: integer 1",
                                  "pages: string 1 integer 2",
                              }));
    // One string and two tables make 3 Tabulets with content; the fourth lacks the key and counts
    // only in the total below.
    EXPECT_EQ(catalog.paths[0].tabulets(), 3u);
    EXPECT_EQ(catalog.tabulets, 4u);
}

TEST(KeyCollector, KeepsTheFirstPathsUpToTheBoundAndCountsThemToTheEnd) {
    // a and b fill the bound of 2. After that c, d and d.e are turned away, while a and b go on
    // counting: b reaches integer 2, and a gains its string from the second text.
    KeyCatalog catalog = collect({"a = 1\nb = 2", "c = 3\na = 'x'", "b = 4\n[d]\ne = 5"}, 2);
    EXPECT_EQ(lines(catalog), (std::vector<std::string>{"a: string 1 integer 1", "b: integer 2"}));
    EXPECT_FALSE(catalog.complete);

    // A path deeper than the depth bound, and a key longer than the key bound, are left out
    // with what lies below them.
    std::string deep;
    // Runs up to and including MAX_KEY_DEPTH, so the path has one key more than the bound allows.
    for (std::size_t i = 0; i <= MAX_KEY_DEPTH; ++i) {
        deep += (i == 0 ? "" : ".") + std::string("k");
    }
    catalog = collect(
        {deep + " = 1\n", "short = 1\n" + std::string(MAX_KEY_BYTES + 1, 'x') + ".below = 1\n"});
    EXPECT_FALSE(catalog.complete);
    // The paths k, k.k and so on down to MAX_KEY_DEPTH keys stay, and "short" makes one more. The
    // overlong key and the path below it add nothing, and the Tabulet holding them still gives its
    // other key.
    ASSERT_EQ(catalog.paths.size(), MAX_KEY_DEPTH + 1);
    EXPECT_EQ(catalog.paths[MAX_KEY_DEPTH - 1].keys.size(), MAX_KEY_DEPTH);
    EXPECT_EQ(catalog.paths.back().text, "short");
}

TEST(KeyCollector, ARunSendsTheKeysOfEveryTabuletItReadWithItsSummary) {
    TempFolder dir;
    dir.container("a.qbox", tabulet("pages = 3"));
    dir.container("b.qbox", tabulet("pages = 'x'\nextra = true"));
    dir.file("c.qbox", "not a container");
    // Matches neither container, as 3 is not above 100 and 'x' is no number, so the keys found
    // below cannot come from result rows.
    auto query = boxql::parse("select @path where pages > 100", boxql::DefaultSource{dir.str()});
    ASSERT_TRUE(query.has_value());
    auto run = start_scan(std::move(*query));
    ASSERT_TRUE(run.has_value());
    // Polls until drain_run has let go of the receiver, which marks the end of the run. The 6000
    // rounds of at least 1 ms keep a stuck run from hanging the test.
    for (int i = 0; i < 6000 && run->receiver; ++i) {
        drain_run(*run);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(run->receiver) << "the run did not finish";
    EXPECT_TRUE(run->rows.empty());
    ASSERT_TRUE(run->keys.has_value());
    // c.qbox is no container, so it is not counted.
    EXPECT_EQ(run->keys->tabulets, 2u);
    std::vector<std::string> got = lines(*run->keys);
    EXPECT_NE(std::find(got.begin(), got.end(), "pages: string 1 integer 1"), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), "extra: boolean 1"), got.end());
    // The texts above do not mention content.file; the tabulet helper adds it to each one.
    EXPECT_NE(std::find(got.begin(), got.end(), "content.file: string 2"), got.end());
}

TEST(KeyCollector, ScanKeysReadsEveryContainerWithoutRowsAndKeepsTheSkips) {
    TempFolder dir;
    for (int i = 0; i < 30; ++i) {
        dir.container("a" + std::to_string(i) + ".qbox", tabulet("n = " + std::to_string(i)));
    }
    dir.container("sub/deep.qbox", tabulet("deep = 1"));
    dir.file("broken.qbox", "not a container");

    auto flat = scan_keys(dir.str(), false);
    ASSERT_TRUE(flat.has_value());
    EXPECT_EQ(flat->keys.tabulets, 30u);
    // deep is missing here because the flat scan does not enter sub. The broken file shows up as a
    // skip and not in the counts.
    EXPECT_EQ(lines(flat->keys),
              (std::vector<std::string>{"content: table 30", "content.file: string 30",
                                        "n: integer 30", "quirebox_version: string 30"}));
    ASSERT_EQ(flat->skips.size(), 1u);
    EXPECT_EQ(flat->skips[0].path, "broken.qbox");

    // The recursive scan adds the one container in sub, which makes 31, and its key sorts in after
    // content.file.
    auto deep = scan_keys(dir.str(), true);
    ASSERT_TRUE(deep.has_value());
    EXPECT_EQ(deep->keys.tabulets, 31u);
    EXPECT_EQ(lines(deep->keys)[1], "content.file: string 31");
    EXPECT_EQ(lines(deep->keys)[2], "deep: integer 1");

    // A folder that cannot be scanned is an error of the whole call, unlike a broken container,
    // which is a skip.
    auto missing = scan_keys((dir / "nothing here").string(), false);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().text().starts_with("cannot scan "));
}

TEST(KeyCollector, OrdersKindsByCount) {
    KeyPath path;
    path.kinds[static_cast<std::size_t>(TypeClass::String)] = 3;
    path.kinds[static_cast<std::size_t>(TypeClass::Integer)] = 4210;
    path.kinds[static_cast<std::size_t>(TypeClass::Boolean)] = 3;
    // The largest count comes first. String and Boolean tie at 3 and keep the order of their
    // classes.
    EXPECT_EQ(kinds_by_count(path),
              (std::vector<std::pair<TypeClass, std::uint64_t>>{
                  {TypeClass::Integer, 4210}, {TypeClass::String, 3}, {TypeClass::Boolean, 3}}));
}

} // namespace
} // namespace query
