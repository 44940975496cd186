// The text boxql holds back: given back whole and in order, from memory or from its temporary
// file, and never reachable by a name in the temporary folder.
#include "boxql_held.hpp"

#include "query_testing/fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Sets TMPDIR for the test's life.
class TemporaryFolder {
  public:
    explicit TemporaryFolder(const std::string& folder) {
        if (const char* old = std::getenv("TMPDIR")) {
            old_ = old;
        }
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolder() {
        if (old_) {
            ::setenv("TMPDIR", old_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  private:
    std::optional<std::string> old_;
};

// Everything replayed, taking from each piece all but its last `keep` bytes, as a reader of
// whole records leaves a record cut at the end of a piece.
std::string replayed(boxql_cli::HeldText& held, std::size_t keep) {
    std::string out;
    auto done = held.replay([&out, keep](std::string_view piece) {
        const std::size_t take = piece.size() > keep ? piece.size() - keep : 0;
        out += piece.substr(0, take);
        return take;
    });
    EXPECT_TRUE(done.has_value()) << done.error();
    return out;
}

TEST(HeldText, GivesBackEverythingInOrderFromMemoryOrItsNamelessFile) {
    query_test::TempFolder tmp;
    TemporaryFolder set(tmp.str());
    std::string expected;
    for (std::size_t bound : {std::size_t{1} << 30, std::size_t{100}}) {
        boxql_cli::HeldText held(bound);
        expected.clear();
        for (int i = 0; i < 3000; ++i) {
            const std::string record = "row " + std::to_string(i) + "\n";
            held.text() += record;
            expected += record;
            ASSERT_TRUE(held.keep_bounded().has_value());
            // The file that holds the rows has no name: nothing is left behind by a kill.
            EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
        }
        EXPECT_EQ(replayed(held, 0), expected) << bound;
        if (bound == 100) {
            EXPECT_LT(held.text().size(), 100u);
        }
    }
    // A piece left partly unused comes back at the front of the next one.
    boxql_cli::HeldText held(10);
    for (int i = 0; i < 2000000; ++i) {
        held.text() += static_cast<char>('a' + i % 26);
        ASSERT_TRUE(held.keep_bounded().has_value());
    }
    const std::string all = replayed(held, 7);
    EXPECT_EQ(all.size(), 2000000u - 7);
    EXPECT_EQ(all.substr(0, 28), "abcdefghijklmnopqrstuvwxyzab");
    EXPECT_EQ(all.back(), static_cast<char>('a' + (2000000 - 8) % 26));
}

TEST(HeldText, SaysWhereItCouldNotHoldTheText) {
    TemporaryFolder set("/nonexistent-folder");
    boxql_cli::HeldText held(4);
    held.text() = "more than four";
    auto kept = held.keep_bounded();
    ASSERT_FALSE(kept.has_value());
    EXPECT_EQ(kept.error(), "cannot hold the rows in a temporary file in /nonexistent-folder: No "
                            "such file or directory");
}

} // namespace
