#include "content_file/temp_dir.hpp"

#include "content_file_testing/support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <utility>

namespace {

using content_file::TempDir;
using content_file_testing::ScopedEnv;
using content_file_testing::ScratchFolder;

std::vector<std::filesystem::path> entries(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        found.push_back(entry.path());
    }
    return found;
}

unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

class UmaskOf {
  public:
    explicit UmaskOf(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskOf() { ::umask(old_); }

  private:
    mode_t old_;
};

TEST(TempDir, IsMadeInTmpdirWithTheRandomSuffixAndOwnerOnlyPermissions) {
    // A mask that takes the owner's write bit must not leave a directory we cannot fill.
    for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0277}}) {
        ScratchFolder scratch;
        ScopedEnv tmpdir("TMPDIR", scratch.path().string());
        UmaskOf umask(mask);
        auto dir = TempDir::create("quirebox-query-");
        ASSERT_TRUE(dir) << dir.error().message();
        auto found = entries(scratch.path());
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0], dir->path());
        EXPECT_TRUE(std::filesystem::is_directory(dir->path()));
        EXPECT_TRUE(std::regex_match(dir->path().filename().string(),
                                     std::regex("quirebox-query-[A-Za-z0-9]{6}")))
            << dir->path();
        EXPECT_EQ(mode_of(dir->path()), 0700u) << "umask " << mask;
    }
}

TEST(TempDir, TwoDirectoriesGetDifferentNames) {
    ScratchFolder scratch;
    ScopedEnv tmpdir("TMPDIR", scratch.path().string());
    auto first = TempDir::create("quirebox-query-");
    auto second = TempDir::create("quirebox-query-");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->path(), second->path());
}

TEST(TempDir, IsRemovedWithEverythingInItWhenDestroyed) {
    ScratchFolder scratch;
    ScopedEnv tmpdir("TMPDIR", scratch.path().string());
    std::filesystem::path kept;
    {
        auto dir = TempDir::create("quirebox-query-");
        ASSERT_TRUE(dir);
        kept = dir->path();
        content_file_testing::write_text(kept / "report.pdf", "pdf");
        std::filesystem::create_directories(kept / "nested" / "deeper");
        content_file_testing::write_text(kept / "nested" / "deeper" / "x", "x");
        ::chmod((kept / "report.pdf").c_str(), 0400);
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_TRUE(entries(scratch.path()).empty());
}

TEST(TempDir, OnlyTheLastOwnerRemovesItAfterMoves) {
    ScratchFolder scratch;
    ScopedEnv tmpdir("TMPDIR", scratch.path().string());
    auto created = TempDir::create("quirebox-query-");
    ASSERT_TRUE(created);
    std::filesystem::path first_path = created->path();
    std::optional<TempDir> holder;
    {
        TempDir moved(std::move(*created));
        holder.emplace(std::move(moved));
    } // the moved-from objects are gone; the directory must not be
    EXPECT_TRUE(std::filesystem::is_directory(first_path));

    auto other = TempDir::create("quirebox-query-");
    ASSERT_TRUE(other);
    std::filesystem::path second_path = other->path();
    *holder = std::move(*other); // replacing an owner removes what it owned before
    EXPECT_FALSE(std::filesystem::exists(first_path));
    EXPECT_TRUE(std::filesystem::is_directory(second_path));
    holder.reset();
    EXPECT_FALSE(std::filesystem::exists(second_path));
}

TEST(TempDir, ReportsTheSystemErrorWhenTmpdirIsUnusable) {
    ScratchFolder scratch;
    content_file_testing::write_text(scratch.path() / "plain-file", "");
    for (const std::filesystem::path& tmp :
         {scratch.path() / "missing", scratch.path() / "plain-file"}) {
        ScopedEnv tmpdir("TMPDIR", tmp.string());
        auto dir = TempDir::create("quirebox-query-");
        ASSERT_FALSE(dir) << tmp;
        EXPECT_FALSE(dir.error().message().empty());
    }
}

TEST(TempDir, NameIsAbsoluteEvenForARelativeTmpdir) {
    ScratchFolder scratch;
    auto old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(scratch.path());
    {
        ScopedEnv tmpdir("TMPDIR", ".");
        auto dir = TempDir::create("quirebox-query-");
        ASSERT_TRUE(dir);
        EXPECT_TRUE(dir->path().is_absolute()) << dir->path();
        std::filesystem::current_path(old_cwd);
        EXPECT_TRUE(std::filesystem::is_directory(dir->path()));
    }
    std::filesystem::current_path(old_cwd);
    EXPECT_TRUE(entries(scratch.path()).empty());
}

} // namespace
