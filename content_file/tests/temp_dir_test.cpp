/*
 * Runs TempDir, creator_of and remove_stale_dirs against the real file system. The tests that make
 * or sweep folders first point TMPDIR at a place of their own through ScopedEnv, so that listing a
 * scratch folder shows what a call made or left behind. Declaration order matters: the scratch
 * folder comes first and the TempDir later, so the TempDir is dropped while its parent still
 * exists. The name ties the two halves together: create() writes the process id into it,
 * creator_of reads it back, and the sweep of stale folders is checked against names of ended,
 * living and unrelated creators.
 */
#include "content_file/temp_dir.hpp"

#include "content_file_testing/support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <utility>

namespace {

using content_file::TempDir;
using content_file_testing::ScopedEnv;
using content_file_testing::ScratchFolder;

// Lists one level only, without "." and "..", in no particular order; a folder that is missing
// makes the iterator throw, which fails the test.
std::vector<std::filesystem::path> entries(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        found.push_back(entry.path());
    }
    return found;
}

// Masks off the file type and keeps the permission, set-id and sticky bits: 040700 becomes 0700.
// stat follows links, so a link would report its target's mode. If stat fails, the expectation is
// recorded and the zeroed struct gives 0.
unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

// The umask belongs to the whole process, so the old one is put back by the destructor, which also
// runs when a failing ASSERT leaves the test early.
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
        // Set after the scratch folder was made, so that the mask acts on the directory under test
        // and not on its parent.
        UmaskOf umask(mask);
        auto dir = TempDir::create("quirebox-query-");
        ASSERT_TRUE(dir) << dir.error().error.message();
        auto found = entries(scratch.path());
        // Exactly one entry: neither a second try nor a helper file may be left beside the
        // directory.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0], dir->path());
        EXPECT_TRUE(std::filesystem::is_directory(dir->path()));
        // The creator's process id is in the name, for the cleanup of a killed run's folder.
        EXPECT_TRUE(std::regex_match(
            dir->path().filename().string(),
            std::regex("quirebox-query-" + std::to_string(::getpid()) + "-[A-Za-z0-9]{6}")))
            << dir->path();
        // Under mask 0277 a plain mkdir with 0700 would give 0700 & ~0277 = 0500, so this holds
        // only if the mode does not depend on the mask.
        EXPECT_EQ(mode_of(dir->path()), 0700u) << "umask " << mask;
    }
}

TEST(TempDir, TwoDirectoriesGetDifferentNames) {
    ScratchFolder scratch;
    ScopedEnv tmpdir("TMPDIR", scratch.path().string());
    // Both stay alive together and share prefix and process id, so only the random suffix can tell
    // them apart.
    auto first = TempDir::create("quirebox-query-");
    auto second = TempDir::create("quirebox-query-");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->path(), second->path());
}

TEST(TempDir, IsRemovedWithEverythingInItWhenDestroyed) {
    ScratchFolder scratch;
    ScopedEnv tmpdir("TMPDIR", scratch.path().string());
    // Copied out of the block, because the path is still needed after its TempDir has gone.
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
    // The 0400 on the file does not hinder this: deleting an entry needs write permission on the
    // folder that holds it, not on the file.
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
        // Ownership passes from `created` to `moved` to `holder`. `moved` is destroyed at the
        // closing brace, `created` only at the end of the test, and neither may take the directory
        // with it.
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

TEST(TempDir, ReportsTheFolderAndTheSystemErrorWhenTmpdirIsUnusable) {
    ScratchFolder scratch;
    content_file_testing::write_text(scratch.path() / "plain-file", "");
    // Nothing can be made below either path: the first does not exist, the second is not a
    // directory.
    for (const std::filesystem::path& tmp :
         {scratch.path() / "missing", scratch.path() / "plain-file"}) {
        ScopedEnv tmpdir("TMPDIR", tmp.string());
        auto dir = TempDir::create("quirebox-query-");
        ASSERT_FALSE(dir) << tmp;
        // The error names the folder TMPDIR gave, which also shows that no other folder was used
        // instead.
        EXPECT_EQ(dir.error().folder, tmp);
        EXPECT_FALSE(dir.error().error.message().empty());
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
        // Changed back while the directory still exists: a path that was relative to the scratch
        // folder would now lead elsewhere, both for the check below and for the removal at the end
        // of the block.
        std::filesystem::current_path(old_cwd);
        EXPECT_TRUE(std::filesystem::is_directory(dir->path()));
    }
    std::filesystem::current_path(old_cwd);
    EXPECT_TRUE(entries(scratch.path()).empty());
}

// What a cleaner or another user may do to the folder after it was made; each leaves it
// untrusted, and dropping it then removes only what is ours.
TEST(TempDir, IsNoLongerUsableOnceItsNameLeadsElsewhereOrItsModeChanged) {
    // `change` is a plain function pointer, so the lambdas in the table must capture nothing;
    // whatever they need comes in as `dir` and `aside`.
    struct Case {
        const char* what;
        void (*change)(const std::filesystem::path& dir, const std::filesystem::path& aside);
        bool impostor; // something else now has the name, and must survive the drop
    };
    const Case cases[] = {
        {"removed", [](const auto& dir, const auto&) { std::filesystem::remove_all(dir); }, false},
        {"replaced by a 0777 folder",
         [](const auto& dir, const auto&) {
             std::filesystem::remove_all(dir);
             std::filesystem::create_directory(dir);
             ::chmod(dir.c_str(), 0777);
             content_file_testing::write_text(dir / "theirs", "theirs");
         },
         true},
        {"moved away, a 0700 folder in its place",
         [](const auto& dir, const auto& aside) {
             std::filesystem::rename(dir, aside);
             std::filesystem::create_directory(dir);
             ::chmod(dir.c_str(), 0700);
             content_file_testing::write_text(dir / "theirs", "theirs");
         },
         true},
        {"replaced by a link to a 0700 folder",
         [](const auto& dir, const auto& aside) {
             // Following the link leads to the very directory that was made, with the right owner
             // and mode, so the link itself has to be noticed.
             std::filesystem::rename(dir, aside);
             std::filesystem::create_directory_symlink(aside, dir);
         },
         true},
        {"opened up to 0755", [](const auto& dir, const auto&) { ::chmod(dir.c_str(), 0755); },
         false},
    };
    for (const Case& c : cases) {
        ScratchFolder scratch;
        ScopedEnv tmpdir("TMPDIR", scratch.path().string());
        const std::filesystem::path aside = scratch.path() / "aside";
        // An optional, so that the drop happens at the reset() below and its effect can be checked
        // within the same round.
        std::optional<TempDir> dir;
        dir.emplace(std::move(*TempDir::create("quirebox-query-")));
        ASSERT_TRUE(dir->usable()) << c.what;
        const std::filesystem::path path = dir->path();
        c.change(path, aside);
        EXPECT_FALSE(dir->usable()) << c.what;
        dir.reset();
        // The two replacement folders are recognised by their "theirs" file; the link case has no
        // such file, and there the link itself must remain.
        if (c.impostor) {
            EXPECT_TRUE(std::filesystem::exists(path / "theirs") ||
                        std::filesystem::is_symlink(path))
                << c.what << ": the folder in its place was touched";
        } else {
            // Covers two cases: the removed folder, where the drop finds nothing, and the one at
            // 0755, which is still ours and so is removed although it is no longer usable.
            EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
        }
    }
}

TEST(TempDir, AFolderOfThisNameMadeByAnotherUserIsNeverTrusted) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a folder to another user";
    }
    ScratchFolder scratch;
    ScopedEnv tmpdir("TMPDIR", scratch.path().string());
    auto dir = TempDir::create("quirebox-query-");
    ASSERT_TRUE(dir);
    // Only the owner changes here; name, mode and the directory itself stay as create() left them.
    ASSERT_EQ(::chown(dir->path().c_str(), 65534, 65534), 0);
    EXPECT_FALSE(dir->usable());
}

TEST(PrivateDirName, GivesTheCreatorOnlyForNamesThatCreateMakes) {
    struct Case {
        std::string_view name;
        std::optional<pid_t> pid;
    };
    // An accepted name splits into prefix, process id, "-" and six letters or digits:
    // "quirebox-query-4242-aB3xY9" gives 4242. The other rows break one part each and give
    // nothing.
    const Case cases[] = {
        {"quirebox-query-4242-aB3xY9", 4242},
        {"quirebox-query-1-000000", 1},
        {"quirebox-query-aB3xY9", std::nullopt},      // made before the id went into the name
        {"quirebox-query--aB3xY9", std::nullopt},     // no id
        {"quirebox-query-0042-aB3xY9", std::nullopt}, // not how an id is written
        {"quirebox-query-42-aB3xY", std::nullopt},    // five characters
        {"quirebox-query-42-aB3xY9z", std::nullopt},  // seven
        {"quirebox-query-42-aB.xY9", std::nullopt},   // not a letter or digit
        {"quirebox-query-4x2-aB3xY9", std::nullopt},  // not digits
        {"quirebox-query-99999999999999-aB3xY9", std::nullopt}, // beyond any id
        {"other-4242-aB3xY9", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(content_file::creator_of(c.name, "quirebox-query-"), c.pid) << c.name;
    }
}

// A process id that belonged to a process that has ended (and been collected).
pid_t ended_process() {
    // The child leaves through _exit, so it neither runs on into the tests nor writes out the
    // parent's buffered output a second time.
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    // The wait is needed for the id to count as ended: an uncollected child stays in the process
    // table, and its id still looks alive.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST(StaleDirs, OnlyThisUsersFoldersWhoseCreatorEndedAreRemoved) {
    ScratchFolder scratch;
    ScopedEnv tmpdir("TMPDIR", scratch.path().string());
    const std::filesystem::path base = scratch.path();
    const std::string dead = std::to_string(ended_process());
    const std::string alive = std::to_string(::getppid());
    const std::string self = std::to_string(::getpid());
    // Sets mode 0700 whatever the umask, so the folders that are kept are kept for their name or
    // owner and not for their mode. The file inside shows later whether a folder was emptied.
    auto folder = [&](const std::string& name) {
        std::filesystem::create_directory(base / name);
        ::chmod((base / name).c_str(), 0700);
        content_file_testing::write_text(base / name / "report.pdf", "pdf");
        return base / name;
    };
    // A killed run's folder, with a read-only copy and a nested folder inside.
    const auto stale = folder("quirebox-query-" + dead + "-aB3xY9");
    ::chmod((stale / "report.pdf").c_str(), 0400);
    std::filesystem::create_directories(stale / "nested" / "deeper");
    content_file_testing::write_text(stale / "nested" / "deeper" / "x", "x");
    // Kept: a living creator, this process, another program's prefix, a name without an id.
    const std::vector<std::filesystem::path> kept = {
        folder("quirebox-query-" + alive + "-cD4eF5"),
        folder("quirebox-query-" + self + "-gH6iJ7"),
        folder("other-" + dead + "-kL8mN9"),
        folder("quirebox-query-oP0qR1"),
    };
    // Kept: a link and a file with a stale folder's name; the link's target is not emptied.
    const auto target = folder("target");
    std::filesystem::create_directory_symlink(target,
                                              base / ("quirebox-query-" + dead + "-sT2uV3"));
    content_file_testing::write_text(base / ("quirebox-query-" + dead + "-wX4yZ5"), "file");
    // Only root can give a folder away, so for other users this stays empty and its check below is
    // skipped.
    std::optional<std::filesystem::path> foreign;
    if (::geteuid() == 0) {
        foreign = folder("quirebox-query-" + dead + "-fO6rE7");
        ASSERT_EQ(::chown(foreign->c_str(), 65534, 65534), 0);
    }

    // The ended id is in four names, or five when run as root, yet only `stale` counts: the others
    // have another prefix, are a link or a plain file, or belong to another user.
    EXPECT_EQ(content_file::remove_stale_dirs("quirebox-query-"), 1u);
    EXPECT_FALSE(std::filesystem::exists(stale));
    for (const auto& path : kept) {
        EXPECT_TRUE(std::filesystem::exists(path / "report.pdf")) << path;
    }
    // Checks the content and not just the folder, since a removal that followed the link would
    // empty the target.
    EXPECT_TRUE(std::filesystem::exists(target / "report.pdf"));
    EXPECT_TRUE(std::filesystem::is_symlink(base / ("quirebox-query-" + dead + "-sT2uV3")));
    EXPECT_TRUE(std::filesystem::is_regular_file(base / ("quirebox-query-" + dead + "-wX4yZ5")));
    if (foreign) {
        EXPECT_TRUE(std::filesystem::exists(*foreign / "report.pdf")) << "another user's";
    }
}

} // namespace
