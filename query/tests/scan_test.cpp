/*
 * Runs folder scans end to end over temporary folders and checks what reaches the caller: the rows
 * in walk order, their batches, the summary, and the end of the worker thread. Many tests go
 * through a helper that starts a run and polls its channel until the summary arrives; others step
 * a scan state by hand, or feed the draining code from a channel with no worker behind it. The
 * tests that drop or retire a run share a counter with the worker's wake-up callback, and its
 * reference count tells them whether the worker still holds that callback.
 */
#include "query/scan.hpp"

#include "qbox_testing/zip_builder.hpp"
#include "query_testing/fixture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace query {
namespace {

using namespace std::chrono_literals;
using query_test::parsed;
using query_test::tabulet;
using query_test::TempFolder;
using query_test::thread_count;
using query_test::thread_count_settled_at;

// Counts the worker's wake-up calls; the worker holds a share of it for as long as it runs.
struct Wakes {
    // Atomic because the worker's thread adds to it while the test's thread reads it.
    std::atomic<unsigned long> count{0};
    unsigned long repaint_requests() const { return count.load(); }
};

// The callback captures the pointer by value, so each copy of it keeps a share. A use_count() of 1
// therefore means that only the test's own pointer is left and every copy of the callback is gone.
Wake counting(const std::shared_ptr<Wakes>& wakes) {
    return [wakes] { wakes->count.fetch_add(1); };
}

// Collects the messages themselves, so that batches can be looked at.
struct Finished {
    // One inner vector per Rows message, in order of arrival, so that tests can check the batch
    // sizes as well as the rows.
    std::vector<std::vector<Row>> batches;
    // Stays empty if the channel closes or the deadline passes before a Done message; receive_all
    // records a test failure in both cases.
    std::optional<Summary> summary;
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& batch : batches) {
            for (const Row& row : batch) {
                out.push_back(row.path);
            }
        }
        return out;
    }
};

// Polls with a deadline instead of blocking, so a worker that hangs fails the test after 60
// seconds rather than stalling it. It takes messages straight from the receiver, so run.rows and
// run.summary are not filled here, and a message taken here is lost to drain_run.
Finished receive_all(Run& run) {
    Finished finished;
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        auto message = run.receiver->try_receive();
        if (auto* received = std::get_if<WorkerMessage>(&message)) {
            if (auto* rows = std::get_if<Rows>(received)) {
                finished.batches.push_back(std::move(rows->rows));
            } else {
                // A message that is not Rows must be Done, or std::get throws. Done ends the
                // collection, so nothing sent after it would be noticed.
                finished.summary = std::get<Done>(*received).summary;
                return finished;
            }
        } else if (std::holds_alternative<Closed>(message)) {
            ADD_FAILURE() << "closed without a summary";
            return finished;
        } else {
            std::this_thread::sleep_for(1ms);
        }
    }
    ADD_FAILURE() << "the scan did not finish";
    return finished;
}

Finished scan(std::string_view text, const TempFolder& dir, bool recursive = false) {
    // The run lives in this function, so it is dropped only after receive_all has moved its rows
    // out. A start that fails gives an empty Finished with no summary.
    auto run = start_scan(parsed(text, dir.str(), recursive), nullptr);
    EXPECT_TRUE(run.has_value());
    return run ? receive_all(*run) : Finished{};
}

// Many copies of one container, written quickly.
void many(const TempFolder& dir, std::size_t count, std::string_view more = "pages = 1") {
    // The container is built once and its bytes are written under each name, which keeps folders
    // of thousands of files cheap.
    std::string bytes = qbox_testing::container(tabulet(more), "c.txt", "content").bytes();
    for (std::size_t i = 0; i < count; ++i) {
        char name[32];
        // Padding to five digits makes name order equal to number order, which the tests of the
        // first and last path rely on. The longest name, with 20 digits, takes 1 + 20 + 5
        // characters and a terminator, 27 of the 32 bytes.
        std::snprintf(name, sizeof name, "m%05zu.qbox", i);
        dir.file(name, bytes);
    }
}

TEST(StartScan, FailsWithTheFolderAndTheSystemMessage) {
    TempFolder dir;
    auto run = start_scan(parsed("select *", (dir / "gone").string()), nullptr);
    ASSERT_FALSE(run.has_value());
    EXPECT_EQ(run.error().text(),
              "cannot scan " + (dir / "gone").string() + ": No such file or directory");
    // The byte FF cannot occur in UTF-8, so the message shows the replacement character U+FFFD (EF
    // BF BD) in its place.
    EXPECT_EQ(
        (ScanStartError{"bad\xFF", std::make_error_code(std::errc::permission_denied)}.text()),
        "cannot scan bad\xEF\xBF\xBD: Permission denied");
}

TEST(StartScan, RunStartsWithTheQueryColumnsOrNoneForSelectStar) {
    TempFolder dir;
    auto star = start_scan(parsed("select *", dir.str()), nullptr);
    ASSERT_TRUE(star.has_value());
    EXPECT_EQ(star->source, dir.str());
    EXPECT_TRUE(star->shown_columns.empty());
    EXPECT_FALSE(star->query_columns.has_value());
    // The repeated 'A' must survive: the query's columns are kept by position and not merged by
    // name. A column without an alias goes by its path, here b.c.
    auto named = start_scan(parsed("select a as 'A', b.c, a as 'A'", dir.str()), nullptr);
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->shown_columns, (std::vector<std::string>{"A", "b.c", "A"}));
    EXPECT_EQ(named->query_columns, named->shown_columns);
}

TEST(Scan, AnEmptyFolderFinishesAtOnceWithNothing) {
    TempFolder dir;
    Finished finished = scan("select *", dir);
    EXPECT_TRUE(finished.batches.empty());
    ASSERT_TRUE(finished.summary.has_value());
    // Equality with a default Summary covers the skips, the mismatches and the truncation mark at
    // once.
    EXPECT_EQ(*finished.summary, Summary{});
}

TEST(Scan, WalksRecursivelyInPlaceOfTheFolderAndSkipsWhatItCannotRead) {
    TempFolder dir;
    dir.container("b.qbox", tabulet("n = 2"));
    dir.container("a.qbox", tabulet("n = 1"));
    dir.container("a/z.qbox", tabulet("n = 3"));
    dir.file("a/broken.qbox", "not a zip at all, long enough to have no end record......");
    dir.container("a/nottoml.qbox", "= = =");
    dir.file("notes.txt", "ignored");
    Finished finished = scan("select *", dir, true);
    // The folder sorts by its own name, "a", ahead of "a.qbox", and its contents come at that
    // place. Sorting whole paths would put a.qbox first, since '.' (2E) is less than '/' (2F).
    EXPECT_EQ(finished.paths(), (std::vector<std::string>{"a/z.qbox", "a.qbox", "b.qbox"}));
    ASSERT_TRUE(finished.summary.has_value());
    ASSERT_EQ(finished.summary->skipped.size(), 2u);
    EXPECT_TRUE(
        finished.summary->skipped[0].starts_with("skipped a/broken.qbox: not a readable ZIP"))
        << finished.summary->skipped[0];
    EXPECT_TRUE(finished.summary->skipped[1].starts_with(
        "skipped a/nottoml.qbox: \"quirebox.tabulet.toml\" is not a valid TOML document"))
        << finished.summary->skipped[1];

    // Without recursion the folder a is not entered, so its two unreadable containers give no
    // notices.
    Finished flat = scan("select *", dir, false);
    EXPECT_EQ(flat.paths(), (std::vector<std::string>{"a.qbox", "b.qbox"}));
    EXPECT_TRUE(flat.summary->skipped.empty());
}

TEST(Scan, CountsMismatchesAcrossContainersIntoTheSummary) {
    TempFolder dir;
    dir.container("a.qbox", tabulet("size = 'big'"));
    dir.container("b.qbox", tabulet("size = 'small'"));
    dir.container("c.qbox", tabulet("size = 10"));
    // Both comparisons count for each row, even when the first one matches. The two strings fail
    // against 10 and against true, giving 2 rows for each pair, and c.qbox matches size = 10 yet
    // still counts once as an integer against a boolean.
    Finished finished = scan("select @path where size = 10 or size = true", dir);
    EXPECT_EQ(finished.paths(), std::vector<std::string>{"c.qbox"});
    ASSERT_TRUE(finished.summary.has_value());
    EXPECT_EQ(
        finished.summary->mismatches,
        (std::vector<std::string>{"size: string in 2 rows, integer in the query; not matched",
                                  "size: string in 2 rows, boolean in the query; not matched",
                                  "size: integer in 1 row, boolean in the query; not matched"}));
}

TEST(Scan, StopsAtTheLimitWithoutLookingFurther) {
    TempFolder dir;
    many(dir, 20);
    // Sorts after every m file, so a skip notice for it would show that the scan read on past the
    // limit.
    dir.file("zz-broken.qbox", "broken");
    Finished ten = scan("select * limit 10", dir);
    EXPECT_EQ(ten.paths().size(), 10u);
    EXPECT_FALSE(ten.summary->truncated);
    EXPECT_TRUE(ten.summary->skipped.empty());

    Finished none = scan("select * limit 0", dir);
    EXPECT_TRUE(none.batches.empty());
    EXPECT_EQ(*none.summary, Summary{});
}

TEST(Scan, SendsBatchesOfAtMost64InOrderAndStopsAtTheRowCapMarkedTruncated) {
    TempFolder dir;
    // One container more than the cap, so that a match really is left behind.
    many(dir, ROW_CAP + 1);
    Finished capped = scan("select @path", dir);
    std::vector<std::string> paths = capped.paths();
    ASSERT_EQ(paths.size(), ROW_CAP);
    EXPECT_EQ(paths.front(), "m00000.qbox");
    EXPECT_EQ(paths.back(), "m04999.qbox");
    EXPECT_TRUE(capped.summary->truncated);
    for (const auto& batch : capped.batches) {
        // An empty batch would be a message that brings nothing, so each one must hold at least a
        // row.
        EXPECT_GE(batch.size(), 1u);
        EXPECT_LE(batch.size(), BATCH_ROWS);
    }
    // The cap wins over a larger limit; a limit below it does not truncate.
    EXPECT_TRUE(scan("select @path limit 7000", dir).summary->truncated);
    // One below the cap of 5000, so the query's own limit ends the scan first and nothing counts
    // as cut off.
    Finished limited = scan("select @path limit 4999", dir);
    EXPECT_EQ(limited.paths().size(), 4999u);
    EXPECT_FALSE(limited.summary->truncated);
}

TEST(Scan, WithoutARowCapEveryMatchArrivesAndOnlyTheLimitStopsIt) {
    TempFolder dir;
    many(dir, ROW_CAP + 1);
    // An empty row_cap means no cap at all, unlike the default options that scan() uses.
    auto run = start_scan(parsed("select @path", dir.str()), nullptr, ScanOptions{.row_cap = {}});
    ASSERT_TRUE(run.has_value());
    Finished all = receive_all(*run);
    EXPECT_EQ(all.paths().size(), ROW_CAP + 1);
    EXPECT_FALSE(all.summary->truncated);

    auto limited =
        start_scan(parsed("select @path limit 5", dir.str()), nullptr, ScanOptions{.row_cap = {}});
    ASSERT_TRUE(limited.has_value());
    EXPECT_EQ(receive_all(*limited).paths().size(), 5u);
}

TEST(Scan, ExactlyTheCapOfMatchesIsMarkedTruncated) {
    TempFolder dir;
    many(dir, ROW_CAP);
    Finished finished = scan("select @path", dir);
    EXPECT_EQ(finished.paths().size(), ROW_CAP);
    // The mark says that the cap was reached, not that more matches exist: here none is left over.
    EXPECT_TRUE(finished.summary->truncated);
}

TEST(NextRow, StopsReadingContainersOnceTheRunIsAbandoned) {
    TempFolder dir;
    many(dir, 10);
    auto state = make_scan_state(parsed("select @path", dir.str()));
    ASSERT_TRUE(state.has_value());
    std::stop_source stop;
    state->stop = stop.get_token();
    EXPECT_TRUE(next_row(*state).has_value());
    EXPECT_TRUE(next_row(*state).has_value());
    stop.request_stop();
    EXPECT_FALSE(next_row(*state).has_value());
    // The rest of the folder was never taken from the walk.
    std::vector<SkipNotice> skips;
    std::size_t left = 0;
    while (next_file(state->walk, skips)) {
        ++left;
    }
    // Ten files less the two that gave rows. Had the call after the stop taken a file before
    // noticing it, 7 would be left.
    EXPECT_EQ(left, 8u);
}

TEST(Scan, AnAbandonedWorkerEndsWithoutSendingItsSummary) {
    // Every container matches, so the rows go in several batches. The repaint request after
    // the first batch waits until the run has been dropped: the worker's next send then comes
    // after the drop however fast this machine reads, and must end the worker. The run is
    // retired, so that the drop does not wait for the worker held in its repaint request.
    TempFolder dir;
    // At no more than 64 rows a batch, 300 rows need at least five, so the worker still has
    // batches to send when the run is dropped.
    many(dir, 300, "pages = 1");
    auto wakes = std::make_shared<Wakes>();
    std::promise<void> dropped;
    std::shared_future<void> dropped_then = dropped.get_future().share();
    Wake wake = [wakes, dropped_then] {
        wakes->count.fetch_add(1);
        dropped_then.wait();
    };
    {
        RunRetirer retirer;
        {
            auto run = start_scan(parsed("select *", dir.str()), wake);
            ASSERT_TRUE(run.has_value());
            retirer.retire(std::move(*run));
        }
        // Must come before the retirer goes out of scope: its destructor waits for the worker,
        // which may itself be waiting for this promise.
        dropped.set_value();
    }
    // The test's own copy of the callback holds a share too, which would keep the count above 1.
    wake = nullptr;
    EXPECT_EQ(wakes.use_count(), 1) << "the worker is still running";
    // Zero is possible as well, when the run is retired before the first batch goes out.
    EXPECT_LE(wakes->repaint_requests(), 1u) << "a batch after the drop, or the summary, was sent";
}

// Dropped mid-scan, with its readers busy or waiting for room, a run leaves no thread behind:
// the worker (which holds the wake-up callback until it ends) and every reader (which the worker
// joins before it ends) are done when the drop returns.
TEST(Scan, DroppingARunMidScanJoinsItsWorkerAndReaders) {
    TempFolder dir;
    many(dir, 3000);
    const std::size_t before = thread_count();
    for (unsigned readers : {1u, 4u, 16u}) {
        for (bool releases : {false, true}) {
            ScanOptions options{.row_cap = {}, .readers = readers, .releases_rows = releases};
            if (releases) {
                // The loop below never calls release_rows, so once the held rows pass this small
                // budget the worker stays waiting, and the drop has to wake it.
                options.results_budget = 5000; // the worker waits for rows to be given back
            }
            // Made anew for each round, so that the count speaks of this run alone.
            auto wakes = std::make_shared<Wakes>();
            auto run = start_scan(parsed("select *", dir.str()), counting(wakes), options);
            ASSERT_TRUE(run.has_value());
            // Waits for the first rows, so that the drop comes after reading has begun.
            while (run->rows.empty()) {
                drain_run(*run);
                std::this_thread::sleep_for(100us);
            }
            EXPECT_GT(thread_count(), before);
            { query::Run dropped = std::move(*run); }
            EXPECT_EQ(wakes.use_count(), 1) << readers << " readers: the worker is still running";
            EXPECT_EQ(thread_count_settled_at(before), before) << readers << " readers";
        }
    }
}

// The worker is held inside its wake-up call, as a reader can be held inside a slow read:
// retiring the run returns at once, and the retirer waits for it when it is dropped.
TEST(RunRetirer, WaitsForARetiredRunOffTheCallersThreadAndJoinsItWhenDropped) {
    TempFolder dir;
    many(dir, 300);
    const std::size_t before = thread_count();
    std::promise<void> released;
    std::shared_future<void> released_then = released.get_future().share();
    auto wakes = std::make_shared<Wakes>();
    {
        RunRetirer retirer;
        auto run = start_scan(parsed("select *", dir.str()), [wakes, released_then] {
            wakes->count.fetch_add(1);
            released_then.wait_for(30s); // bounded, should retire wait for the worker
        });
        ASSERT_TRUE(run.has_value());
        // The callback counts before it waits, so a count above zero means the worker is already
        // held inside it.
        while (wakes->repaint_requests() == 0) {
            std::this_thread::sleep_for(100us);
        }
        retirer.retire(std::move(*run));
        // The worker cannot have ended yet, as it is still held; an extra thread here shows that
        // retire returned without it.
        EXPECT_GT(thread_count(), before) << "the worker was waited for by retire";
        // Released before the retirer is destroyed, which would otherwise sit out the callback's
        // 30 seconds.
        released.set_value();
    }
    EXPECT_EQ(wakes.use_count(), 1) << "the retirer left the worker running";
    EXPECT_EQ(thread_count_settled_at(before), before);
    EXPECT_EQ(wakes->repaint_requests(), 1u) << "a batch after the stop, or the summary, was sent";
}

TEST(DrainRun, CollectsRowsDerivesColumnsAndEndsWithTheSummary) {
    TempFolder dir;
    dir.container("a.qbox", tabulet("x = 1"));
    dir.container("b.qbox", tabulet("y = 'q'"));
    dir.file("c.qbox", "broken");
    auto wakes = std::make_shared<Wakes>();
    auto run = start_scan(parsed("select *", dir.str()), counting(wakes));
    ASSERT_TRUE(run.has_value());
    auto deadline = std::chrono::steady_clock::now() + 30s;
    // drain_run resets the receiver once the summary has arrived, which is what ends this loop.
    while (run->receiver && std::chrono::steady_clock::now() < deadline) {
        drain_run(*run);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_FALSE(run->receiver.has_value());
    EXPECT_EQ(run->rows.size(), 2u);
    // Columns stand in order of first appearance: a.qbox brings the first four, and b.qbox adds
    // only y, at the end.
    EXPECT_EQ(run->shown_columns,
              (std::vector<std::string>{"@path", "quirebox_version", "x", "content.file", "y"}));
    ASSERT_TRUE(run->summary.has_value());
    EXPECT_EQ(run->summary->skipped.size(), 1u);
    while (wakes.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms); // the worker asks for its last repaint after sending
    }
    EXPECT_GE(wakes->repaint_requests(), 2u); // the rows and the summary
    EXPECT_EQ(status_line(*run), "2 rows \u00B7 1 skipped");
    // A finished run has no receiver left, so draining it again reports no change.
    EXPECT_FALSE(drain_run(*run));
}

TEST(DrainRun, GrowsTheShownColumnsAsLaterBatchesBringNewNames) {
    auto [sender, receiver] = make_channel<WorkerMessage>();
    query::Run run;
    run.receiver.emplace(std::move(receiver));
    sender.send(Rows{{Row{"a", {Cell{"@path", "a"}, Cell{"x", std::int64_t{1}}}}}});
    drain_run(run);
    EXPECT_EQ(run.shown_columns, (std::vector<std::string>{"@path", "x"}));
    // This row has y ahead of x, yet x keeps its place: new names are only added at the end, so
    // columns already shown do not move.
    sender.send(Rows{{Row{"b", {Cell{"@path", "b"}, Cell{"y", true}, Cell{"x", 2.0}}}}});
    // Sent without a drain in between, so the next drain_run must take both waiting messages.
    sender.send(Rows{{Row{"c", {Cell{"z", "q"}, Cell{"y", false}}}}});
    drain_run(run);
    EXPECT_EQ(run.shown_columns, (std::vector<std::string>{"@path", "x", "y", "z"}));
    // Growing the columns batch by batch must give the same list as deriving them from all the
    // rows at once.
    EXPECT_EQ(run.shown_columns, derive_columns(run.rows));
}

TEST(DrainRun, TreatsAChannelClosedWithoutSummaryAsFinishedWithNoNotices) {
    auto [sender, receiver] = make_channel<WorkerMessage>();
    query::Run run;
    run.receiver.emplace(std::move(receiver));
    std::vector<Row> rows{Row{"a.qbox", {Cell{"@path", "a.qbox"}}}};
    sender.send(Rows{rows});
    EXPECT_TRUE(drain_run(run));
    EXPECT_EQ(status_line(run), "1 row so far\u2026");
    { Sender<WorkerMessage> gone = std::move(sender); }
    // The sender was destroyed at the end of the block above, which closes the channel. No message
    // arrives, but drain_run still returns true because the run has gone from running to finished.
    EXPECT_TRUE(drain_run(run));
    EXPECT_FALSE(run.receiver.has_value());
    EXPECT_EQ(run.summary, Summary{});
    EXPECT_EQ(run.shown_columns, std::vector<std::string>{"@path"});
    // The summary's presence takes away the "so far" of the earlier status line, and the row
    // received before the close is kept.
    EXPECT_EQ(status_line(run), "1 row");
}

} // namespace
} // namespace query
