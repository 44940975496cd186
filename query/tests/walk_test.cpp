/*
 * Exercises the folder walk against real trees in temporary folders. Most tests build a tree,
 * collect the walk through walk_all and compare the exact order of the relative paths, and where
 * it matters the skip notices. Others press on the limits of the system: few file descriptors,
 * paths longer than the system accepts, and folders exchanged for links while the walk runs. The
 * exclude matcher and the name-by-name open are also called directly, and one test drives a whole
 * scan down to a row.
 */
#include "query/walk.hpp"

#include "open_candidate.hpp"
#include "query/scan.hpp"
#include "walk_open.hpp"

#include "query_testing/fixture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace query {
namespace {

using query_test::DescriptorRoom;
using query_test::TempFolder;

// Runs a walk to its end and returns the paths in the order found. A walk that cannot start is
// recorded as a failure and gives an empty list. The notices collected on the way replace the
// contents of skips_out; they are not appended.
std::vector<std::string> walk_all(const std::string& source, bool recursive,
                                  std::vector<SkipNotice>* skips_out = nullptr,
                                  WalkRules rules = {}) {
    auto walk = start_walk(source, recursive, std::move(rules));
    EXPECT_TRUE(walk.has_value());
    std::vector<std::string> found;
    std::vector<SkipNotice> skips;
    // EXPECT_TRUE does not leave the function, so this check keeps a failed start from being
    // dereferenced.
    if (walk) {
        while (auto candidate = next_file(*walk, skips)) {
            found.push_back(candidate->relative);
        }
    }
    if (skips_out != nullptr) {
        *skips_out = skips;
    }
    return found;
}

TEST(FolderWalk, VisitsDepthFirstInByteOrderWithSubfoldersInPlace) {
    TempFolder dir;
    dir.file("b.qbox");
    dir.file("a.qbox");
    dir.file("a/z.qbox");
    dir.file("a/m/n.qbox");
    dir.file("ab.qbox");
    dir.file("B.qbox");
    dir.file("\xC3\xA9.qbox");
    dir.file("z.qbox");
    // The order is by name within each folder, not by whole path. Folder a sorts before a.qbox as
    // its prefix, so its contents come first; sorted as whole paths, a.qbox would precede
    // a/z.qbox, since the dot (2E) is below the slash (2F). The name starting with byte C3 comes
    // last, which requires bytes to be compared as unsigned.
    EXPECT_EQ(walk_all(dir.str(), true),
              (std::vector<std::string>{"B.qbox", "a/m/n.qbox", "a/z.qbox", "a.qbox", "ab.qbox",
                                        "b.qbox", "z.qbox", "\xC3\xA9.qbox"}));
    EXPECT_EQ(walk_all(dir.str(), false),
              (std::vector<std::string>{"B.qbox", "a.qbox", "ab.qbox", "b.qbox", "z.qbox",
                                        "\xC3\xA9.qbox"}));
    // A trailing slash on the source does not change the relative paths.
    EXPECT_EQ(walk_all(dir.str() + "/", true).front(), "B.qbox");
}

TEST(FolderWalk, TakesOnlyRegularFilesWithTheContainerExtension) {
    TempFolder dir;
    // A name that is nothing but the extension is left out, whereas ..qbox has a dot in front of
    // the extension and counts.
    dir.file(".qbox");
    dir.file("a.tar.QBOX");
    dir.file("b.qBoX");
    dir.file("c.qboxx");
    dir.file("d.");
    dir.file("e");
    dir.file("..qbox");
    dir.folder("dir.qbox");
    dir.file("real/inner.qbox");
    // Opening a FIFO for reading normally blocks until a writer appears, so it has to be left out
    // by its type and not by trying to read it.
    ASSERT_EQ(::mkfifo((dir / "pipe.qbox").c_str(), 0600), 0);
    // A link to a regular file is taken under its own name. Links to folders are passed over
    // without a notice, even when their name ends in the extension.
    dir.symlink("a.tar.QBOX", "link-to-file.qbox");
    dir.symlink("real", "link-to-folder");
    dir.symlink("real", "link-to-folder.qbox");
    std::vector<SkipNotice> skips;
    EXPECT_EQ(walk_all(dir.str(), true, &skips),
              (std::vector<std::string>{"..qbox", "a.tar.QBOX", "b.qBoX", "link-to-file.qbox",
                                        "real/inner.qbox"}));
    EXPECT_TRUE(skips.empty());
}

TEST(FolderWalk, SkipsEntriesWhoseMetadataCannotBeRead) {
    TempFolder dir;
    // The listing shows this name, but following the link fails, so the entry becomes a notice and
    // the walk goes on to ok.qbox.
    dir.symlink("nowhere", "dangling.qbox");
    dir.file("ok.qbox");
    std::vector<SkipNotice> skips;
    EXPECT_EQ(walk_all(dir.str(), false, &skips), std::vector<std::string>{"ok.qbox"});
    ASSERT_EQ(skips.size(), 1u);
    EXPECT_EQ(skips[0].path, "dangling.qbox");
    EXPECT_EQ(skips[0].reason, "cannot read");
}

TEST(FolderWalk, FindsEverythingInATreeDeeperThanTheDescriptorsAtHand) {
    TempFolder dir;
    std::vector<std::string> expected;
    std::string folder;
    // Each level holds one file and the next folder, 60 levels in all, more than the 48
    // descriptors allowed below. A walk that kept one descriptor open per level would run out
    // before reaching the bottom.
    for (int depth = 0; depth < 60; ++depth) {
        folder += "d/";
        dir.file(folder + "x.qbox");
        expected.push_back(folder + "x.qbox");
    }
    // Since the subfolder is visited before the file beside it, the deepest file comes out first.
    std::reverse(expected.begin(), expected.end()); // "d" sorts before "x.qbox"
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // Lowers just the soft limit; the hard limit stays, so the old value can be set again without
    // privileges.
    low.rlim_cur = 48;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<SkipNotice> skips;
    // The result is stored first and compared after the limit is restored, so the checks and later
    // tests run with the usual number of descriptors.
    const auto found = walk_all(dir.str(), true, &skips);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(skips.empty());
}

// Folders of the scanned tree and links to a folder outside it trade names, atomically and
// over and over, while the walk runs: whatever the listing saw, no link is entered. The folders
// lie below one that the walk holds open, or, with few descriptors, below one it reaches by its
// path from the scanned folder.
TEST(FolderWalk, NeverEntersALinkSwappedInForAFolderSinceTheListing) {
    TempFolder outside;
    outside.file("outside.qbox");
    // The first pass has descriptors to spare, the second leaves few, so both ways of reaching a
    // subfolder are put under the same exchange.
    for (const bool held : {true, false}) {
        TempFolder dir;
        constexpr int PAIRS = 24;
        for (int i = 0; i < PAIRS; ++i) {
            dir.file("top/d" + std::to_string(i) + "/in.qbox");
            dir.symlink(outside.str(), "top/l" + std::to_string(i));
        }
        std::atomic<bool> done{false};
        // Each exchange turns a real folder into a link under the same name and the reverse, with
        // no moment at which the name is missing. A folder seen in the listing may therefore be a
        // link by the time it is opened.
        std::thread swapper([&] {
            while (!done) {
                for (int i = 0; i < PAIRS; ++i) {
                    const std::string folder = (dir / ("top/d" + std::to_string(i))).string();
                    const std::string link = (dir / ("top/l" + std::to_string(i))).string();
                    ::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
                }
            }
        });
        int inside = 0;
        int from_outside = 0;
        {
            // Ends with this block, so the descriptor shortage covers the walks but not the
            // cleanup after them.
            std::optional<DescriptorRoom> few;
            if (!held) {
                few.emplace(6);
            }
            for (int run = 0; run < 20; ++run) {
                for (const std::string& path : walk_all(dir.str(), true)) {
                    (path.ends_with("outside.qbox") ? from_outside : inside) += 1;
                }
            }
        }
        // Must be set before join, or the swapper would loop forever and the test would hang.
        done = true;
        swapper.join();
        EXPECT_EQ(from_outside, 0) << (held ? "held" : "reached by path");
        // Guards against an empty success: a walk that found nothing would also report zero files
        // from outside. The exact number is not fixed, as it depends on the timing of the
        // exchanges.
        EXPECT_GT(inside, 0);
    }
}

// A folder chain of 20 names of 250 bytes, made relative to each parent, since its path is too
// long for the system to take whole; removed the same way.
class LongPath {
  public:
    // 20 names of 250 bytes plus a slash each make 5020 bytes, above the 4096 of PATH_MAX on
    // Linux, while each single name stays within the usual limit of 255.
    static constexpr int LEVELS = 20;
    explicit LongPath(const TempFolder& dir) : root_(dir.str()) {
        // The container is first written under an ordinary short path and its bytes are then
        // copied, because the final place can be reached just through a descriptor of its parent.
        TempFolder shallow;
        shallow.container("c.qbox", query_test::tabulet("pages = 7"));
        std::ifstream in(shallow / "c.qbox", std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        int at = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int level = 0; level < LEVELS; ++level) {
            names_.push_back(std::string(250, static_cast<char>('a' + level)));
            relative += names_.back() + "/";
            EXPECT_EQ(::mkdirat(at, names_.back().c_str(), 0700), 0);
            // The next folder is opened through its parent before the parent is closed, so the
            // descent holds two descriptors at most, however deep it goes.
            const int next = ::openat(at, names_.back().c_str(), O_RDONLY | O_DIRECTORY);
            ::close(at);
            at = next;
        }
        relative += "deep.qbox";
        const int file = ::openat(at, "deep.qbox", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::string data = bytes.str();
        EXPECT_EQ(::write(file, data.data(), data.size()), static_cast<ssize_t>(data.size()));
        ::close(file);
        ::close(at);
    }
    ~LongPath() {
        // Unlike the descent in the constructor, this keeps a descriptor for every level, 21 in
        // all, because each folder must be removed through its parent and the parents are needed
        // again on the way back up.
        std::vector<int> folders{::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        for (const std::string& name : names_) {
            folders.push_back(::openat(folders.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
        }
        ::unlinkat(folders.back(), "deep.qbox", 0);
        // Goes from the deepest level to the top, since a folder can be removed only when empty.
        // folders[i] is the folder named names_[i - 1], and folders[i - 1] is its parent.
        for (std::size_t i = names_.size(); i > 0; --i) {
            ::close(folders[i]);
            ::unlinkat(folders[i - 1], names_[i - 1].c_str(), AT_REMOVEDIR);
        }
        ::close(folders[0]);
    }
    // A copy would remove the same chain a second time when destroyed.
    LongPath(const LongPath&) = delete;
    LongPath& operator=(const LongPath&) = delete;

    std::string relative; // of the container

  private:
    std::string root_;
    std::vector<std::string> names_;
};

TEST(FolderWalk, ScansAContainerWhosePathIsLongerThanPathMax) {
    for (const std::size_t room : {std::size_t{1000}, std::size_t{8}}) {
        TempFolder dir;
        // Declared after dir and so destroyed before it: the long chain is gone by the time the
        // temporary folder cleans up.
        LongPath deep(dir);
        ASSERT_GT(deep.relative.size(), 5000u);
        // Declared after deep and so destroyed first, which matters because the destructor of
        // LongPath opens 21 descriptors at once, more than the 8 of the second round.
        std::optional<DescriptorRoom> few;
        if (room < 1000) {
            few.emplace(room); // most folders reached by their path from one held above
        }
        auto state = make_scan_state(
            boxql::parse("select pages", boxql::DefaultSource{dir.str(), true}).value());
        ASSERT_TRUE(state.has_value());
        // A row comes back only if the container was really opened and read, so this covers more
        // than finding its name.
        std::optional<Row> row = next_row(*state);
        ASSERT_TRUE(row.has_value()) << room;
        EXPECT_EQ(row->file.native(), deep.relative);
        EXPECT_TRUE(state->skips.empty()) << state->skips.front().reason;
        EXPECT_FALSE(next_row(*state).has_value());
    }
}

TEST(FolderWalk, MatchesExcludePatternsAsFdDoes) {
    struct Case {
        const char* pattern;
        const char* relative;
        bool folder;
        bool matches;
    };
    // A pattern without a slash is tried against the last name, one with a slash against the whole
    // path; a single slash at the end restricts it to folders. A closing bracket right after the
    // opening one belongs to the set, so []]x matches ]x, and a bracket that is never closed
    // stands for itself. The empty pattern matches nothing.
    const Case cases[] = {
        {"*.qbox", "a/b/x.qbox", false, true},    // a name anywhere
        {"x.qbox", "a/x.qbox", false, true},      //
        {"a", "b/a", true, true},                 //
        {"a/x.qbox", "a/x.qbox", false, true},    // a slash: the whole path
        {"a/x.qbox", "b/a/x.qbox", false, false}, //
        {"/a", "a", true, true},                  // anchored at the front
        {"/a", "b/a", true, false},               //
        {"a/*", "a/b/c.qbox", false, false},      // `*` stays within a name
        {"a/**", "a/b/c.qbox", false, true},      // `**` crosses them
        {"**/c.qbox", "c.qbox", false, true},     // no names or many
        {"**/c.qbox", "a/b/c.qbox", false, true}, //
        {"a/**/c.qbox", "a/c.qbox", false, true}, //
        {"a/**/c.qbox", "a/b/d/c.qbox", false, true},
        {"old/", "old", true, true},   // folders only
        {"old/", "old", false, false}, //
        {"?.qbox", "x.qbox", false, true},
        {"?.qbox", "xy.qbox", false, false},
        {"[a-c]*", "b1.qbox", false, true},
        {"[!a-c]*", "b1.qbox", false, false},
        {"[]]x", "]x", false, true},
        {"\\*", "*", false, true},
        {"\\*", "a", false, false},
        {"[unclosed", "[unclosed", false, true},
        {"*", "anything", false, true},
        {"", "x", false, false},
    };
    for (const Case& c : cases) {
        const std::string_view relative = c.relative;
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the name is then the whole
        // path.
        const std::string_view name = relative.substr(relative.rfind('/') + 1);
        EXPECT_EQ(matches_exclude(c.pattern, relative, name, c.folder), c.matches)
            << c.pattern << " against " << c.relative;
    }
}

TEST(FolderWalk, KeepsToTheDepthAndLeavesOutWhatIsExcluded) {
    TempFolder dir;
    for (const char* name : {"1.qbox", "a/2.qbox", "a/b/3.qbox", "a/b/c/4.qbox", "skip/5.qbox",
                             "a/skip.qbox", "a/keep/6.qbox"}) {
        dir.file(name);
    }
    // An empty depth means no limit.
    const auto walked = [&](std::optional<std::size_t> depth, std::vector<std::string> excludes) {
        return walk_all(dir.str(), true, nullptr,
                        WalkRules{.max_depth = depth, .excludes = std::move(excludes)});
    };
    EXPECT_EQ(walked(1, {}), (std::vector<std::string>{"1.qbox"}));
    // Depth counts names in the path: 1.qbox is at depth 1, a/2.qbox at 2. Folder a/b at depth 2
    // is not entered, as its files would be at depth 3.
    EXPECT_EQ(walked(2, {}),
              (std::vector<std::string>{"1.qbox", "a/2.qbox", "a/skip.qbox", "skip/5.qbox"}));
    // skip* has no slash, so it drops both the folder skip with its contents and the file
    // a/skip.qbox.
    EXPECT_EQ(walked(3, {"skip*", "/a/b/c"}),
              (std::vector<std::string>{"1.qbox", "a/2.qbox", "a/b/3.qbox", "a/keep/6.qbox"}));
    // Excluding the folder a/b takes 3.qbox and 4.qbox with it, leaving five of the seven files.
    EXPECT_EQ(walked({}, {"a/b/"}).size(), 5u);
    // A walk that is not recursive has its own entries alone, whatever the depth.
    EXPECT_EQ(walk_all(dir.str(), false, nullptr, WalkRules{.max_depth = 5}),
              (std::vector<std::string>{"1.qbox"}));
}

TEST(FolderWalk, FollowsLinksToFoldersWhenToldAndNoticesEachLoopOnce) {
    TempFolder outside;
    outside.file("o.qbox");
    TempFolder dir;
    dir.file("a/x.qbox");
    dir.symlink("..", "a/up");           // back to the scanned folder
    dir.symlink(".", "a/here");          // to itself
    dir.symlink(outside.str(), "b-out"); // elsewhere: entered
    dir.symlink("a", "c-again");         // to a folder beside it: entered again, no loop
    std::vector<SkipNotice> skips;
    // A loop is a link to a folder the walk is currently inside, not to any folder seen before.
    // That is why c-again is entered although a was already visited. Inside it, here leads to a
    // itself and up to the scanned folder, so both are noticed again under the new path.
    EXPECT_EQ(walk_all(dir.str(), true, &skips, WalkRules{.follow_links = true}),
              (std::vector<std::string>{"a/x.qbox", "b-out/o.qbox", "c-again/x.qbox"}));
    const SkipNotice loop_here{"a/here", "", SkipNotice::Kind::LinkLoop};
    const SkipNotice loop_up{"a/up", "", SkipNotice::Kind::LinkLoop};
    EXPECT_EQ(skips, (std::vector<SkipNotice>{loop_here,
                                              loop_up,
                                              {"c-again/here", "", SkipNotice::Kind::LinkLoop},
                                              {"c-again/up", "", SkipNotice::Kind::LinkLoop}}));
    // Without being told, no link to a folder is entered and nothing is noticed.
    skips.clear();
    EXPECT_EQ(walk_all(dir.str(), true, &skips), (std::vector<std::string>{"a/x.qbox"}));
    EXPECT_TRUE(skips.empty());
}

TEST(FolderWalk, WalksSeveralFoldersInTurnEachWithItsOwnPaths) {
    TempFolder first;
    TempFolder second;
    first.file("b.qbox");
    second.file("a.qbox");
    second.file("sub/c.qbox");
    // Sources are walked in the order given and not merged: b.qbox of the first folder comes
    // before a.qbox of the second.
    EXPECT_EQ(walk_all(first.str(), true, nullptr, WalkRules{.more_sources = {second.str()}}),
              (std::vector<std::string>{"b.qbox", "a.qbox", "sub/c.qbox"}));
    // The slash at the end of the first source must not be doubled in the absolute paths.
    EXPECT_EQ(walk_all(first.str() + "/", false, nullptr,
                       WalkRules{.more_sources = {second.str()}, .absolute_paths = true}),
              (std::vector<std::string>{first.str() + "/b.qbox", second.str() + "/a.qbox"}));
    // The first folder is fine, yet the start fails as a whole, and the error names the source
    // that caused it.
    auto missing =
        start_walk(first.str(), false, WalkRules{.more_sources = {(second / "none").string()}});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().source, (second / "none").string());
    EXPECT_EQ(missing.error().error, std::errc::no_such_file_or_directory);
}

// Without openat2 a path below the held folder is opened one name after another; a link
// anywhere on it, the last name included, is not followed.
TEST(FolderWalk, OpensAPathNameByNameWithoutFollowingALink) {
    TempFolder dir;
    dir.file("a/b/c/x.qbox", "x");
    // to-a puts a link at the front of a path, to-c at its end. O_NOFOLLOW on a plain open guards
    // just the last name, so the first case is refused only when every name is opened separately.
    dir.symlink("a", "to-a");
    dir.symlink("c", "a/b/to-c");
    const int root = ::open(dir.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root, 0);
    const int folder = open_name_by_name(root, "a/b/c", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(folder, 0);
    ::close(folder);
    const int file = open_name_by_name(root, "a/b/c/x.qbox", O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    EXPECT_GE(file, 0);
    ::close(file);
    // A missing folder in the middle must end in the same negative result as a link, not in an
    // open of some other folder.
    for (const char* path : {"to-a/b/c", "a/b/to-c", "a/missing/c"}) {
        EXPECT_LT(open_name_by_name(root, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW), 0)
            << path;
    }
    ::close(root);
}

TEST(FolderWalk, FailsToStartOnAFolderThatCannotBeListed) {
    TempFolder dir;
    dir.file("plain");
    EXPECT_EQ(start_walk((dir / "missing").string(), false).error(),
              std::errc::no_such_file_or_directory);
    // A source that exists but is a file gets an error of its own, distinct from one that is
    // missing.
    EXPECT_EQ(start_walk((dir / "plain").string(), false).error(), std::errc::not_a_directory);
}

} // namespace
} // namespace query
