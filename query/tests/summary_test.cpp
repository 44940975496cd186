#include "query/scan.hpp"
#include "query/summary.hpp"

#include <gtest/gtest.h>

namespace query {
namespace {

Run finished_run(std::size_t rows, std::optional<Summary> summary) {
    query::Run run;
    run.rows.resize(rows);
    run.summary = std::move(summary);
    return run;
}

TEST(BuildSummary, WritesOneNoticePerSkipAndPerTallyKey) {
    MismatchTally tally;
    tally[{"price", TypeClass::String, TypeClass::Integer}] = 2;
    tally[{"a", TypeClass::OffsetDateTime, TypeClass::LocalDate}] = 1;
    Summary summary = build_summary({{"old/gone.qbox", "cannot read"},
                                     {"x\xFF.qbox", "i/o error: Permission denied"},
                                     {"a/up", "", SkipNotice::Kind::LinkLoop}},
                                    tally, true);
    EXPECT_EQ(summary.skipped,
              (std::vector<std::string>{
                  "skipped old/gone.qbox: cannot read",
                  "skipped x\xEF\xBF\xBD.qbox: i/o error: Permission denied",
                  "skipped a/up: a link back into a folder it lies in; not followed"}));
    EXPECT_EQ(summary.mismatches,
              (std::vector<std::string>{
                  "a: offset datetime in 1 row, local date in the query; not matched",
                  "price: string in 2 rows, integer in the query; not matched"}));
    EXPECT_TRUE(summary.truncated);
}

TEST(StatusLine, CountsWhileRunningAndListsWhatAppliesWhenDone) {
    query::Run running;
    auto channel = make_channel<WorkerMessage>();
    running.receiver.emplace(std::move(channel.second));
    EXPECT_EQ(status_line(running), "0 rows so far\u2026");
    running.rows.resize(240);
    EXPECT_EQ(status_line(running), "240 rows so far\u2026");

    struct Case {
        std::size_t rows;
        std::optional<Summary> summary;
        std::string_view line;
    };
    const Case cases[] = {
        {0, Summary{}, "0 rows"},
        {1, Summary{}, "1 row"},
        {3, std::nullopt, "3 rows"},
        {0, Summary{{"s"}, {}, false}, "0 rows \u00B7 1 skipped"},
        {5000, Summary{{}, {}, true},
         "5000 rows \u00B7 stopped at 5000; narrow the query or add a limit"},
        {5000, Summary{{"a", "b", "c"}, {"m"}, true},
         "5000 rows \u00B7 stopped at 5000; narrow the query or add a limit \u00B7 3 skipped "
         "\u00B7 "
         "1 comparison across types"},
        {2, Summary{{}, {"m", "n"}, false}, "2 rows \u00B7 2 comparisons across types"},
        {812, Summary{{"s"}, {}, true, std::uint64_t{256} << 20},
         "812 rows \u00B7 stopped: the results hold more than 256 MiB; narrow the query or add a "
         "limit \u00B7 1 skipped"},
        {3, Summary{{}, {}, true, 20000},
         "3 rows \u00B7 stopped: the results hold more than "
         "20000 bytes; narrow the query or add a limit"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(status_line(finished_run(c.rows, c.summary)), c.line);
    }
}

TEST(DisplayText, ReplacesEachInvalidSequenceWithOneReplacementCharacter) {
    struct Case {
        std::string_view bytes;
        std::string_view text;
    };
    constexpr Case cases[] = {
        {"plain/\xC3\xA4.qbox", "plain/\xC3\xA4.qbox"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xE2\x82", "\xEF\xBF\xBD"}, // truncated: one replacement
        {"\xF0\x9F\x98"
         "x",
         "\xEF\xBF\xBD"
         "x"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // a surrogate is never valid
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(display_text(c.bytes), c.text);
    }
}

} // namespace
} // namespace query
