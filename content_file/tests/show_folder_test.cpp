// "Show in folder" through its routes on a private session bus: the file manager when it is
// there, else the default opener on the folder (a fake xdg-open on PATH), on the worker too.
#include "content_file/show_folder.hpp"

#include "content_file_testing/support.hpp"
#include "portal_fakes/portal_fakes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using content_file_testing::ScopedEnv;
using content_file_testing::ScratchFolder;

// A container in a folder whose name needs care, and a fake xdg-open that writes its argument
// to "opened" and exits with `status`.
struct Showing {
    explicit Showing(int status = 0)
        : path("PATH", content_file_testing::path_with(scratch.path() / "bin")) {
        std::filesystem::create_directories(item.parent_path());
        content_file_testing::write_text(item, "PK");
        content_file_testing::write_script(scratch.path() / "bin", "xdg-open",
                                           "printf '%s' \"$1\" > '" + opened().string() +
                                               "'\nexit " + std::to_string(status));
    }
    std::filesystem::path opened() const { return scratch.path() / "opened"; }

    ScratchFolder scratch;
    ScopedEnv path;
    const std::filesystem::path item = scratch.path() / "two words #1" / "a.qbox";
    content_file::OpenerReaper reaper;
    const content_file::Launcher opener = [this](const std::filesystem::path& file,
                                                 std::stop_token stop) {
        return content_file::open_with_default_application(file, reaper, std::move(stop));
    };
};

TEST(ShowFolder, TheFileManagerSelectsTheItemAndNothingElseIsStarted) {
    portal_fakes::PrivateBus bus("");
    ASSERT_FALSE(bus.address().empty());
    portal_fakes::FakeFileManager manager;
    Showing showing;
    auto shown = content_file::show_in_folder(showing.item, "x11:2a", showing.opener);
    ASSERT_TRUE(shown) << shown.error().text();
    ASSERT_EQ(manager.uris().size(), 1u);
    EXPECT_TRUE(manager.uris()[0].ends_with("/two%20words%20%231/a.qbox")) << manager.uris()[0];
    EXPECT_FALSE(std::filesystem::exists(showing.opened()));
}

TEST(ShowFolder, WithNeitherFileManagerNorPortalTheOpenerGetsTheFolder) {
    portal_fakes::PrivateBus bus(""); // nothing offered on the bus
    ASSERT_FALSE(bus.address().empty());
    {
        Showing showing;
        auto shown = content_file::show_in_folder(showing.item, "", showing.opener);
        ASSERT_TRUE(shown) << shown.error().text();
        EXPECT_EQ(content_file_testing::read_text(showing.opened()),
                  showing.item.parent_path().string());
    }
    {
        // On the worker, and a failing opener is the message.
        Showing showing(3);
        content_file::FolderShowing worker(showing.item, "", showing.opener);
        std::optional<content_file::ShowResult> outcome;
        for (auto until = std::chrono::steady_clock::now() + 10s;
             !outcome && std::chrono::steady_clock::now() < until;) {
            outcome = worker.take_outcome();
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(outcome);
        ASSERT_FALSE(*outcome);
        EXPECT_EQ(outcome->error().text(),
                  "Cannot show it in its folder: xdg-open exited with status 3");
        EXPECT_FALSE(worker.take_outcome()); // handed out once
    }
}

} // namespace
