// The start folder: the first argument only, a folder is set, a container file sets its folder
// and is selected once its row comes, anything else is reported under the query row as typed.
#include "run_fixture.hpp"

#include "overloaded/overloaded.hpp"
#include "scratch/scratch.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for each test, so the scratch tree belongs to one test
// and nothing a test adds to it reaches the next. The tree holds one entry for each kind of path a
// start argument can name: a real folder, plain files, a link to a folder and a link that leads
// nowhere.
class StartFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // Comes before a window exists, because the tests look up widgets by their English texts.
        app_test::set_language_environment(nullptr, "C");
        root = scratch.path();
        fs::create_directory(root / "folder");
        // Has the container extension but plain text inside, so a test can pass set_folder an
        // existing file with that ending.
        std::ofstream(root / "file.qbox") << "not a folder";
        std::ofstream(root / "notes.txt") << "not a folder";
        fs::create_directory_symlink(root / "folder", root / "link");
        // The target is never created: the link itself exists, but following it finds nothing, so
        // it must count as no folder.
        fs::create_symlink(root / "gone", root / "dangling");
    }
    scratch::Folder scratch{"qq-start"};
    fs::path root;
};

// What each command line asks for, told apart by what it prints: the start folder, help,
// version or the usage error.
std::string described(const app::Command& command) {
    // std::visit needs a lambda for every alternative and the same return type from each, hence
    // the std::string around the literals. A new kind of command does not compile here until it
    // has its own text.
    return std::visit(overloaded::Overloaded{
                          [](const app::StartWindow& start) {
                              // An empty argument still counts as a folder and gives "open " with
                              // the trailing space, which stays distinct from "open nothing" for
                              // no argument.
                              return start.start_folder ? "open " + *start.start_folder
                                                        : std::string("open nothing");
                          },
                          [](const app::ShowHelp&) { return std::string("help"); },
                          [](const app::ShowVersion&) { return std::string("version"); },
                          [](const app::WrongUsage& wrong) { return "wrong: " + wrong.message; },
                      },
                      command);
}

TEST(StartArguments, TheFirstDecidesAnOptionOrTheFolderAndTheRestAreIgnored) {
    struct Case {
        // Laid out like argv: the program name comes first, so the argument that decides is at
        // index 1, or at index 2 after "--".
        std::vector<const char*> args;
        std::string command;
    };
    // A lone "-" is a folder name, while a longer word with a leading dash must be a known option.
    // "--" ends the options, so "-- --help" opens a folder called --help and "--" alone opens
    // nothing.
    const Case cases[] = {
        {{"quirebox-query"}, "open nothing"},
        {{"quirebox-query", "/a"}, "open /a"},
        {{"quirebox-query", "/a", "/b", "/c"}, "open /a"},
        {{"quirebox-query", "/a", "--help"}, "open /a"},
        {{"quirebox-query", ""}, "open "},
        {{"quirebox-query", "-"}, "open -"},
        {{"quirebox-query", "--help"}, "help"},
        {{"quirebox-query", "-h", "/a"}, "help"},
        {{"quirebox-query", "--version"}, "version"},
        {{"quirebox-query", "--", "--help"}, "open --help"},
        {{"quirebox-query", "--", "-name", "/b"}, "open -name"},
        {{"quirebox-query", "--"}, "open nothing"},
        {{"quirebox-query", "--bogus"}, "wrong: unknown option --bogus"},
        {{"quirebox-query", "-x", "/a"}, "wrong: unknown option -x"},
        {{"quirebox-query", "--help=all"}, "wrong: unknown option --help=all"},
    };
    for (const auto& c : cases) {
        // The first row holds only the program name, so the size is checked before index 1 is read
        // for the failure text.
        EXPECT_EQ(described(app::read_command_line(c.args)), c.command)
            << (c.args.size() > 1 ? c.args[1] : "");
    }
    EXPECT_TRUE(app::HELP.starts_with(app::USAGE));
}

TEST_F(StartFolder, SetsAFolderOrSaysItIsNotOne) {
    struct Case {
        std::string argument;
        bool is_folder;
    };
    // The arguments go straight to the window, past the command line reader, so "--help" is here
    // just a relative path that names no folder. An absent file gains nothing from the container
    // extension.
    const Case cases[] = {
        {(root / "folder").string(), true},
        {(root / "link").string(), true}, // links are followed
        {(root / "notes.txt").string(), false},
        {(root / "missing").string(), false},
        {(root / "missing.qbox").string(), false},
        {(root / "dangling").string(), false},
        {"--help", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        app_test::Window window(c.argument);
        const app::AppState& state = window.app->state;
        const auto* field = window.ui.find("query", gui::WidgetKind::TextField);
        // A failed ASSERT returns from the whole test body, so the remaining cases are then not
        // run; the trace above names the one that stopped it.
        ASSERT_NE(field, nullptr);
        if (c.is_folder) {
            ASSERT_TRUE(state.folder.has_value());
            // The folder is kept as given: for the link case it is root/link, not the folder the
            // link leads to.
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
            // Compares the optional itself, so a missing message is reported as a mismatch instead
            // of being dereferenced.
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
    // The byte E9 starts a multi-byte sequence in UTF-8, and with nothing after it the name is
    // invalid. Linux file names are plain bytes, so the folder can still be created.
    fs::path odd = root / "caf\xE9";
    fs::create_directory(odd);
    app_test::Window window(odd.string());
    ASSERT_TRUE(window.app->state.folder.has_value());
    EXPECT_NE(window.find(root.string() + "/caf\uFFFD"), nullptr);
}

TEST_F(StartFolder, ALaterNotAFolderKeepsTheFolderAndReplacesTheMessage) {
    app_test::Window window((root / "folder").string());
    app::set_folder(window.app->state, root / "missing", window.ui.gui());
    // Called directly, set_folder refuses an existing container file; taking the parent folder
    // instead is what happens for a start argument or a drop.
    app::set_folder(window.app->state, root / "file.qbox", window.ui.gui());
    // The state was changed outside a frame, so frames are drawn before the widgets are searched;
    // otherwise the last check would look at old ones.
    window.settle();
    const app::AppState& state = window.app->state;
    EXPECT_EQ(state.folder, root / "folder");
    EXPECT_EQ(state.query_message, (root / "file.qbox").string() + " is not a folder.");
    EXPECT_EQ(window.find((root / "missing").string() + " is not a folder."), nullptr);
}

// What a file manager starts the program with when a container is opened with it.
class StartContainer : public ::testing::Test {
  protected:
    void SetUp() override {
        app_test::set_language_environment(nullptr, "C");
        // Each title repeats the relative name, so the two b.qbox files differ: one is titled
        // "b.qbox", the other "sub/b.qbox". A title check thus shows which of them was read.
        for (const char* name : {"a.qbox", "b.qbox", "C.QBOX", "sub/b.qbox"}) {
            folder.container(name, std::string("title = \"") + name + "\"");
        }
        folder.write("broken.qbox", "not a ZIP archive");
    }
    // The folder is set and the run started at once; the row is selected when it has come.
    static void expect_started_on(app_test::Window& window, const fs::path& folder) {
        // The reference follows the live state. Folder and run are checked before any waiting,
        // then finish_run lets the rows arrive and finish_work lets the selected container be
        // read. Both waits give up silently after 10 s, so a stall shows only in the checks that
        // follow.
        const app::AppState& state = window.app->state;
        EXPECT_EQ(state.folder, folder);
        EXPECT_FALSE(state.query_message.has_value());
        EXPECT_TRUE(state.run.has_value());
        app_test::finish_run(window);
        app_test::finish_work(window);
    }
    static void expect_described(const app_test::Window& window, const fs::path& container) {
        const app::AppState& state = window.app->state;
        // A fatal failure leaves only this helper; the calling test goes on.
        ASSERT_TRUE(state.selection.has_value());
        EXPECT_EQ(state.selection->path, container);
        ASSERT_TRUE(state.selection->detail.has_value());
        // Two layers: the outer value says the read has ended, the inner one that it succeeded.
        // The error text is evaluated only when the check fails, when there is an error to show.
        ASSERT_TRUE(state.selection->detail->has_value())
            << state.selection->detail->error().text();
        const std::string name = container.filename().string();
        const gui::WidgetRecord* heading = window.ui.find(name, gui::WidgetKind::Label);
        ASSERT_NE(heading, nullptr) << name;
        EXPECT_EQ(heading->panel, "detail");
        EXPECT_TRUE(heading->strong);
        const gui::WidgetRecord* title = window.ui.find("title", gui::WidgetKind::TextField);
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text, name); // this container's Tabulet, not another's
        EXPECT_NE(window.ui.find("Open content file", gui::WidgetKind::Button), nullptr);
    }
    app_test::Scratch folder;
};

TEST_F(StartContainer, SetsItsFolderAndSelectsAndDescribesIt) {
    // b.qbox comes second of three, and a sub-folder holds another b.qbox that a recursive
    // run would also find; the extension counts in any letter case.
    for (const char* name : {"b.qbox", "C.QBOX", "a.qbox"}) {
        SCOPED_TRACE(name);
        app_test::Window window((folder.path() / name).string());
        expect_started_on(window, folder.path());
        expect_described(window, folder.path() / name);
        EXPECT_EQ(window.app->state.run->rows.size(), 3u); // broken.qbox is a notice, not a row
    }
}

TEST_F(StartContainer, ABareNameIsInTheWorkingFolder) {
    fs::path before = fs::current_path();
    fs::current_path(folder.path());
    app_test::Window window(std::string("b.qbox"));
    // The working folder belongs to the whole process, so it is restored before any check can end
    // the test. The rest of the run then also shows that the bare name was resolved when the
    // window was made.
    fs::current_path(before);
    expect_started_on(window, folder.path());
    expect_described(window, folder.path() / "b.qbox");
}

TEST_F(StartContainer, OneThatCannotBeReadLeavesTheRunWithoutASelection) {
    app_test::Window window((folder.path() / "broken.qbox").string());
    expect_started_on(window, folder.path());
    EXPECT_FALSE(window.app->state.selection.has_value());
    EXPECT_NE(window.find("Select a row."), nullptr);
    // A later run over the same folder selects nothing on its own.
    app::run_query(window.app->state, window.ui.gui());
    app_test::finish_run(window);
    EXPECT_FALSE(window.app->state.selection.has_value());
}

TEST_F(StartContainer, ADroppedOneIsSelectedTooAndAnotherRunForgetsIt) {
    app_test::Window window((folder.path() / "sub").string());
    // Lets the run over sub end first, so the drop meets a window that already has a folder and a
    // finished run.
    app_test::finish_run(window);
    window.app->dropped((folder.path() / "C.QBOX").string());
    expect_started_on(window, folder.path());
    expect_described(window, folder.path() / "C.QBOX");

    // Dropped, then the folder changed before its row came: the new run selects nothing, not
    // even the same name in the other folder.
    window.app->dropped((folder.path() / "b.qbox").string());
    // No frame is drawn between the drop and this call, so the wanted row is still outstanding.
    // Because sub has its own b.qbox, a request remembered by name alone would wrongly match
    // there.
    app::set_folder(window.app->state, folder.path() / "sub", window.ui.gui());
    expect_started_on(window, folder.path() / "sub");
    EXPECT_FALSE(window.app->state.selection.has_value());
}

} // namespace
