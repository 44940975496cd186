/*
 * Builds small real trees in temporary folders and checks what the walk makes of them: the order
 * of the candidates, the entries it passes over, the notices it leaves and its behaviour when
 * descriptors are short. Many of the tests go through walk_all, which drives start_walk and
 * next_file to the end and keeps the relative paths. The others call list_folder, open_candidate
 * or display_text themselves.
 */
#include "query/walk.hpp"

#include "query_testing/fixture.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <sys/stat.h>

namespace query {
namespace {

using query_test::TempFolder;

// Calls next_file until it returns nothing, so the result is in visiting order. A source that
// cannot be listed records a failure and gives an empty list, and the calling test goes on. The
// notices replace whatever `skips_out` held.
std::vector<std::string> walk_all(const std::string& source, bool recursive,
                                  std::vector<SkipNotice>* skips_out = nullptr) {
    auto walk = start_walk(source, recursive);
    EXPECT_TRUE(walk.has_value());
    std::vector<std::string> found;
    std::vector<SkipNotice> skips;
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

// The folder "a" sorts before "a.qbox" because it is a prefix of it, so its contents come first;
// '.' (0x2E) then puts "a.qbox" ahead of "ab.qbox". Capital B comes before the small letters, and
// 0xC3 comes last because bytes compare as unsigned.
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
    EXPECT_EQ(walk_all(dir.str(), true),
              (std::vector<std::string>{"B.qbox", "a/m/n.qbox", "a/z.qbox", "a.qbox", "ab.qbox",
                                        "b.qbox", "z.qbox", "\xC3\xA9.qbox"}));
    EXPECT_EQ(walk_all(dir.str(), false),
              (std::vector<std::string>{"B.qbox", "a.qbox", "ab.qbox", "b.qbox", "z.qbox",
                                        "\xC3\xA9.qbox"}));
    // A trailing slash on the source does not change the relative paths.
    EXPECT_EQ(walk_all(dir.str() + "/", true).front(), "B.qbox");
}

TEST(FolderWalk, ListsNamesInDescendingByteOrderWhereverTheyFirstDiffer) {
    // Names that differ before, at and after their 8th and 16th bytes, prefixes of each other,
    // and bytes above 0x7F, among enough others to make the sort do real work.
    std::vector<std::string> names = {"a",
                                      "abcdefg",
                                      "abcdefgh",
                                      "abcdefgh\x01",
                                      "abcdefgi",
                                      "abcdefghijklmnop",
                                      "abcdefghijklmnoo",
                                      "abcdefghijklmnopq",
                                      "abcdefghijklmnop\xFF",
                                      "abcdefghijklmnopqr",
                                      "abcdefghijklmnopqs",
                                      "abcdefghijklmnop.qbox",
                                      "\xFF\xFE",
                                      "\x7F"};
    for (int i = 0; i < 300; ++i) {
        // 7919 shares no factor with 1000, so the 300 numbers all differ (0, 919, 838, ...) and
        // arrive unsorted. A repeated name would be one file on disk but two expected entries.
        names.push_back("doc-" + std::to_string(i * 7919 % 1000) + ".qbox");
    }
    TempFolder dir;
    for (const std::string& name : names) {
        dir.file(name);
    }
    auto listing = list_folder(dir.str());
    ASSERT_TRUE(listing.has_value());
    std::vector<std::string> listed;
    for (std::size_t i = 0; i < listing->size(); ++i) {
        listed.emplace_back(listing->at(i).name);
    }
    // std::string also compares its bytes as unsigned, so this is the same order that finish()
    // gives, with the 0xFF names first.
    std::sort(names.begin(), names.end(), std::greater<>());
    EXPECT_EQ(listed, names);
}

// A leading dot alone does not start an extension, so ".qbox" is refused, while in "..qbox" the
// last dot is at index 1 and counts. Links are followed to files but not into folders, so
// inner.qbox is found once, through "real".
TEST(FolderWalk, TakesOnlyRegularFilesWithTheContainerExtension) {
    TempFolder dir;
    dir.file(".qbox");
    dir.file("a.tar.QBOX");
    dir.file("b.qBoX");
    dir.file("c.qboxx");
    dir.file("d.");
    dir.file("e");
    dir.file("..qbox");
    dir.folder("dir.qbox");
    dir.file("real/inner.qbox");
    ASSERT_EQ(::mkfifo((dir / "pipe.qbox").c_str(), 0600), 0);
    dir.symlink("a.tar.QBOX", "link-to-file.qbox");
    dir.symlink("real", "link-to-folder");
    dir.symlink("real", "link-to-folder.qbox");
    std::vector<SkipNotice> skips;
    EXPECT_EQ(walk_all(dir.str(), true, &skips),
              (std::vector<std::string>{"..qbox", "a.tar.QBOX", "b.qBoX", "link-to-file.qbox",
                                        "real/inner.qbox"}));
    // Entries of the wrong kind or name are passed over silently; only a failed stat or folder
    // listing leaves a notice.
    EXPECT_TRUE(skips.empty());
}

TEST(FolderWalk, IgnoresACandidateThatTurnedIntoAFifoWithoutWaitingForAWriter) {
    TempFolder dir;
    dir.file("plain.qbox", "x");
    dir.file("target.qbox", "x");
    dir.symlink("target.qbox", "link.qbox");
    auto walk = start_walk(dir.str(), false);
    ASSERT_TRUE(walk.has_value());
    std::vector<SkipNotice> skips;
    // Each candidate shares its folder's descriptor, so it can still be opened after the walk has
    // dropped the listing.
    std::vector<Candidate> candidates;
    while (auto candidate = next_file(*walk, skips)) {
        candidates.push_back(std::move(*candidate));
    }
    ASSERT_EQ(candidates.size(), 3u); // link, plain, target: all looked at, none opened yet
    // Switched by someone else between the look and the open.
    std::filesystem::remove(dir / "plain.qbox");
    // The link is left as it is and now leads to the FIFO made under its target's name.
    std::filesystem::remove(dir / "target.qbox");
    ASSERT_EQ(::mkfifo((dir / "plain.qbox").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "target.qbox").c_str(), 0600), 0);
    for (const Candidate& candidate : candidates) {
        // The outer value says that no error occurred, the inner empty one that the entry is to be
        // ignored.
        Opened opened = open_candidate(candidate);
        ASSERT_TRUE(opened.has_value()) << candidate.relative;
        EXPECT_FALSE(opened->has_value()) << candidate.relative;
    }
    EXPECT_TRUE(skips.empty());
}

// The stat follows the link and fails on its missing target, which gives a notice in place of a
// candidate; the walk then goes on to "ok.qbox".
TEST(FolderWalk, SkipsEntriesWhoseMetadataCannotBeRead) {
    TempFolder dir;
    dir.symlink("nowhere", "dangling.qbox");
    dir.file("ok.qbox");
    std::vector<SkipNotice> skips;
    EXPECT_EQ(walk_all(dir.str(), false, &skips), std::vector<std::string>{"ok.qbox"});
    ASSERT_EQ(skips.size(), 1u);
    EXPECT_EQ(skips[0].path, "dangling.qbox");
    EXPECT_EQ(skips[0].reason, "cannot read");
}

// At the deepest point 61 listings are on the stack, but only the first 32 keep a descriptor,
// which leaves room under the limit of 48 for listing the next folder. One descriptor per level
// would not fit.
TEST(FolderWalk, FindsEverythingInATreeDeeperThanTheDescriptorsAtHand) {
    TempFolder dir;
    std::vector<std::string> expected;
    std::string folder;
    for (int depth = 0; depth < 60; ++depth) {
        folder += "d/";
        dir.file(folder + "x.qbox");
        expected.push_back(folder + "x.qbox");
    }
    std::reverse(expected.begin(), expected.end()); // "d" sorts before "x.qbox"
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // Only the soft limit is lowered, so the process may raise it again afterwards.
    low.rlim_cur = 48;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<SkipNotice> skips;
    const auto found = walk_all(dir.str(), true, &skips);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(skips.empty());
}

TEST(FolderWalk, FailsToStartOnAFolderThatCannotBeListed) {
    TempFolder dir;
    dir.file("plain");
    EXPECT_EQ(start_walk((dir / "missing").string(), false).error(),
              std::errc::no_such_file_or_directory);
    EXPECT_EQ(start_walk((dir / "plain").string(), false).error(), std::errc::not_a_directory);
}

TEST(DisplayText, ReplacesEachInvalidSequenceWithOneReplacementCharacter) {
    struct Case {
        std::string_view bytes;
        std::string_view text;
    };
    // The first split literal keeps 'b' from being read as another hex digit of the escape. A
    // truncated but well-begun sequence gives one replacement, whereas in the surrogate and
    // overlong cases no two bytes belong together, so each byte gives its own.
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
