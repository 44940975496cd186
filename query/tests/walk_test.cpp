#include "query/walk.hpp"

#include "query_testing/fixture.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace query {
namespace {

using query_test::TempFolder;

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
    EXPECT_TRUE(skips.empty());
}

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

} // namespace
} // namespace query
