// A watching run against a fresh run over the changed folder: after each change the rows (in
// their order, with their cells), the columns and the notices must be the same.
#include "query/live.hpp"
#include "query/scan.hpp"

#include "qbox_testing/zip_builder.hpp"
#include "query_testing/fixture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

namespace query {
namespace {

using namespace std::chrono_literals;
using query_test::parsed;
using query_test::tabulet;
using query_test::TempFolder;

// What a run shows: rows with their cells, the columns, the notices, the key paths.
std::string shown(const Run& run) {
    // Everything goes into one string, so two runs are compared with a single ==, and row order,
    // column order and cells all count. The column line is written even when no column is shown,
    // so the text of a run is never empty.
    std::ostringstream out;
    for (const std::string& column : run.shown_columns) {
        out << column << " | ";
    }
    out << "\n";
    for (const Row& row : run.rows) {
        out << row.path;
        for (const std::string& column : run.shown_columns) {
            out << " | " << cell_text(row, column);
        }
        out << "\n";
    }
    // A run without a summary prints nothing here, just like a summary that has no notices and is
    // not truncated.
    if (run.summary) {
        for (const std::string& notice : run.summary->skipped) {
            out << "skip: " << notice << "\n";
        }
        for (const std::string& notice : run.summary->mismatches) {
            out << "mismatch: " << notice << "\n";
        }
        out << (run.summary->truncated ? "truncated\n" : "");
    }
    // The key paths offered while a query is typed, with their counts.
    if (run.keys) {
        // The counts are part of the text, so a change that leaves the paths alone but alters how
        // often a type occurs still shows as a difference.
        out << "keys of " << run.keys->tabulets << " Tabulets:";
        for (const KeyPath& path : run.keys->paths) {
            out << " " << path.text;
            for (const auto& [kind, count] : kinds_by_count(path)) {
                out << " " << type_class_name(kind) << "=" << count;
            }
        }
        out << "\n";
    }
    return out.str();
}

// Polls the run until its receiver is gone, which is the sign that the initial scan has ended; the
// live part of a watching run goes on after that. The deadline turns a hang into a failure. ASSERT
// needs a function that returns void, and it leaves only this helper, not the calling test.
void finish(Run& run) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (run.receiver && std::chrono::steady_clock::now() < deadline) {
        drain_run(run);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_FALSE(run.receiver) << "the run did not finish";
}

ScanOptions watching() {
    ScanOptions options;
    options.watch = true;
    options.readers = 2;
    return options;
}

// Scans the folder from scratch, as the yardstick for a live run. The options are taken by value
// and watching is switched off in the copy, whatever the caller passed. ASSERT cannot be used
// where a string is returned, so a scan that does not start records a failure and gives an empty
// string, which differs from the text of any run.
std::string fresh_run(std::string_view text, const TempFolder& dir, bool recursive,
                      ScanOptions options = {}) {
    options.watch = false;
    auto run = start_scan(parsed(text, dir.str(), recursive), nullptr, options);
    EXPECT_TRUE(run.has_value());
    if (!run) {
        return {};
    }
    finish(*run);
    return shown(*run);
}

// Drains the live run until it shows `wanted` (or a few seconds have passed); what it shows.
std::string live_until(Run& run, const std::string& wanted) {
    // On a timeout the last text is returned rather than a flag, so the caller's comparison prints
    // how the rows differ. The first look comes before any drain: a run that already shows the
    // wanted text returns at once.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::string now = shown(run);
    while (now != wanted && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        drain_live(run);
        now = shown(run);
    }
    return now;
}

// Only the tabulet varies; the content file is the same each time, so a test that rewrites a
// container with these bytes changes just what its query reads.
std::string container_bytes(std::string_view tabulet_text) {
    return qbox_testing::container(tabulet_text, "c.txt", "content").bytes();
}

// Writes `bytes` into an existing file in place, in `pieces` writes a little apart.
void write_in_pieces(const std::filesystem::path& path, const std::string& bytes, int pieces) {
    // O_TRUNC empties the existing file instead of replacing it by a new one, so a watcher can
    // meet it empty, or cut off between two pieces.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // The 1 added keeps the step above zero and the number of writes within `pieces`, which must
    // not be zero. 100 bytes in 40 pieces give a step of 3: 33 writes of 3 bytes and a last one of
    // 1. With one piece the step exceeds the size, so a single write does it.
    const std::size_t step = bytes.size() / static_cast<std::size_t>(pieces) + 1;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        const std::size_t size = std::min(step, bytes.size() - at);
        ASSERT_EQ(::write(fd, bytes.data() + at, size), static_cast<ssize_t>(size));
        // The pause also follows the last piece, so the file is closed about 10 ms after its bytes
        // are complete.
        std::this_thread::sleep_for(10ms);
    }
    ::close(fd);
}

// One change to a watched folder. `before` lays the folder out ahead of the run and `change` is
// applied while the run watches. The change must alter what a fresh run shows, or the test fails.
// Names must stay distinct once their spaces and signs have become underscores.
struct LiveCase {
    std::string name;
    std::string query;
    bool recursive = false;
    std::function<void(const TempFolder&)> before;
    std::function<void(const TempFolder&)> change;
};

// a, b and c with pages 1, 2 and 3; "out" beside them (a non-recursive run does not enter it).
void three(const TempFolder& dir) {
    dir.container("a.qbox", tabulet("pages = 1"));
    dir.container("b.qbox", tabulet("pages = 2"));
    dir.container("c.qbox", tabulet("pages = 3"));
    dir.folder("out");
}

std::vector<LiveCase> cases() {
    return {
        {"create", "select pages", false, three,
         [](const TempFolder& dir) { dir.container("bb.qbox", tabulet("pages = 9")); }},
        {"overwrite in place", "select pages", false, three,
         [](const TempFolder& dir) {
             // The name stays, so the row must keep its place between a and c while its cell goes
             // from 2 to 20.
             write_in_pieces(dir / "b.qbox", container_bytes(tabulet("pages = 20")), 1);
         }},
        {"write in many pieces", "select pages where pages > 1", false, three,
         [](const TempFolder& dir) {
             // At first a does not match, as its pages are 1; with 7 it must enter as the first
             // row. Up to 40 writes 10 ms apart leave the file incomplete for up to 0.4 seconds,
             // and no notice about a half-written container may remain at the end.
             write_in_pieces(
                 dir / "a.qbox",
                 container_bytes(tabulet("pages = 7\nnote = \"" + std::string(4000, 'x') + "\"")),
                 40);
         }},
        {"rename into the folder", "select pages", false,
         [](const TempFolder& dir) {
             // The container is made before the run starts, so that the rename is the only change
             // watched.
             three(dir);
             dir.container("out/ab.qbox", tabulet("pages = 5"));
         },
         [](const TempFolder& dir) {
             // A rename brings a finished file into the folder without any write to it there, so
             // the row has to come from the move itself.
             std::filesystem::rename(dir / "out/ab.qbox", dir / "ab.qbox");
         }},
        {"rename out of the folder", "select pages", false, three,
         [](const TempFolder& dir) {
             // The target lies below the scanned folder, but this run does not enter subfolders,
             // so the row must go.
             std::filesystem::rename(dir / "b.qbox", dir / "out/b.qbox");
         }},
        {"rename between two candidates", "select pages", false, three,
         [](const TempFolder& dir) { std::filesystem::rename(dir / "a.qbox", dir / "c.qbox"); }},
        {"rename to a name that is no candidate", "select pages", false, three,
         [](const TempFolder& dir) { std::filesystem::rename(dir / "a.qbox", dir / "a.txt"); }},
        {"delete", "select pages", false, three,
         [](const TempFolder& dir) { std::filesystem::remove(dir / "b.qbox"); }},
        {"subfolder created and filled", "select pages", true, three,
         [](const TempFolder& dir) {
             // The folder is filled right after it is made, so files can be in place before
             // anything watches it. They must be found all the same, two levels down, together
             // with the one that is not a zip.
             dir.folder("b");
             dir.container("b/x.qbox", tabulet("pages = 4"));
             dir.folder("b/deeper");
             dir.container("b/deeper/y.qbox", tabulet("pages = 5"));
             dir.file("b/deeper/broken.qbox", "not a zip");
         }},
        {"subfolder removed", "select pages", true,
         [](const TempFolder& dir) {
             // Removing the folder must take away both the row of x and whatever was noted about
             // the broken file.
             three(dir);
             dir.container("out/x.qbox", tabulet("pages = 4"));
             dir.file("out/broken.qbox", "not a zip");
         },
         [](const TempFolder& dir) { std::filesystem::remove_all(dir / "out"); }},
        {"broken container mended", "select pages", false,
         [](const TempFolder& dir) {
             three(dir);
             dir.file("bb.qbox", "not a zip");
         },
         [](const TempFolder& dir) {
             // The notice about bb must go and its row must appear between b and c.
             write_in_pieces(dir / "bb.qbox", container_bytes(tabulet("pages = 8")), 1);
         }},
        {"container broken", "select pages", false, three,
         [](const TempFolder& dir) { write_in_pieces(dir / "b.qbox", "PK not a zip", 1); }},
        {"a comparison across types appears", "select pages where pages > 1", false, three,
         [](const TempFolder& dir) { dir.container("d.qbox", tabulet("pages = \"many\"")); }},
        {"a row removed before the limit", "select pages limit 2", false, three,
         [](const TempFolder& dir) { std::filesystem::remove(dir / "a.qbox"); }},
        {"a row added before the limit", "select pages limit 2", false,
         [](const TempFolder& dir) {
             // The limit lets a and b through at first, then 0 and a: b leaves the rows although
             // its file did not change.
             three(dir);
             dir.file("bz.qbox", "not a zip"); // counted only while b is the last row
         },
         [](const TempFolder& dir) { dir.container("0.qbox", tabulet("pages = 0")); }},
        {"a row stops matching under the limit", "select pages where pages < 3 limit 2", false,
         three,
         [](const TempFolder& dir) {
             // Before, a (1) and b (2) fill the limit, and c (3) does not match. With 30 in a and
             // a new d of 1, the rows must be b and d, so the freed place goes to a container
             // further on.
             write_in_pieces(dir / "a.qbox", container_bytes(tabulet("pages = 30")), 1);
             dir.container("d.qbox", tabulet("pages = 1"));
         }},
        {"select * gains a column", "select *", false, three,
         [](const TempFolder& dir) {
             // Only c has `extra`, but each row is shown with a cell for each column, so the lines
             // of a and b change too.
             write_in_pieces(dir / "c.qbox", container_bytes(tabulet("pages = 3\nextra = true")),
                             1);
         }},
    };
}

// googletest finds this through the namespace of LiveCase and prints the name when a case fails;
// without it the message would show the raw bytes of the struct.
void PrintTo(const LiveCase& c, std::ostream* out) {
    *out << c.name;
}

class LiveTest : public ::testing::TestWithParam<LiveCase> {};

TEST_P(LiveTest, ShowsWhatAFreshRunOfTheChangedFolderShows) {
    const LiveCase& c = GetParam();
    TempFolder dir;
    c.before(dir);
    auto run = start_scan(parsed(c.query, dir.str(), c.recursive), nullptr, watching());
    ASSERT_TRUE(run.has_value());
    finish(*run);
    const std::string before = shown(*run);
    // Both runs must agree before anything changes, so that a later difference can only come from
    // the change.
    ASSERT_EQ(before, fresh_run(c.query, dir, c.recursive));
    // Let the watch settle on the run before changing anything.
    live_until(*run, before);

    c.change(dir);
    // Taken once the change is complete, so it describes the final state; whatever the live run
    // shows in between is not judged.
    const std::string wanted = fresh_run(c.query, dir, c.recursive);
    // If the two texts were equal, the wait below would succeed at its first look and prove
    // nothing.
    ASSERT_NE(wanted, before) << "the change must show in a fresh run";
    EXPECT_EQ(live_until(*run, wanted), wanted);
    EXPECT_EQ(run->live_view.state.kind, WatchState::Kind::Live);
    EXPECT_FALSE(run->live_view.updated.empty());
}

INSTANTIATE_TEST_SUITE_P(Changes, LiveTest, ::testing::ValuesIn(cases()),
                         [](const auto& param_info) {
                             // googletest accepts only letters, digits and underscores here, and
                             // no name twice: "select * gains a column" becomes
                             // "select___gains_a_column". The cast is needed because isalnum is
                             // undefined for negative char values.
                             std::string name;
                             for (char ch : param_info.param.name) {
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

// Counts the messages of a live run, to see bursts come as one batch.
struct Counted {
    std::size_t changes = 0;  // LiveChanges messages
    std::size_t progress = 0; // LiveProgress messages
};

TEST(Live, ACopiedInFolderComesAsOneBatchWithProgress) {
    TempFolder dir;
    dir.container("a.qbox", tabulet("pages = 1"));
    auto run = start_scan(parsed("select pages", dir.str(), true), nullptr, watching());
    ASSERT_TRUE(run.has_value());
    finish(*run);
    // Drained by hand, to count the messages.
    TempFolder elsewhere;
    // Built outside the watched folder, so that only the copying, not the packing of 300
    // containers, is spread over time there.
    for (int i = 0; i < 300; ++i) {
        elsewhere.container("copy/" + std::to_string(1000 + i) + ".qbox",
                            tabulet("pages = " + std::to_string(i)));
    }
    std::filesystem::copy(elsewhere / "copy", dir / "copy",
                          std::filesystem::copy_options::recursive);

    Counted counted;
    // Starts with the row of a.qbox; with the 300 copied ones the total to wait for is 301.
    std::size_t rows = 1;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (rows < 301 && std::chrono::steady_clock::now() < deadline) {
        // Sleeps only when no live message was there, so messages already waiting are taken one
        // after the other.
        auto message = run->live->try_receive();
        if (auto* live = std::get_if<LiveMessage>(&message)) {
            if (auto* changes = std::get_if<LiveChanges>(live)) {
                ++counted.changes;
                // The message carries the total number of rows, not the number added, so it
                // replaces the count.
                rows = changes->row_count;
            } else if (std::holds_alternative<LiveProgress>(*live)) {
                ++counted.progress;
            }
        } else {
            std::this_thread::sleep_for(2ms);
        }
    }
    EXPECT_EQ(rows, 301u);
    // A copy takes a moment; the batch waits for it to be quiet. A slow machine may split it.
    EXPECT_LE(counted.changes, 3u);
}

TEST(Live, TouchingAContainerWithoutChangingItSendsNothing) {
    TempFolder dir;
    dir.container("a.qbox", tabulet("pages = 1"));
    auto run = start_scan(parsed("select pages", dir.str(), false), nullptr, watching());
    ASSERT_TRUE(run.has_value());
    finish(*run);
    // The file is emptied and written again with the same tabulet: there is something to notice on
    // disk, but no cell differs.
    write_in_pieces(dir / "a.qbox", container_bytes(tabulet("pages = 1")), 1);
    // Nothing is expected to arrive, so there is no state to wait for; a fixed time has to pass
    // before silence means anything.
    std::this_thread::sleep_for(600ms);
    drain_live(*run);
    EXPECT_TRUE(run->live_view.updated.empty());
    EXPECT_TRUE(run->live_view.marked.empty());
}

TEST(Live, ChangedRowsAreMarkedForAWhile) {
    TempFolder dir;
    three(dir);
    auto run = start_scan(parsed("select pages", dir.str(), false), nullptr, watching());
    ASSERT_TRUE(run.has_value());
    finish(*run);
    dir.container("bb.qbox", tabulet("pages = 9"));
    const std::string wanted = fresh_run("select pages", dir, false);
    ASSERT_EQ(live_until(*run, wanted), wanted);
    // One instant serves for all rows, so a mark cannot run out halfway through the loop.
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::string> marked;
    for (const Row& row : run->rows) {
        if (row_marked(*run, row, now)) {
            marked.push_back(row.path);
        }
    }
    EXPECT_EQ(marked, std::vector<std::string>{"bb.qbox"});
    EXPECT_FALSE(row_marked(*run, run->rows.front(), now + LIVE_MARK));
}

TEST(Live, TheStatusSaysWhereWatchingCannotWork) {
    struct Case {
        std::string name;
        ScanOptions options;
        bool recursive;
        std::string status;
    };
    ScanOptions fuse = watching();
    // The file system type is given as an option, so the FUSE status can be tested on an ordinary
    // temporary folder without a mount.
    fuse.file_system_type = 0x65735546;
    ScanOptions few = watching();
    // Five folders are to be watched in the recursive case: the scanned one, s1, s2, s3 and
    // s3/deep. Two watches leave 3 over, the number in the expected status.
    few.most_watches = 2;
    const std::vector<Case> table = {
        {"a local folder", watching(), true, "live"},
        {"a FUSE mount", fuse, false,
         "not live: FUSE file systems do not report changes; press F5 or Run to refresh"},
        {"more folders than watches", few, true,
         "live · 3 folders not watched (the system's limit of watches)"},
    };
    for (const Case& c : table) {
        TempFolder dir;
        dir.container("a.qbox", tabulet("pages = 1"));
        for (std::string_view sub : {"s1", "s2", "s3", "s3/deep"}) {
            dir.folder(sub);
        }
        auto run = start_scan(parsed("select pages", dir.str(), c.recursive), nullptr, c.options);
        ASSERT_TRUE(run.has_value());
        finish(*run);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        // The end of the scan does not mean that the watch has reported its state yet, so the run
        // is drained until it has or 5 seconds pass. The status is compared either way.
        while (!run->live_view.watching && std::chrono::steady_clock::now() < deadline) {
            drain_live(*run);
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(live_status_text(*run), c.status) << c.name;
    }
}

TEST(Live, AtTheWatchLimitNewFoldersAreCountedAndWatchedOnesStayLive) {
    TempFolder dir;
    dir.container("a.qbox", tabulet("pages = 1"));
    ScanOptions few = watching();
    few.most_watches = 1; // the folder itself
    auto run = start_scan(parsed("select pages", dir.str(), true), nullptr, few);
    ASSERT_TRUE(run.has_value());
    finish(*run);
    dir.folder("s1");
    TempFolder elsewhere; // a folder with one inside, moved in whole
    elsewhere.folder("s2/deep");
    // Both folders arrive in one move, so s2/deep has to be found by looking into s2; no creation
    // of its own happens inside the watched folder.
    std::filesystem::rename(elsewhere / "s2", dir / "s2");
    // Added last and directly in the one folder that has a watch: its row must still come in after
    // the limit was met.
    dir.container("b.qbox", tabulet("pages = 2"));
    const std::string wanted = fresh_run("select pages", dir, true);
    EXPECT_EQ(live_until(*run, wanted), wanted);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The rows can be right before the count of folders is, so it gets its own wait. It reaches 3
    // with s1, s2 and s2/deep.
    while (run->live_view.state.unwatched_limit < 3 &&
           std::chrono::steady_clock::now() < deadline) {
        drain_live(*run);
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(run->live_view.state.unwatched_limit, 3u);
    EXPECT_TRUE(live_status_text(*run).ends_with(
        " · 3 folders not watched (the system's limit of watches)"))
        << live_status_text(*run);
}

TEST(Live, TheFolderRemovedEndsTheWatchAndSaysSo) {
    // Held by pointer so that the folder can be removed in the middle of the test while the run
    // lives on.
    auto dir = std::make_unique<TempFolder>();
    dir->container("a.qbox", tabulet("pages = 1"));
    auto run = start_scan(parsed("select pages", dir->str(), false), nullptr, watching());
    ASSERT_TRUE(run.has_value());
    finish(*run);
    dir.reset();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The live channel disappears from the run once the worker's end has been drained, so draining
    // must go on until then.
    while (run->live && std::chrono::steady_clock::now() < deadline) {
        drain_live(*run);
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_FALSE(run->live) << "the worker ends";
    EXPECT_EQ(live_status_text(*run), "not live: the folder was removed or unmounted");
}

TEST(Live, DroppingTheRunStopsTheWatchAtOnce) {
    TempFolder dir;
    dir.container("a.qbox", tabulet("pages = 1"));
    // Counted before the run exists, to compare with once it is gone.
    const std::size_t threads = query_test::thread_count();
    {
        auto run = start_scan(parsed("select pages", dir.str(), false), nullptr, watching());
        ASSERT_TRUE(run.has_value());
        finish(*run);
        const auto start = std::chrono::steady_clock::now();
        *run = query::Run{};
        // Replacing the run destroys the old one with its watch still active. The bound shows that
        // an idle watch is woken to end.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    }
    EXPECT_EQ(query_test::thread_count_settled_at(threads), threads);
}

TEST(Live, WalkOrderPutsAFoldersContentsInItsPlace) {
    // Already in the expected order. Plain byte order would put "a.qbox" before "a/z.qbox", since
    // '.' is 0x2E and '/' is 0x2F; here a folder's contents come first, right after its own name.
    // The same holds for "b/" and "b.qbox", even with the byte 0xFF in a name inside.
    const std::vector<std::string> ordered = {"a",       "a/z.qbox",    "a/zz/b.qbox", "a.qbox",
                                              "a0.qbox", "b/\xff.qbox", "b.qbox"};
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        for (std::size_t j = 0; j < ordered.size(); ++j) {
            // Each pair is tried both ways, and each path against itself, where neither may be
            // less: a sort needs a strict order.
            EXPECT_EQ(walk_order_less(ordered[i], ordered[j]), i < j)
                << ordered[i] << " vs " << ordered[j];
        }
    }
}

} // namespace
} // namespace query

namespace query {
namespace {

// Many containers rewritten, removed and added while the run is watched, a few at a time as a
// script would: the run must end up as a fresh run of the changed folder. QQ_LIVE_COUNT sets
// the number of containers (20000 gives the row cap's bounded case, and walks again).
TEST(Live, AStreamOfMixedChangesEndsAsAFreshRun) {
    const char* count_text = std::getenv("QQ_LIVE_COUNT");
    const int count = count_text != nullptr ? std::atoi(count_text) : 400;
    TempFolder dir;
    const auto name = [](int i) {
        // Starting at 100000 gives each number six digits for counts up to 900000, so the order of
        // the names is the order of the numbers.
        std::string digits = std::to_string(100000 + i);
        return "c" + digits + ".qbox";
    };
    const std::string prepared = container_bytes(tabulet("pages = 1"));
    for (int i = 0; i < count; i += 2) {
        dir.file(name(i), prepared); // the odd ones are added below
    }
    const std::string text = "select pages where pages > 0";
    auto run = start_scan(parsed(text, dir.str(), false), nullptr, watching());
    ASSERT_TRUE(run.has_value());
    finish(*run);

    // A quarter rewritten, a tenth removed, a sixth added, in steps a little apart.
    const int step = std::max(1, count / 40);
    // The first matching branch wins: 32 fits both the rewriting and the removing test and is
    // rewritten. 2 and 12 are removed, 1 and 7 added. Container 0 is rewritten with 0 pages, so it
    // no longer matches the query and its row must go although the file stays.
    for (int i = 0; i < count; ++i) {
        if (i % 2 == 0 && i % 8 == 0) {
            write_in_pieces(dir / name(i), container_bytes(tabulet("pages = " + std::to_string(i))),
                            1);
        } else if (i % 2 == 0 && i % 10 == 2) {
            std::filesystem::remove(dir / name(i));
        } else if (i % 2 == 1 && i % 6 == 1) {
            dir.file(name(i), container_bytes(tabulet("pages = 2")));
        }
        if (i % step == 0) {
            // Draining along the way lets the run take in states of the folder that are already
            // out of date, so the end result has to hold after partial updates too.
            drain_live(*run);
            std::this_thread::sleep_for(2ms);
        }
    }
    const std::string wanted = fresh_run(text, dir, false);
    EXPECT_EQ(live_until(*run, wanted), wanted);
}

} // namespace
} // namespace query
