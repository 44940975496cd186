#include "open_candidate.hpp"

#include "query_testing/fixture.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace query {
namespace {

using query_test::TempFolder;

// What a scan makes of a candidate: nothing when opening or reading it finds no regular file,
// else the bytes it read.
std::optional<std::string> read_whole(const Candidate& candidate) {
    Opened opened = open_candidate(candidate);
    EXPECT_TRUE(opened.has_value()) << candidate.relative;
    if (!opened || !opened->has_value()) {
        return std::nullopt;
    }
    std::string bytes(16, '\0');
    auto got = (*opened)->read_at(0, std::as_writable_bytes(std::span(bytes)));
    if (!got) {
        EXPECT_EQ(got.error(), qbox::FileError::NotRegularFile) << candidate.relative;
        return std::nullopt;
    }
    bytes.resize(*got);
    return bytes;
}

TEST(OpenCandidate, IgnoresACandidateThatTurnedIntoAFifoOrAFolderWithoutWaitingForAWriter) {
    TempFolder dir;
    dir.file("folder.qbox", "x");
    dir.file("plain.qbox", "x");
    dir.file("relinked.qbox", "x");
    dir.file("target.qbox", "x");
    dir.file("other", "moved");
    dir.symlink("target.qbox", "link.qbox");
    auto walk = start_walk(dir.str(), false);
    ASSERT_TRUE(walk.has_value());
    std::vector<SkipNotice> skips;
    std::vector<Candidate> candidates;
    while (auto candidate = next_file(*walk, skips)) {
        candidates.push_back(std::move(*candidate));
    }
    ASSERT_EQ(candidates.size(), 5u); // all looked at, none opened yet
    // Switched by someone else between the look and the open.
    for (const char* name : {"folder.qbox", "plain.qbox", "relinked.qbox", "target.qbox"}) {
        std::filesystem::remove(dir / name);
    }
    ASSERT_EQ(::mkfifo((dir / "plain.qbox").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "target.qbox").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.qbox");
    dir.symlink("other", "relinked.qbox");
    std::map<std::string, std::optional<std::string>> read;
    for (const Candidate& candidate : candidates) {
        read[candidate.relative] = read_whole(candidate);
    }
    EXPECT_EQ(read, (std::map<std::string, std::optional<std::string>>{
                        {"folder.qbox", std::nullopt},
                        {"link.qbox", std::nullopt},
                        {"plain.qbox", std::nullopt},
                        {"relinked.qbox", "moved"}, // a link now, followed as the walk would
                        {"target.qbox", std::nullopt}}));
    EXPECT_TRUE(skips.empty());
}

// A candidate in a folder that the walk did not hold open is opened by its path from the folder
// held above; a folder on that path swapped for a link since leads nowhere, not outside.
TEST(OpenCandidate, FollowsNoLinkSwappedInOnTheWayFromTheFolderHeld) {
    TempFolder outside;
    outside.file("b/c/x.qbox", "outside");
    TempFolder dir;
    dir.file("a/b/c/x.qbox", "inside");
    dir.file("a/b/c/y.qbox", "inside");
    std::vector<Candidate> candidates;
    {
        query_test::DescriptorRoom few(4); // the walk holds only the scanned folder
        auto walk = start_walk(dir.str(), true);
        ASSERT_TRUE(walk.has_value());
        std::vector<SkipNotice> skips;
        while (auto candidate = next_file(*walk, skips)) {
            candidates.push_back(std::move(*candidate));
        }
    }
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].name, "a/b/c/x.qbox");
    EXPECT_EQ(read_whole(candidates[1]), "inside");
    std::filesystem::rename(dir / "a/b", dir / "a/old");
    dir.symlink((outside / "b").string(), "a/b");
    EXPECT_EQ(read_whole(candidates[0]), std::nullopt);
}

} // namespace
} // namespace query
