/*
 * Checks how a query run reports on itself. Skips and tallied type mismatches go through
 * build_summary, which yields ready sentences beside the raw facts; skip_reason_code turns a
 * reason text into a short code, and status_line condenses a Run and its optional Summary into one
 * line. display_text, which makes arbitrary bytes printable as UTF-8, is tested on its own. The
 * tests share no state; several walk a local table of cases.
 */
#include "query/scan.hpp"
#include "query/summary.hpp"

#include "qbox/container.hpp"

#include <gtest/gtest.h>

namespace query {
namespace {

// Leaves the receiver of the Run unset, which is how status_line tells a finished run from a
// running one. The rows are default-constructed, since the line needs nothing but their number.
Run finished_run(std::size_t rows, std::optional<Summary> summary) {
    query::Run run;
    run.rows.resize(rows);
    run.summary = std::move(summary);
    return run;
}

TEST(BuildSummary, WritesOneNoticePerSkipAndPerTallyKey) {
    MismatchTally tally;
    // price goes in before a, yet the notices below list a first: they follow the order of the
    // keys, not of insertion.
    tally[{"price", TypeClass::String, TypeClass::Integer}] = 2;
    tally[{"a", TypeClass::OffsetDateTime, TypeClass::LocalDate}] = 1;
    // The second path holds the byte FF, invalid in UTF-8, which must come out as U+FFFD (EF BF
    // BD). The third has an empty reason: its wording comes from the kind alone.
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

// Every reason the reader gives has a code of its own: a reason worded anew would otherwise fall
// silently to "other", and a script keyed on the code would miss it.
TEST(SkipReasonCode, GivesEveryReasonOfTheReaderItsOwnCode) {
    using E = qbox::ContainerError;
    using R = qbox::ReadProblem;
    using N = qbox::ContentNameProblem;
    // reason owns its text because many are built at run time by text(); code can be a view, since
    // it points at literals.
    struct Case {
        std::string reason;
        std::string_view code;
    };
    // Bad content names share one code whatever the problem, while read problems are told apart by
    // kind. TooLarge comes with a second number above and below the first, 2000000 and 10 against
    // 1048576, and both must give the same code.
    const Case cases[] = {
        {"cannot read", "unreadable"},
        {"cannot list directory: Permission denied", "cannot-list"},
        {E::io(std::make_error_code(std::errc::permission_denied)).text(), "io-error"},
        {E{E::NotZip{"no end of central directory record"}}.text(), "not-a-zip"},
        {E{E::NoTabulet{}}.text(), "no-tabulet"},
        {E{E::TabuletRepeated{2}}.text(), "tabulet-repeated"},
        {E{E::TabuletNotUtf8{}}.text(), "not-utf8"},
        {E{E::TabuletNotToml{"line 1: expected a value"}}.text(), "not-toml"},
        {E{E::MissingKey{"content.file"}}.text(), "missing-key"},
        {E{E::NotAString{"content.file"}}.text(), "not-a-string"},
        {E{E::BadContentName{N{N::Empty{}}}}.text(), "bad-content-name"},
        {E{E::BadContentName{N{N::DotName{}}}}.text(), "bad-content-name"},
        {E{E::BadContentName{N{N::PathSeparator{'/'}}}}.text(), "bad-content-name"},
        {E{E::BadContentName{N{N::Colon{}}}}.text(), "bad-content-name"},
        {E{E::BadContentName{N{N::ControlCharacter{7}}}}.text(), "bad-content-name"},
        {E{E::BadContentName{N{N::TabuletName{}}}}.text(), "bad-content-name"},
        {E{E::ContentMissing{"c.txt"}}.text(), "content-missing"},
        {E{E::ContentRepeated{"c.txt", 2}}.text(), "content-repeated"},
        {E{E::ContentNotRegular{"c.txt", qbox::MemberKind{qbox::MemberKind::Type::Directory}}}
             .text(),
         "content-not-regular"},
        {E::cannot_read(R::UnsupportedVersion{"9.0"}).text(), "unsupported-version"},
        {E{E::CannotRead{R{R::CompressionMethod{12}}}}.text(), "unsupported-compression"},
        {E{E::CannotRead{R{R::Encrypted{}}}}.text(), "encrypted"},
        {E{E::CannotRead{R{R::UnsupportedFeature{"zip64"}}}}.text(), "unsupported-feature"},
        {E{E::CannotRead{R{R::TooLarge{1048576, 2000000}}}}.text(), "too-large"},
        {E{E::CannotRead{R{R::TooLarge{1048576, 10}}}}.text(), "too-large"},
        {"something new", "other"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(skip_reason_code(c.reason), c.code) << c.reason;
    }
    // The facts behind the texts travel with them.
    MismatchTally tally;
    tally[{"price", TypeClass::String, TypeClass::Integer}] = 2;
    Summary summary = build_summary({{"x.qbox", "cannot read"}}, tally, false);
    EXPECT_EQ(summary.skips, (std::vector<SkipNotice>{{"x.qbox", "cannot read"}}));
    ASSERT_EQ(summary.mismatch_counts.size(), 1u);
    EXPECT_EQ(summary.mismatch_counts[0].first.column, "price");
    EXPECT_EQ(summary.mismatch_counts[0].second, 2u);
}

TEST(StatusLine, CountsWhileRunningAndListsWhatAppliesWhenDone) {
    query::Run running;
    // Moves just the receiving half into the run; the other half stays in channel until the test
    // ends, so the run looks like one with a live worker.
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
    // Parts come in a fixed order: rows, why the run stopped, skips, comparisons; a part with
    // nothing to say is left out. A fourth value in the Summary turns the stop into one by size:
    // 256 << 20 is 268435456 bytes, exactly 256 MiB, while 20000 is no whole number of MiB and
    // stays in bytes.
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
    // One replacement covers the longest start that could still have become valid, so E2 82 gives
    // one. A0 may not follow ED, hence the three bytes of ED A0 80 are replaced one by one. The
    // literal with FF is cut before the b because a hex escape would take the b in as a further
    // digit.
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
