// The scan with readers ahead of the worker gives exactly what one thread gives: the same
// messages in the same order, over folders built at random from every kind of entry the walk
// meets. And it stops: at the limit before opening anything, and soon after being abandoned.
#include "query/scan.hpp"

#include "qbox_testing/zip_builder.hpp"
#include "query_testing/fixture.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>
#include <thread>

namespace query {
namespace {

using namespace std::chrono_literals;
using query_test::parsed;
using query_test::tabulet;
using query_test::TempFolder;

// Everything a run sends except where its batches begin: each row as one line of its path, file
// and cells, then the summary.
struct Stream {
    std::vector<std::string> rows;
    Summary summary;
    std::vector<std::string> keys; // the key catalogue: each path with its kinds' counts
    friend bool operator==(const Stream&, const Stream&) = default;
};

std::string row_line(const Row& row) {
    std::string line = row.path + " | " + row.file.string();
    for (const Cell& cell : row.cells) {
        line += " | " + cell.name + " = " + render_value(cell.value);
    }
    return line;
}

Stream run_stream(const boxql::Query& query, ScanOptions options) {
    Stream stream;
    auto run = start_scan(query, {}, options);
    EXPECT_TRUE(run.has_value());
    if (!run) {
        return stream;
    }
    auto deadline = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < deadline) {
        auto message = run->receiver->try_receive();
        if (auto* received = std::get_if<WorkerMessage>(&message)) {
            if (auto* rows = std::get_if<Rows>(received)) {
                for (const Row& row : rows->rows) {
                    stream.rows.push_back(row_line(row));
                }
                continue;
            }
            Done& done = std::get<Done>(*received);
            stream.summary = done.summary;
            {
                for (const KeyPath& path : done.keys.paths) {
                    std::string line = path.text;
                    for (std::uint64_t count : path.kinds) {
                        line += " " + std::to_string(count);
                    }
                    stream.keys.push_back(line);
                }
                stream.keys.push_back(std::to_string(done.keys.tabulets) +
                                      (done.keys.complete ? " complete" : " incomplete"));
            }
            return stream;
        }
        if (std::holds_alternative<Closed>(message)) {
            ADD_FAILURE() << "closed without a summary";
            return stream;
        }
        std::this_thread::sleep_for(1ms);
    }
    ADD_FAILURE() << "the scan did not finish";
    return stream;
}

// A folder of `count` entries picked at random: containers with values of every kind (some
// of them matching the queries below, some compared across kinds), broken and non-TOML
// containers, other files, subfolders, links to containers and to folders, dangling links
// ("cannot read") and FIFOs named as containers.
void random_folder(const TempFolder& dir, std::mt19937& random, int count, std::string prefix = "",
                   int depth = 0) {
    const char* names[] = {"a", "b", "B", "doc", "x.y", "\xC3\xA9", "z", "m"};
    const auto pick = [&random](int n) { return static_cast<int>(random() % n); };
    for (int i = 0; i < count; ++i) {
        std::string name = prefix + names[pick(8)] + std::to_string(i);
        switch (pick(10)) {
        case 0:
            dir.file(name + ".qbox", "broken, and long enough to have no end record at all......");
            break;
        case 1:
            dir.container(name + ".QBOX", "= not toml");
            break;
        case 2:
            dir.file(name + ".txt", "not a candidate");
            break;
        case 3:
            if (depth < 2) {
                dir.folder(name);
                random_folder(dir, random, pick(6), name + "/", depth + 1);
            }
            break;
        case 4:
            dir.symlink(name + "-gone", name + "-dangling.qbox");
            break;
        case 5:
            ASSERT_EQ(::mkfifo((dir / (name + "-fifo.qbox")).c_str(), 0600), 0);
            break;
        case 6:
            if (depth == 0 && i > 0) {
                dir.symlink(prefix + names[0] + "0.qbox", name + "-link.qbox");
                dir.symlink(".", name + "-folder-link");
            }
            break;
        default: {
            std::string more = "size = ";
            switch (pick(4)) {
            case 0:
                more += std::to_string(pick(20));
                break;
            case 1:
                more += "'big'";
                break;
            case 2:
                more += std::to_string(pick(20)) + ".5";
                break;
            default:
                more += "[1, 2]";
                break;
            }
            more += "\ntags = ['t" + std::to_string(pick(3)) + "', 'u']\n";
            more += "[extra]\nn = " + std::to_string(i) + "\n";
            if (pick(3) == 0) {
                // Keys enough that the key catalogue meets its bound partway through.
                for (int k = 0; k < 200; ++k) {
                    more += "k" + std::to_string(i) + "_" + std::to_string(k) + " = " +
                            std::to_string(k) + "\n";
                }
            }
            dir.container(name + ".qbox", tabulet(more));
        }
        }
    }
}

TEST(ReadAhead, SendsWhatOneReaderSendsOverRandomFolders) {
    const std::string_view queries[] = {
        "select *",
        "select @path, size as 's', tags[0] where size > 5 or size = 'big' or size = true",
        "select * where tags contains 't1' and size < 10 limit 7",
        "select extra.n where not exists size or size in (1, 'big', 2.5) limit 1",
    };
    for (unsigned seed = 1; seed <= 6; ++seed) {
        TempFolder dir;
        std::mt19937 random(seed);
        random_folder(dir, random, 60);
        for (std::string_view text : queries) {
            for (bool recursive : {false, true}) {
                boxql::Query query = parsed(text, dir.str(), recursive);
                Stream one = run_stream(query, ScanOptions{.readers = 1});
                for (unsigned readers : {2u, 5u}) {
                    EXPECT_EQ(run_stream(query, ScanOptions{.readers = readers}), one)
                        << "seed " << seed << ", " << text << ", recursive " << recursive
                        << ", readers " << readers;
                }
            }
        }
    }
}

TEST(ReadAhead, StopsAtTheRowCapAndTheMemoryBudgetAsOneReaderDoes) {
    TempFolder dir;
    std::string bytes = qbox_testing::container(tabulet("pages = 1"), "c.txt", "content").bytes();
    for (std::size_t i = 0; i < ROW_CAP + 100; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "m%05zu.qbox", i);
        dir.file(name, i % 97 == 5 ? std::string_view("broken") : bytes);
    }
    boxql::Query query = parsed("select *", dir.str(), false);
    Stream one = run_stream(query, ScanOptions{.readers = 1});
    EXPECT_EQ(one.rows.size(), ROW_CAP);
    EXPECT_TRUE(one.summary.truncated);
    EXPECT_EQ(run_stream(query, ScanOptions{.readers = 4}), one);

    // A budget of a few rows: the row that crosses it is the last one.
    ScanOptions small{.readers = 1, .results_budget = 20000};
    Stream budgeted = run_stream(query, small);
    EXPECT_TRUE(budgeted.summary.truncated);
    EXPECT_EQ(budgeted.summary.held_more_than, 20000u);
    EXPECT_GT(budgeted.rows.size(), 1u);
    EXPECT_LT(budgeted.rows.size(), 200u);
    small.readers = 4;
    EXPECT_EQ(run_stream(query, small), budgeted);
}

ScanState state_for(const TempFolder& dir, std::string_view text) {
    auto state = make_scan_state(parsed(text, dir.str(), false));
    if (!state) {
        throw std::runtime_error("the test folder does not list");
    }
    return std::move(*state);
}

// With a handful of descriptors, readers and the walk wait for one another's rather than skip a
// container ("Too many open files"), and the rows come as with descriptors to spare.
TEST(ReadAhead, ReadsEveryContainerWhenDescriptorsRunShort) {
    TempFolder dir;
    for (int folder = 0; folder < 30; ++folder) {
        for (int i = 0; i < 8; ++i) {
            dir.container("f" + std::to_string(folder) + "/c" + std::to_string(i) + ".qbox",
                          tabulet("pages = " + std::to_string(i)));
        }
    }
    const auto read_all = [&](unsigned readers) {
        ScanState state = make_scan_state(parsed("select @path, pages", dir.str(), true)).value();
        RowSource source(state, readers);
        std::vector<std::string> paths;
        while (auto found = source.next()) {
            paths.push_back(found->row.path);
        }
        EXPECT_TRUE(state.skips.empty()) << state.skips.front().reason;
        return paths;
    };
    const std::vector<std::string> plenty = read_all(1);
    ASSERT_EQ(plenty.size(), 240u);
    for (const std::size_t room : {std::size_t{4}, std::size_t{9}}) {
        for (const unsigned readers : {0u, 1u, 16u}) {
            query_test::DescriptorRoom few(room);
            EXPECT_EQ(read_all(readers), plenty) << room << " descriptors, " << readers;
        }
    }
}

TEST(ReadAhead, ALimitOfZeroOpensNothing) {
    TempFolder dir;
    dir.container("a.qbox", tabulet());
    dir.file("b.qbox", "broken");
    ScanState state = state_for(dir, "select * limit 0");
    RowSource source(state, 4);
    EXPECT_FALSE(source.next().has_value());
    EXPECT_EQ(source.read_count(), 0u);
    EXPECT_TRUE(state.skips.empty());
}

TEST(ReadAhead, AnAbandonedRunStopsReadingWithinOneContainerPerReader) {
    TempFolder dir;
    std::string bytes = qbox_testing::container(tabulet("pages = 1"), "c.txt", "c").bytes();
    for (int i = 0; i < 3000; ++i) {
        dir.file("m" + std::to_string(10000 + i) + ".qbox", bytes);
    }
    constexpr unsigned READERS = 4;
    ScanState state = state_for(dir, "select @path");
    std::stop_source stop;
    state.stop = stop.get_token();
    {
        RowSource source(state, READERS);
        ASSERT_TRUE(source.next().has_value());
        stop.request_stop();
        const std::uint64_t when_abandoned = source.read_count();
        EXPECT_FALSE(source.next().has_value());
        std::this_thread::sleep_for(50ms);
        EXPECT_LE(source.read_count(), when_abandoned + READERS);
        EXPECT_LT(source.read_count(), 3000u);
    }
    EXPECT_EQ(state.rows_emitted, 1u);
}

// Tabulets of 1 MB whose documents take about 30 MB each (an array of 349,000 empty inline
// tables), so that six readers need more than RowSource::READING_BYTES and wait for room in the
// middle of their parses.
std::string big_document_container() {
    std::string more = "pages = 2\nt = [";
    while (more.size() < 1040000) {
        more += "{},";
    }
    more += "]";
    return qbox_testing::container(tabulet(more), "c.txt", "c").bytes();
}

TEST(ReadAhead, ReadersThatWaitForRoomForBigDocumentsSendWhatOneReaderSends) {
    TempFolder dir;
    const std::string big = big_document_container();
    const std::string small = qbox_testing::container(tabulet("pages = 1"), "c.txt", "c").bytes();
    // Runs of eight candidates: each of six readers has a big one in its hands at a time.
    for (int i = 0; i < 60; ++i) {
        dir.file("m" + std::to_string(100 + i) + ".qbox", i % 3 != 0 ? big : small);
    }
    boxql::Query query =
        parsed("select @path, pages where exists t or pages = 1", dir.str(), false);
    Stream one = run_stream(query, ScanOptions{.readers = 1});
    EXPECT_EQ(one.rows.size(), 60u);
    EXPECT_EQ(run_stream(query, ScanOptions{.readers = 6}), one);
}

TEST(ReadAhead, AnAbandonedRunStopsReadersThatWaitForRoom) {
    TempFolder dir;
    const std::string big = big_document_container();
    for (int i = 0; i < 40; ++i) {
        dir.file("m" + std::to_string(100 + i) + ".qbox", big);
    }
    ScanState state = state_for(dir, "select @path");
    std::stop_source stop;
    state.stop = stop.get_token();
    {
        RowSource source(state, 12);
        ASSERT_TRUE(source.next().has_value());
        stop.request_stop(); // while most readers wait for room
        EXPECT_FALSE(source.next().has_value());
    } // joins the readers: a reader that kept waiting would hang here
    EXPECT_EQ(state.rows_emitted, 1u);
    EXPECT_TRUE(state.skips.empty());
}

TEST(ReadAhead, ABoxqlLikeCallerThatGivesRowsBackIsNeverStoppedByTheBudget) {
    TempFolder dir;
    std::string bytes = qbox_testing::container(tabulet("pages = 1"), "c.txt", "c").bytes();
    for (int i = 0; i < 300; ++i) {
        dir.file("m" + std::to_string(1000 + i) + ".qbox", bytes);
    }
    ScanOptions options{.readers = 3, .releases_rows = true, .results_budget = 20000};
    auto run = start_scan(parsed("select *", dir.str(), false), {}, options);
    ASSERT_TRUE(run.has_value());
    std::size_t rows = 0;
    std::uint64_t most_held = 0;
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (run->receiver && std::chrono::steady_clock::now() < deadline) {
        drain_run(*run);
        most_held = std::max(most_held, run->held_bytes);
        rows += run->rows.size();
        release_rows(*run);
        EXPECT_TRUE(run->rows.empty());
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(run->summary.has_value());
    EXPECT_EQ(rows, 300u);
    EXPECT_FALSE(run->summary->truncated);
    EXPECT_EQ(status_line(*run), "300 rows");
    EXPECT_LT(most_held, 20000u + 20000u); // the budget and the row that crossed it
}

} // namespace
} // namespace query
