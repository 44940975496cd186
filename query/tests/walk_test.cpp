#include "query/walk.hpp"

#include "query_testing/fixture.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <sys/stat.h>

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

TEST(FolderWalk, ListsNamesInAscendingByteOrderWhereverTheyFirstDiffer) {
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
        names.push_back("doc-" + std::to_string(i * 7919 % 1000) + ".qbox");
    }
    TempFolder dir;
    for (const std::string& name : names) {
        dir.file(name);
    }
    auto listing = list_folder(dir.str());
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->size(), names.size());
    std::vector<std::string> listed;
    while (!listing->empty()) {
        listed.emplace_back(listing->take().name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(listed, names);
}

struct Named {
    std::string name;
    bool symlink = false;
    bool regular = false;
    friend bool operator==(const Named&, const Named&) = default;
};

std::vector<Named> take_all(Listing& listing) {
    std::vector<Named> taken;
    while (!listing.empty()) {
        const DirEntry entry = listing.take();
        taken.push_back(Named{std::string(entry.name), entry.symlink, entry.regular});
    }
    return taken;
}

// Names that front and back coding against the name before must get right: prefixes of each
// other, shared backs that would reach into the shared front, bytes above 0x7F, numbered names
// that share all but a few bytes in the middle.
std::vector<std::string> awkward_names() {
    std::vector<std::string> names = {"a",    "aa",    "aaa",      "aaaa",   "ab",    "aba",
                                      "abab", "ababa", "abba",     "abbba",  "b",     "ba",
                                      "\x7F", "\x80",  "\x80\x80", "\xFF",   "a\xC3", "a\xC3\xA9",
                                      "xyx",  "xyxyx", "x.qbox",   "x.qbox~"};
    for (int i = 0; i < 200; ++i) {
        char name[80];
        std::snprintf(name, sizeof name, "entry-%07d-of-the-scanner-at-the-front-desk.txt",
                      i * 7919 % 200);
        names.emplace_back(name);
    }
    std::mt19937 random(7);
    const std::string_view alphabet("ab\x80\xFF", 4);
    for (int i = 0; i < 300; ++i) {
        std::string name(1 + random() % 10, 'a');
        for (char& c : name) {
            c = alphabet[random() % alphabet.size()];
        }
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

TEST(Listing, MergesItsRunsIntoAscendingByteOrderKeepingEachEntrysFlags) {
    std::vector<Named> expected;
    std::mt19937 random(11);
    for (std::string& name : awkward_names()) {
        expected.push_back(Named{std::move(name), random() % 2 == 0, random() % 3 == 0});
    }
    // Long names that share next to nothing, of alphabets that take 1 bit, 7 bits and whole
    // bytes: runs of many blocks.
    const auto long_names = [&random](unsigned alphabet) {
        std::vector<Named> names;
        for (int i = 0; i < 3000; ++i) {
            std::string name(100 + random() % 150, 'x');
            for (char& c : name) {
                c = static_cast<char>(256 - alphabet + random() % alphabet);
            }
            names.push_back(Named{std::move(name), random() % 2 == 0, random() % 2 == 0});
        }
        std::sort(names.begin(), names.end(),
                  [](const Named& a, const Named& b) { return a.name < b.name; });
        return names;
    };
    const std::vector<Named> bits1 = long_names(2);
    const std::vector<Named> bits7 = long_names(128);
    const std::vector<Named> raw = long_names(129);

    struct Case {
        std::size_t entries;
        std::size_t bytes;
        const std::vector<Named>* names;
    };
    const Case cases[] = {
        {1, Listing::CHUNK_BYTES, &expected},                      // a run per entry
        {2, Listing::CHUNK_BYTES, &expected},                      //
        {7, Listing::CHUNK_BYTES, &expected},                      //
        {100, Listing::CHUNK_BYTES, &expected},                    // runs of unequal length
        {Listing::CHUNK_ENTRIES, 64, &expected},                   // cut by their bytes
        {Listing::CHUNK_ENTRIES, Listing::CHUNK_BYTES, &expected}, // one run
        {Listing::CHUNK_ENTRIES, Listing::CHUNK_BYTES, &bits1},
        {Listing::CHUNK_ENTRIES, Listing::CHUNK_BYTES, &bits7},
        {Listing::CHUNK_ENTRIES, Listing::CHUNK_BYTES, &raw},
        {1000, Listing::CHUNK_BYTES, &raw},
    };
    for (const Case& c : cases) {
        std::vector<Named> order = *c.names;
        std::shuffle(order.begin(), order.end(), random);
        Listing listing(c.entries, c.bytes);
        for (const Named& named : order) {
            listing.add(named.name, named.symlink, named.regular);
        }
        listing.finish();
        EXPECT_EQ(listing.size(), c.names->size());
        EXPECT_EQ(take_all(listing), *c.names) << c.entries << " entries, " << c.bytes << " bytes";
    }

    Listing none(2, 64);
    none.finish();
    EXPECT_TRUE(none.empty());
}

TEST(Listing, KeepsATakenNameUntilTheNextTakeWhereverTheListingMoves) {
    for (const std::size_t chunk : {std::size_t{1}, Listing::CHUNK_ENTRIES}) {
        Listing listing(chunk, Listing::CHUNK_BYTES);
        for (const char* name : {"b", "a", "c"}) {
            listing.add(name, false, true);
        }
        listing.finish();
        std::vector<Listing> moved;
        const DirEntry first = listing.take();
        moved.push_back(std::move(listing));
        for (int i = 0; i < 20; ++i) {
            moved.emplace_back(); // the vector moves what it holds
        }
        EXPECT_EQ(first.name, "a");
        EXPECT_EQ(moved.front().take().name, "b");
        EXPECT_EQ(moved.front().take().name, "c");
        EXPECT_TRUE(moved.front().empty());
    }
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

TEST(FolderWalk, IgnoresACandidateThatTurnedIntoAFifoOrAFolderWithoutWaitingForAWriter) {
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
