/*
 * Extracts a small container into a private directory below a scratch TMPDIR and checks which
 * path, if any, reaches the opener. Most tests call open_content_file directly with an optional
 * TempDir that the first call fills and later calls reuse or replace. The others make the TempDir
 * themselves and lend its held folder to a ContentOpening, which works on its own thread. There
 * the directory is declared first, so that it outlives the opening, and the recorded launches are
 * read after the opening's scope has ended, because the list has no lock.
 */
#include "content_file/open_content.hpp"

#include "content_file_testing/support.hpp"

#include <gtest/gtest.h>
#include <qbox_testing/zip_builder.hpp>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using content_file::LaunchResult;
using content_file::TempDir;
using content_file_testing::ScopedEnv;
using content_file_testing::ScratchFolder;

// A scratch folder with its own TMPDIR and one good container "good.qbox" holding "report.pdf".
class OpenContent : public ::testing::Test {
  protected:
    OpenContent() : tmpdir_("TMPDIR", (scratch_.path() / "tmp").string()) {
        // mkdtemp makes only the last part of its path, so the folder TMPDIR names has to exist
        // before the first open.
        std::filesystem::create_directories(tmp());
        qbox_testing::write_container(good(), qbox_testing::tabulet_text("report.pdf"),
                                      "report.pdf", "%PDF-1.7 content");
    }

    std::filesystem::path tmp() const { return scratch_.path() / "tmp"; }
    std::filesystem::path good() const { return scratch_.path() / "good.qbox"; }

    // The iterator gives no fixed order, so whole-list comparisons suit the tests here, which
    // expect at most one entry.
    std::vector<std::filesystem::path> tmp_entries() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(tmp())) {
            found.push_back(entry.path());
        }
        return found;
    }

    // A launcher that remembers what it was given and answers `error` if set.
    content_file::Launcher recorder(std::optional<std::string> error = std::nullopt) {
        // Holds the fixture by pointer and the error by value. The file is recorded before the
        // answer is chosen, so a failing opener leaves a trace too. With a ContentOpening this
        // runs on the worker thread.
        return [this, error](const std::filesystem::path& file, std::stop_token) -> LaunchResult {
            launched_.push_back(file);
            if (error) {
                return std::unexpected(content_file::LaunchError{*error});
            }
            return {};
        };
    }

    // The order matters: tmpdir_ is built from the path of scratch_, and on the way out TMPDIR is
    // restored before the folder goes.
    ScratchFolder scratch_;
    ScopedEnv tmpdir_;
    std::vector<std::filesystem::path> launched_;
};

TEST_F(OpenContent, FirstUseMakesOnePrivateDirectoryAndLaterUsesReuseIt) {
    std::optional<TempDir> content_dir;
    EXPECT_EQ(content_file_testing::message_of(
                  content_file::open_content_file(good(), content_dir, recorder())),
              std::nullopt);
    ASSERT_TRUE(content_dir);
    auto found = tmp_entries();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], content_dir->path());
    // The middle number is the id of the creating process and the last six characters are
    // mkdtemp's, as in quirebox-query-4242-a1B2c3. creator_of takes such a name apart again to
    // find stale directories.
    EXPECT_TRUE(std::regex_match(found[0].filename().string(),
                                 std::regex("quirebox-query-[0-9]+-[A-Za-z0-9]{6}")));
    struct stat info {};
    ASSERT_EQ(::stat(found[0].c_str(), &info), 0);
    // The mask 07777 keeps the set-id and sticky bits as well, so one of those would fail the
    // comparison too.
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    // The copy is read-only. The user made it writable, changed it and locked it again; the
    // next open still extracts afresh into the same directory.
    const std::filesystem::path copy = content_dir->path() / "report.pdf";
    ASSERT_EQ(::stat(copy.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0400u);
    ASSERT_EQ(::chmod(copy.c_str(), 0600), 0);
    content_file_testing::write_text(copy, "scribbled");
    ASSERT_EQ(::chmod(copy.c_str(), 0400), 0);
    EXPECT_EQ(content_file_testing::message_of(
                  content_file::open_content_file(good(), content_dir, recorder())),
              std::nullopt);
    // The same single entry as before: the second open made no directory of its own.
    EXPECT_EQ(tmp_entries(), found);
    ASSERT_EQ(launched_.size(), 2u);
    for (const auto& file : launched_) {
        EXPECT_EQ(file, found[0] / "report.pdf");
    }
    // The scribbled text is gone although the mode was back at 0400, so an unchanged mode does not
    // make the old copy count as current.
    EXPECT_EQ(content_file_testing::read_text(found[0] / "report.pdf"), "%PDF-1.7 content");
    // Each copy, the replacing one too, is read-only once written.
    ASSERT_EQ(::stat((found[0] / "report.pdf").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0400u);

    // The destructor empties the directory and removes it. The copy's mode 0400 is no obstacle,
    // since unlinking needs write permission on the directory and not on the file.
    content_dir.reset(); // as when the window closes and AppState goes
    EXPECT_TRUE(tmp_entries().empty());
}

TEST_F(OpenContent, AnUnusableTemporaryFolderIsReportedAndTriedAgainNextTime) {
    std::optional<TempDir> content_dir;
    {
        // Hides the fixture's TMPDIR until the inner scope ends. temp_base reads the variable on
        // each call, so the later open sees the good folder again.
        ScopedEnv missing("TMPDIR", (scratch_.path() / "missing").string());
        auto message = content_file_testing::message_of(
            content_file::open_content_file(good(), content_dir, recorder()));
        ASSERT_TRUE(message);
        EXPECT_EQ(*message,
                  "Cannot make somewhere to put the content file in " +
                      (scratch_.path() / "missing").string() + ": " +
                      std::make_error_code(std::errc::no_such_file_or_directory).message());
        // Still empty after the failure, which is what lets the next call try to create the
        // directory again.
        EXPECT_FALSE(content_dir);
        EXPECT_TRUE(launched_.empty());
    }
    EXPECT_EQ(content_file_testing::message_of(
                  content_file::open_content_file(good(), content_dir, recorder())),
              std::nullopt);
    EXPECT_TRUE(content_dir);
}

TEST_F(OpenContent, AFailedExtractionIsReportedWithTheContainerTextAndKeepsTheDirectory) {
    std::filesystem::path newer = scratch_.path() / "newer.qbox";
    // The last argument is the version written into the container, one that the reader refuses.
    qbox_testing::write_container(newer, qbox_testing::tabulet_text("report.pdf", {}, "1.2"),
                                  "report.pdf", "data");
    std::optional<TempDir> content_dir;
    auto message = content_file_testing::message_of(
        content_file::open_content_file(newer, content_dir, recorder()));
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, "Cannot read the content file: quirebox_version \"1.2\" is not one this "
                        "build implements (SPEC 3)");
    // The directory was made before the extraction failed and is kept for the next open; the
    // opener was not reached.
    EXPECT_TRUE(content_dir);
    EXPECT_TRUE(launched_.empty());
}

TEST_F(OpenContent, AFailingOpenerIsReportedAndTheExtractedFileStays) {
    std::optional<TempDir> content_dir;
    auto message = content_file_testing::message_of(
        content_file::open_content_file(good(), content_dir, recorder("no handler")));
    // Comparing the optional itself means that an unexpected success, a nullopt, fails here
    // without being dereferenced.
    EXPECT_EQ(message, "Nothing opened it: no handler");
    ASSERT_TRUE(content_dir);
    EXPECT_EQ(content_file_testing::read_text(content_dir->path() / "report.pdf"),
              "%PDF-1.7 content");
}

TEST_F(OpenContent, UsesTheDesktopOpenerFromPath) {
    // Status 9 would mean that the file was missing or incomplete when the opener ran. Status 3 in
    // the message therefore shows two things: the content was complete by then, and the opener's
    // own failure is passed on.
    content_file_testing::write_script(
        scratch_.path() / "bin", "xdg-open",
        "[ \"$(cat \"$1\")\" = '%PDF-1.7 content' ] || exit 9; exit 3");
    ScopedEnv path("PATH", content_file_testing::path_with(scratch_.path() / "bin"));
    std::optional<TempDir> content_dir;
    // Declared before the launcher made from it, so it is destroyed after it.
    content_file::OpenerReaper reaper;
    const auto launch = content_file::desktop_launcher(reaper);
    EXPECT_EQ(content_file_testing::message_of(
                  content_file::open_content_file(good(), content_dir, launch)),
              "Nothing opened it: xdg-open exited with status 3");

    // The launcher and the directory stay the same and only the script changes, so the first
    // failure must leave nothing behind that spoils the next open.
    content_file_testing::write_script(scratch_.path() / "bin", "xdg-open", "exit 0");
    EXPECT_EQ(content_file_testing::message_of(
                  content_file::open_content_file(good(), content_dir, launch)),
              std::nullopt);
}

TEST_F(OpenContent, OnItsOwnThreadItReportsProgressAndItsOutcomeAndWakesTheWindow) {
    auto directory = TempDir::create("opening-");
    ASSERT_TRUE(directory);
    // Atomic because the callback may run on the worker thread while this one polls, and declared
    // outside the scope so that it outlives the opening.
    std::atomic<int> wakes{0};
    std::optional<content_file::OpenResult> outcome;
    content_file::ContentOpening::Progress progress;
    {
        content_file::ContentOpening opening(good(), directory->folder(), recorder(),
                                             content_file::qbox_extractor(), [&] { ++wakes; });
        EXPECT_EQ(opening.container(), good());
        // take_outcome does not wait: it gives nothing until the work is done. The limit of 5000
        // rounds with a 1 ms sleep keeps a stuck worker from hanging the test here.
        for (int i = 0; i < 5000 && !outcome; ++i) {
            outcome = opening.take_outcome();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Read after the outcome has arrived, so these are the final numbers.
        progress = opening.progress();
        EXPECT_FALSE(opening.take_outcome()) << "handed out once";
    }
    ASSERT_TRUE(outcome);
    EXPECT_EQ(content_file_testing::message_of(*outcome), std::nullopt);
    // "%PDF-1.7 content" has 8 + 1 + 7 = 16 bytes, all of them written.
    EXPECT_EQ(progress.written, 16u);
    EXPECT_EQ(progress.size, 16u);
    // A lower bound, as the exact number of wakes is not part of what is checked.
    EXPECT_GE(wakes.load(), 1);
    EXPECT_EQ(launched_, std::vector<std::filesystem::path>{directory->path() / "report.pdf"});
}

TEST_F(OpenContent, StoppedOnceTheFileIsWrittenItRemovesItAndOpensNothing) {
    auto directory = TempDir::create("opening-");
    ASSERT_TRUE(directory);
    std::atomic<bool> written{false};
    // The real extraction, then a wait for the stop request before the opener would run.
    auto extract_then_wait = [&](const std::filesystem::path& container,
                                 const qbox::HeldFolder& into,
                                 const qbox::ExtractProgress& progress) {
        auto result = qbox::extract_content_file(container, into, progress);
        // Set after the extraction has returned, so the stop below cannot come before the file is
        // there.
        written = true;
        // progress answers false once a stop is requested. The loop has no limit of its own and
        // relies on the opening's destructor to ask for the stop.
        while (progress(16, 16)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Reports the extraction's success in spite of the stop, so the opening itself has to
        // notice the request, remove the file and skip the opener.
        return result;
    };
    {
        content_file::ContentOpening opening(good(), directory->folder(), recorder(),
                                             extract_then_wait);
        for (int i = 0; i < 5000 && !written; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Leaving the scope after this check destroys the opening, which requests the stop. The
        // checks below need the worker to have finished by then.
        ASSERT_TRUE(written);
    }
    EXPECT_TRUE(std::filesystem::is_empty(directory->path()));
    EXPECT_TRUE(launched_.empty());
}

// A temporary-files cleaner removes the folder between two opens: the second open makes a new
// private folder and works.
TEST_F(OpenContent, AFolderRemovedSinceTheLastOpenIsMadeAgain) {
    std::optional<TempDir> content_dir;
    ASSERT_EQ(content_file_testing::message_of(
                  content_file::open_content_file(good(), content_dir, recorder())),
              std::nullopt);
    // A copy, because the next open replaces content_dir and its path with it.
    const std::filesystem::path first = content_dir->path();
    // content_dir still holds a descriptor of the removed directory. usable() turns false
    // nevertheless: the held directory has no links left and its name leads nowhere.
    std::filesystem::remove_all(first);

    EXPECT_EQ(content_file_testing::message_of(
                  content_file::open_content_file(good(), content_dir, recorder())),
              std::nullopt);
    ASSERT_EQ(launched_.size(), 2u);
    EXPECT_EQ(launched_[1], content_dir->path() / "report.pdf");
    EXPECT_EQ(content_file_testing::read_text(launched_[1]), "%PDF-1.7 content");
    EXPECT_EQ(tmp_entries(), std::vector<std::filesystem::path>{content_dir->path()});
}

// Someone else then makes a 0777 folder of the same name: nothing is written there or handed
// out from there, a new private folder is made, and dropping ours leaves theirs as it is.
TEST_F(OpenContent, AFolderPutInItsPlaceIsNotUsed) {
    std::optional<TempDir> content_dir;
    ASSERT_EQ(content_file_testing::message_of(
                  content_file::open_content_file(good(), content_dir, recorder())),
              std::nullopt);
    const std::filesystem::path name = content_dir->path();
    std::filesystem::remove_all(name);
    std::filesystem::create_directory(name);
    // Set separately because the file-creation mask would take bits from the mode at creation; a
    // mask of 022 would leave 0755.
    ASSERT_EQ(::chmod(name.c_str(), 0777), 0);
    content_file_testing::write_text(name / "theirs.txt", "theirs");

    EXPECT_EQ(content_file_testing::message_of(
                  content_file::open_content_file(good(), content_dir, recorder())),
              std::nullopt);
    // The name exists again but leads to another inode than the held directory, so it is given up
    // and mkdtemp picks a free one.
    EXPECT_NE(content_dir->path(), name);
    ASSERT_EQ(launched_.size(), 2u);
    EXPECT_EQ(launched_[1], content_dir->path() / "report.pdf");
    EXPECT_FALSE(std::filesystem::exists(name / "report.pdf"));

    // Removes the second directory. The first was let go when it was replaced, and its name was
    // spared because it no longer led to the held inode.
    content_dir.reset();
    EXPECT_EQ(tmp_entries(), std::vector<std::filesystem::path>{name});
    EXPECT_EQ(content_file_testing::read_text(name / "theirs.txt"), "theirs");
}

// The swap happens while the file is being written: it goes into the folder held open, and
// its path, which now leads into the other folder, is not handed to the opener.
TEST_F(OpenContent, AFolderSwappedDuringTheExtractionIsNotHandedOut) {
    auto directory = TempDir::create("opening-");
    ASSERT_TRUE(directory);
    const std::filesystem::path name = directory->path();
    const std::filesystem::path aside = scratch_.path() / "aside";
    auto extract_then_swap = [&](const std::filesystem::path& container,
                                 const qbox::HeldFolder& into,
                                 const qbox::ExtractProgress& progress) {
        // A rename keeps the inode, so the descriptor in into follows the directory to its new
        // place while the old name becomes free. Both places lie in the scratch folder, since
        // rename cannot cross file systems.
        std::filesystem::rename(name, aside);
        std::filesystem::create_directory(name);
        ::chmod(name.c_str(), 0777);
        // Writes through the held descriptor and succeeds, so the swap has to be found by
        // comparing the name with the held directory afterwards.
        return qbox::extract_content_file(container, into, progress);
    };
    std::optional<content_file::OpenResult> outcome;
    {
        content_file::ContentOpening opening(good(), directory->folder(), recorder(),
                                             extract_then_swap);
        for (int i = 0; i < 5000 && !outcome; ++i) {
            outcome = opening.take_outcome();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ASSERT_TRUE(outcome);
    EXPECT_EQ(content_file_testing::message_of(*outcome),
              "The private folder " + name.string() + " was changed by someone else; try again.");
    EXPECT_TRUE(launched_.empty());
    // Nothing was written by way of the name, which now leads to the newly made folder.
    EXPECT_TRUE(std::filesystem::is_empty(name));
    EXPECT_TRUE(std::filesystem::is_empty(aside)) << "the written copy is removed again";
}

} // namespace
