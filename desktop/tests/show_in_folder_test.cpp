// Show in folder's bus routes against a private session bus with a fake file manager and a fake
// OpenURI portal on it, and the file URIs they are given.
#include "desktop/show_in_folder.hpp"

#include "portal_fakes/portal_fakes.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using desktop::BusShow;
using portal_fakes::FakeFileManager;
using portal_fakes::FakeOpenUri;
using portal_fakes::PrivateBus;

TEST(FileUri, EncodesEveryByteOutsideTheUnreservedSet) {
    struct Case {
        std::string path;
        std::string uri;
    };
    // Escaping works on bytes, not characters: a space (0x20) becomes %20, é is two UTF-8 bytes
    // and becomes %C3%A9, and FF FE, which is no valid UTF-8, still yields %FF%FE. Only the
    // slashes between folders stay as they are.
    const Case cases[] = {
        {"/srv/a-b_c.d~e/Report2.qbox", "file:///srv/a-b_c.d~e/Report2.qbox"},
        {"/srv/two words/50% #1.qbox", "file:///srv/two%20words/50%25%20%231.qbox"},
        {"/srv/caf\xC3\xA9/\xFF\xFE.qbox", "file:///srv/caf%C3%A9/%FF%FE.qbox"},
        {"/srv/?&=+;:@!$'()*,[]", "file:///srv/%3F%26%3D%2B%3B%3A%40%21%24%27%28%29%2A%2C%5B%5D"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(desktop::file_uri(c.path), c.uri) << c.path;
    }
    // A relative path is taken from the working directory.
    EXPECT_EQ(desktop::file_uri("x y"), desktop::file_uri(std::filesystem::current_path() / "x y"));
}

// Gives each test a real file whose folder and name need escaping, including a byte that is not
// UTF-8. `scratch_` must stay declared before `item_`, since members are initialised in that order
// and the item's path is built from it.
class ShowInFolder : public ::testing::Test {
  protected:
    ShowInFolder() {
        std::filesystem::create_directories(item_.parent_path());
        std::ofstream(item_) << "PK";
    }
    scratch::Folder scratch_{"qq-show"};
    const std::filesystem::path item_ = scratch_.path() / "50% #1" / "caf\xC3\xA9 \xFF.qbox";
};

TEST_F(ShowInFolder, TheFileManagerGetsTheItemsEncodedUriAndTheStartupId) {
    // The bus comes before the fake, whose constructor connects through the address the bus
    // exports; on the way out the fake goes first, while the daemon still runs.
    PrivateBus bus("");
    ASSERT_FALSE(bus.address().empty());
    FakeFileManager manager;
    auto shown = desktop::show_with_file_manager(item_, "qq-startup-1");
    ASSERT_TRUE(shown) << shown.error().text();
    EXPECT_EQ(*shown, BusShow::Shown);
    // Only the random part of the path goes through `file_uri`; the escaped tail is spelled out,
    // so the code under test does not supply its own expectation.
    const std::string folder = desktop::file_uri(scratch_.path());
    // No waiting is needed: the fake stores what it was given before it sends its reply.
    EXPECT_EQ(manager.uris(),
              std::vector<std::string>{folder + "/50%25%20%231/caf%C3%A9%20%FF.qbox"});
    EXPECT_EQ(manager.startup_id(), "qq-startup-1");
}

TEST_F(ShowInFolder, WithoutAFileManagerOrPortalNobodyIsThere) {
    PrivateBus bus(""); // offers no portal for activation either
    ASSERT_FALSE(bus.address().empty());
    auto by_manager = desktop::show_with_file_manager(item_, "");
    // Finding nobody is a value, not an error, so the result must hold one before it is compared.
    ASSERT_TRUE(by_manager) << by_manager.error().text();
    EXPECT_EQ(*by_manager, BusShow::NobodyThere);
    auto by_portal = desktop::show_with_portal(item_, "x11:1c");
    ASSERT_TRUE(by_portal) << by_portal.error().text();
    EXPECT_EQ(*by_portal, BusShow::NobodyThere);
}

TEST_F(ShowInFolder, ThePortalGetsTheParentAndAReadOnlyDescriptorOfTheItem) {
    PrivateBus bus("");
    ASSERT_FALSE(bus.address().empty());
    FakeOpenUri portal;
    auto shown = desktop::show_with_portal(item_, "wayland:abc");
    ASSERT_TRUE(shown) << shown.error().text();
    EXPECT_EQ(*shown, BusShow::Shown);
    struct stat info {};
    ASSERT_EQ(::stat(item_.c_str(), &info), 0);
    EXPECT_EQ(portal.last()->method, "OpenDirectory");
    EXPECT_EQ(portal.parent(), "wayland:abc");
    // Descriptor numbers mean nothing across a bus, so the inode shows that the item itself was
    // passed, not its folder.
    EXPECT_EQ(portal.inode(), info.st_ino);
    EXPECT_TRUE(portal.read_only());
}

TEST_F(ShowInFolder, AFailedCallAndAMissingItemAreErrors) {
    PrivateBus bus("");
    ASSERT_FALSE(bus.address().empty());
    FakeOpenUri portal; // owns the portal's name but has no file manager interface
    {
        // A name owned by something that does not answer ShowItems.
        auto connection = sdbus::createSessionBusConnection(desktop::FILE_MANAGER_NAME);
        // The loop has to run for the call to be answered at all; with no object registered, that
        // answer is an error.
        connection->enterEventLoopAsync();
        auto shown = desktop::show_with_file_manager(item_, "");
        connection->leaveEventLoop();
        ASSERT_FALSE(shown);
        EXPECT_FALSE(shown.error().name.empty());
    }
    auto missing = desktop::show_with_portal(scratch_.path() / "gone.qbox", "");
    ASSERT_FALSE(missing);
    // The portal was there to be asked, yet it recorded no call: the missing item failed before
    // anything was sent.
    EXPECT_FALSE(portal.parent());
}

TEST_F(ShowInFolder, OpenFileHandsThePortalAReadOnlyDescriptorAndWhetherToAsk) {
    PrivateBus bus("");
    ASSERT_FALSE(bus.address().empty());
    FakeOpenUri portal;
    struct stat info {};
    ASSERT_EQ(::stat(item_.c_str(), &info), 0);
    struct Case {
        desktop::PortalOpen how;
        std::optional<std::string> token;
    };
    // An empty token must leave the option out altogether, hence nullopt rather than an empty
    // string.
    const Case cases[] = {
        {{"x11:3f", true, ""}, std::nullopt},
        {{"", false, ""}, std::nullopt},
        {{"wayland:w", true, "tok-1"}, "tok-1"},
    };
    for (const Case& c : cases) {
        auto opened = desktop::open_with_portal(item_, c.how);
        ASSERT_TRUE(opened) << opened.error().text();
        EXPECT_EQ(*opened, BusShow::Shown);
        auto call = portal.last();
        ASSERT_TRUE(call);
        EXPECT_EQ(call->method, "OpenFile");
        EXPECT_EQ(call->parent, c.how.parent_window);
        // Compares an optional with a bool, so for the second case a missing "ask" fails too:
        // nullopt is not false.
        EXPECT_EQ(call->ask, c.how.ask);
        EXPECT_EQ(call->activation_token, c.token);
        EXPECT_EQ(call->inode, info.st_ino);
        EXPECT_TRUE(call->read_only);
    }
}

TEST_F(ShowInFolder, OpenFileAsksOnlyAPortalThatRunsNow) {
    PrivateBus bus; // offers a portal for activation that would never answer
    ASSERT_FALSE(bus.address().empty());
    auto opened = desktop::open_with_portal(item_, {});
    ASSERT_TRUE(opened) << opened.error().text();
    // The bus could start the name here, but a name without a current owner must count as nobody.
    EXPECT_EQ(*opened, BusShow::NobodyThere);
}

} // namespace
