/*
 * Checks that a Listing hands out a folder's entries in ascending byte order, each with its kind,
 * however its input was cut into runs. Some tests list real folders through list_folder and
 * list_open_folder; others fill a Listing by hand with add, call finish, and then take entries
 * until it is empty. The limits given to the constructor set how many entries and name bytes go
 * into a run, so small ones force a merge. A taken name lasts until the next take, so the helpers
 * copy it at once.
 */
#include "query/listing.hpp"

#include "query_testing/fixture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace query {
namespace {

using query_test::TempFolder;

TEST(Listing, ListsNamesInAscendingByteOrderWhereverTheyFirstDiffer) {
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
        // 7919 shares no factor with 1000, so the 300 numbers are distinct and come in scattered
        // order: 0, 919, 838 and so on. A repeated number would name the same file twice and break
        // the size check.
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
    // std::string compares its characters as unsigned bytes, so \xFF sorts after \x7F here too,
    // even where char is signed.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(listed, names);
}

// Owns a copy of the name, so it can outlive the listing the entry came from.
struct Named {
    std::string name;
    EntryKind kind = EntryKind::Other;
    friend bool operator==(const Named&, const Named&) = default;
};

std::vector<Named> take_all(Listing& listing) {
    std::vector<Named> taken;
    while (!listing.empty()) {
        const DirEntry entry = listing.take();
        taken.push_back(Named{std::string(entry.name), entry.kind});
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
        // 7919 shares no factor with 200 either, so each number from 0 to 199 appears once. Padded
        // to seven digits, the names differ only in a few bytes between a long shared front and
        // back.
        std::snprintf(name, sizeof name, "entry-%07d-of-the-scanner-at-the-front-desk.txt",
                      i * 7919 % 200);
        names.emplace_back(name);
    }
    // A fixed seed gives the same names on each run, so a failure can be repeated.
    std::mt19937 random(7);
    const std::string_view alphabet("ab\x80\xFF", 4);
    for (int i = 0; i < 300; ++i) {
        // One to ten bytes out of four values: short names from a small alphabet often share their
        // beginnings and ends.
        std::string name(1 + random() % 10, 'a');
        for (char& c : name) {
            c = alphabet[random() % alphabet.size()];
        }
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    // The random names repeat, and std::unique removes only equal neighbours, so the sort has to
    // come first. The callers rely on the sorted order as well.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

TEST(Listing, MergesItsRunsIntoAscendingByteOrderKeepingEachEntrysKind) {
    std::vector<Named> expected;
    std::mt19937 random(11);
    for (std::string& name : awkward_names()) {
        // A random kind goes with each name, so a kind that ended up with another entry would show
        // in the comparison.
        expected.push_back(Named{std::move(name), static_cast<EntryKind>(random() % 4)});
    }
    // Long names that share next to nothing, of alphabets that take 1 bit, 7 bits and whole
    // bytes: runs of many blocks.
    const auto long_names = [&random](unsigned alphabet) {
        std::vector<Named> names;
        for (int i = 0; i < 3000; ++i) {
            std::string name(100 + random() % 150, 'x');
            for (char& c : name) {
                // Takes the top end of the byte range: an alphabet of 2 gives 254 and 255, one of
                // 128 gives 128 to 255, and one of 129 reaches down to 127.
                c = static_cast<char>(256 - alphabet + random() % alphabet);
            }
            names.push_back(Named{std::move(name), static_cast<EntryKind>(random() % 4)});
        }
        std::sort(names.begin(), names.end(),
                  [](const Named& a, const Named& b) { return a.name < b.name; });
        return names;
    };
    const std::vector<Named> bits1 = long_names(2);
    const std::vector<Named> bits7 = long_names(128);
    // 129 different bytes are one more than 7 bits can tell apart, so these names need whole
    // bytes.
    const std::vector<Named> raw = long_names(129);

    struct Case {
        std::size_t entries;
        std::size_t bytes;
        const std::vector<Named>* names;
    };
    // Small entry limits give many runs to merge, and the limit of 64 bytes cuts runs by the
    // length of their names instead. The full limits are tried with each set of names, and 1000
    // entries split the 3000 raw names into several runs.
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
        // Shuffles a copy, because the sorted original is the expected result.
        std::shuffle(order.begin(), order.end(), random);
        Listing listing(c.entries, c.bytes);
        for (const Named& named : order) {
            listing.add(named.name, named.kind);
        }
        // Ends the adding; entries are taken only after this call.
        listing.finish();
        EXPECT_EQ(listing.size(), c.names->size());
        EXPECT_EQ(take_all(listing), *c.names) << c.entries << " entries, " << c.bytes << " bytes";
    }

    // A listing that was given nothing must still finish and be empty.
    Listing none(2, 64);
    none.finish();
    EXPECT_TRUE(none.empty());
}

// A walk's listing keeps what can be a candidate, what it may enter and what it must look at to
// know, each with the kind the folder gave it; nothing else takes memory.
TEST(Listing, KeepsForAWalkOnlyCandidatesFoldersAndWhatMustBeLookedAt) {
    TempFolder dir;
    dir.file("a.qbox");
    dir.file("B.QBOX");
    dir.file("notes.txt");
    dir.file(".qbox");
    dir.folder("sub");
    dir.folder("sub.qbox");
    dir.symlink("notes.txt", "link");
    // A pipe has the right ending but is no regular file, so it may appear only when everything is
    // kept.
    ASSERT_EQ(::mkfifo((dir / "pipe.qbox").c_str(), 0600), 0);
    const auto listed = [&](Keep keep) {
        // Opens the folder anew for each listing, so each one reads it from the start. The
        // descriptor stays the test's own to close after the call.
        const int fd = ::open(dir.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        auto listing = list_open_folder(fd, keep);
        ::close(fd);
        EXPECT_TRUE(listing.has_value());
        return listing ? take_all(*listing) : std::vector<Named>{};
    };
    const Named a{"a.qbox", EntryKind::Regular};
    const Named b{"B.QBOX", EntryKind::Regular};
    const Named link{"link", EntryKind::Link};
    // B comes before a because its byte is 0x42 and that of a is 0x61. The link stays although its
    // name does not end in .qbox, as only a look at its target can tell what it is. A bare .qbox
    // has nothing before the ending and is no candidate.
    EXPECT_EQ(listed(Keep::Candidates), (std::vector<Named>{b, a, link}));
    EXPECT_EQ(listed(Keep::CandidatesAndFolders),
              (std::vector<Named>{
                  b, a, link, {"sub", EntryKind::Folder}, {"sub.qbox", EntryKind::Folder}}));
    EXPECT_EQ(listed(Keep::Everything), (std::vector<Named>{{".qbox", EntryKind::Regular},
                                                            b,
                                                            a,
                                                            link,
                                                            {"notes.txt", EntryKind::Regular},
                                                            {"pipe.qbox", EntryKind::Other},
                                                            {"sub", EntryKind::Folder},
                                                            {"sub.qbox", EntryKind::Folder}}));
}

TEST(Listing, KeepsATakenNameUntilTheNextTakeWhereverTheListingMoves) {
    // A chunk of 1 spreads the three names over three runs, and the full size keeps them in one;
    // the name must last in both forms.
    for (const std::size_t chunk : {std::size_t{1}, Listing::CHUNK_ENTRIES}) {
        Listing listing(chunk, Listing::CHUNK_BYTES);
        for (const char* name : {"b", "a", "c"}) {
            listing.add(name, EntryKind::Regular);
        }
        listing.finish();
        std::vector<Listing> moved;
        // Holds on to the entry itself, not a copy of its name, since the lifetime of that name is
        // what is tested.
        const DirEntry first = listing.take();
        moved.push_back(std::move(listing));
        // Growing the vector moves the listing again and again while the first name is still held.
        for (int i = 0; i < 20; ++i) {
            moved.emplace_back(); // the vector moves what it holds
        }
        // Read before the next line takes another entry, which ends the promise for this name.
        EXPECT_EQ(first.name, "a");
        EXPECT_EQ(moved.front().take().name, "b");
        EXPECT_EQ(moved.front().take().name, "c");
        EXPECT_TRUE(moved.front().empty());
    }
}

} // namespace
} // namespace query
