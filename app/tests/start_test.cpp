// The start folder: the first argument only, a folder is set, anything else is reported
// under the query row as typed.
#include "first_frame.hpp"

#include "scratch/scratch.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

class StartFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        app_test::set_language_environment(nullptr, "C");
        root = scratch.path();
        fs::create_directory(root / "folder");
        std::ofstream(root / "file.qbox") << "not a folder";
        fs::create_directory_symlink(root / "folder", root / "link");
        fs::create_symlink(root / "gone", root / "dangling");
    }
    scratch::Folder scratch{"qq-start"};
    fs::path root;
};

TEST(StartArguments, OnlyTheFirstCountsAndNothingIsAnOption) {
    struct Case {
        std::vector<const char*> args;
        std::optional<std::string> start;
    };
    const Case cases[] = {
        {{"quirebox-query"}, std::nullopt},
        {{"quirebox-query", "/a"}, "/a"},
        {{"quirebox-query", "/a", "/b", "/c"}, "/a"},
        {{"quirebox-query", "--help"}, "--help"},
        {{"quirebox-query", ""}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::start_folder_argument(c.args), c.start) << c.args.size();
    }
}

TEST_F(StartFolder, SetsAFolderOrSaysItIsNotOne) {
    struct Case {
        std::string argument;
        bool is_folder;
    };
    const Case cases[] = {
        {(root / "folder").string(), true},
        {(root / "link").string(), true}, // links are followed
        {(root / "file.qbox").string(), false},
        {(root / "missing").string(), false},
        {(root / "dangling").string(), false},
        {"--help", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        app_test::Window window(c.argument);
        const app::AppState& state = window.app->state;
        const auto* field = window.ui.find("query", gui::WidgetKind::TextField);
        ASSERT_NE(field, nullptr);
        if (c.is_folder) {
            ASSERT_TRUE(state.folder.has_value());
            EXPECT_EQ(*state.folder, fs::path(c.argument));
            EXPECT_FALSE(state.query_message.has_value());
            const auto* shown = window.find(c.argument);
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->panel, "top 1");
            EXPECT_FALSE(shown->weak);
            EXPECT_EQ(window.find("No folder chosen."), nullptr);
            EXPECT_TRUE(field->enabled);
        } else {
            EXPECT_FALSE(state.folder.has_value());
            std::string message = c.argument + " is not a folder.";
            EXPECT_EQ(state.query_message, message);
            const auto* shown = window.find(message);
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->panel, "top 2");
            EXPECT_TRUE(shown->error);
            EXPECT_GT(shown->min.y, window.find("Run")->max.y); // under the query row
            EXPECT_NE(window.find("No folder chosen."), nullptr);
            EXPECT_FALSE(field->enabled);
        }
    }
}

TEST_F(StartFolder, ShowsAFolderNameThatIsNotUtf8WithReplacementCharacters) {
    fs::path odd = root / "caf\xE9";
    fs::create_directory(odd);
    app_test::Window window(odd.string());
    ASSERT_TRUE(window.app->state.folder.has_value());
    EXPECT_NE(window.find(root.string() + "/caf\uFFFD"), nullptr);
}

TEST_F(StartFolder, ALaterNotAFolderKeepsTheFolderAndReplacesTheMessage) {
    app_test::Window window((root / "folder").string());
    app::set_folder(window.app->state, root / "missing", window.ui.gui());
    app::set_folder(window.app->state, root / "file.qbox", window.ui.gui());
    window.settle();
    const app::AppState& state = window.app->state;
    EXPECT_EQ(state.folder, root / "folder");
    EXPECT_EQ(state.query_message, (root / "file.qbox").string() + " is not a folder.");
    EXPECT_EQ(window.find((root / "missing").string() + " is not a folder."), nullptr);
}

} // namespace
