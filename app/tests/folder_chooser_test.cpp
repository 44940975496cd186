// The folder chooser through the window: one at a time, cancel, a choice that starts a run,
// no chooser at all; and the pieces it is made of.
#include "chooser_fixture.hpp"
#include "desktop/folder_chooser.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

namespace {

using app_test::FakeChooser;
using app_test::Scratch;
using app_test::Window;
using gui::WidgetKind;

// Takes the folder chooser from the button click to the state it leaves, with FakeChooser standing
// in for the dialog programs. Where a dialog is answered the order is fixed: click, wait until the
// fake has been called, answer with output and exit status, then take the answer into the window.
// The folder holds x.qbox with n = 1 and other/y.qbox with n = 2, so the cells tell which folder
// was run. The last two tests call the URI, program and command functions directly, without a
// window.
class Chooser : public ::testing::Test {
  protected:
    void SetUp() override {
        app_test::set_language_environment(nullptr, "C");
        folder.container("x.qbox", "n = 1");
        std::filesystem::create_directory(folder.path() / "other");
        folder.container("other/y.qbox", "n = 2");
    }
    Scratch folder;
};

TEST_F(Chooser, OpensOnceAndAChoiceStartsARunAndClearsTheSelection) {
    FakeChooser fake;
    Window window(folder.path().string());
    app_test::finish_run(window);
    auto draw = [&] { window.draw(); };
    // Either cell selects the one row. The second click is tried only when the first finds nothing
    // to press.
    ASSERT_TRUE(window.ui.click("x.qbox", draw, WidgetKind::Selectable) ||
                window.ui.click("1", draw, WidgetKind::Selectable));
    ASSERT_TRUE(window.app->state.selection.has_value());

    ASSERT_TRUE(window.ui.click("Open folder…", draw, WidgetKind::Button));
    // The second click comes while the first dialog is still unanswered and must start nothing;
    // the number of calls is checked once the answer is in.
    ASSERT_TRUE(window.ui.click("Open folder…", draw, WidgetKind::Button));
    ASSERT_TRUE(fake.wait_for_calls(1));
    // The line end is part of what the program prints. The folder compared below has none, so it
    // must be cut off on the way.
    fake.answer((folder.path() / "other").string() + "\n", 0);
    ASSERT_TRUE(app_test::take_chooser_answer(window));
    app_test::finish_run(window);

    const auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 1u) << "a second chooser was opened";
    // The window's folder is handed over as the starting place, with a slash at its end. The whole
    // list is compared, so an added or reordered argument fails the test.
    const std::vector<std::string> expected_args = {"--file-selection", "--directory",
                                                    "--title=Choose a folder",
                                                    "--filename=" + folder.path().string() + "/"};
    EXPECT_EQ(calls[0], expected_args);
    const auto& state = window.app->state;
    EXPECT_EQ(state.folder, folder.path() / "other");
    EXPECT_FALSE(state.selection.has_value());
    ASSERT_TRUE(state.run.has_value());
    auto shown = app_test::cells(window.ui);
    // 2 comes from other/y.qbox and 1 from x.qbox: the new folder's rows must replace the old
    // ones, not join them.
    EXPECT_NE(std::find(shown.begin(), shown.end(), "2"), shown.end());
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "1"), shown.end());
}

TEST_F(Chooser, CancellingChangesNothing) {
    FakeChooser fake;
    Window window(folder.path().string());
    app_test::finish_run(window);
    auto draw = [&] { window.draw(); };
    ASSERT_TRUE(window.ui.click("Open folder…", draw, WidgetKind::Button));
    ASSERT_TRUE(fake.wait_for_calls(1));
    // Empty output with status 1 is a cancel, not a failure, so the folder, the finished run and
    // the empty message must all stay as they were.
    fake.answer("", 1);
    ASSERT_TRUE(app_test::take_chooser_answer(window));
    const auto& state = window.app->state;
    EXPECT_EQ(state.folder, folder.path());
    EXPECT_FALSE(state.query_message.has_value());
    ASSERT_TRUE(state.run.has_value());
    EXPECT_EQ(state.run->rows.size(), 1u);
    // A new chooser may open again.
    ASSERT_TRUE(window.ui.click("Open folder…", draw, WidgetKind::Button));
    EXPECT_TRUE(state.folder_chooser.has_value());
    ASSERT_TRUE(fake.wait_for_calls(2));
    // The second dialog is answered as well, so none is left open when the window goes.
    fake.answer("", 1);
    ASSERT_TRUE(app_test::take_chooser_answer(window));
}

TEST_F(Chooser, WithoutAnyChooserTheWindowSaysWhyAtOnceAndATypedFolderIsTheWayIn) {
    FakeChooser none(false);
    Window window;
    auto draw = [&] { window.draw(); };
    std::atomic<int> wakes{0};
    // The counter is atomic because the wake can come from another thread while this one sleeps in
    // the loop below.
    window.ui.gui()->set_wake([&] { ++wakes; });
    ASSERT_TRUE(window.ui.click("Open folder…", draw, WidgetKind::Button));
    // No frame is drawn until the window is woken: the failure must wake it.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (wakes.load() == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Checked before settle, which draws frames itself and would hide a missing wake.
    ASSERT_GT(wakes.load(), 0) << "the chooser's failure did not wake the window";
    window.settle();
    const auto& message = window.app->state.query_message;
    ASSERT_TRUE(message.has_value());
    EXPECT_TRUE(message->starts_with("No folder chooser could be shown: ")) << *message;
    EXPECT_NE(message->find("zenity: not installed"), std::string::npos) << *message;
    EXPECT_NE(message->find("kdialog: not installed"), std::string::npos) << *message;
    EXPECT_TRUE(
        message->ends_with(" Type or paste a folder's path into the folder field and press Enter."))
        << *message;
    EXPECT_TRUE(window.ui.find(*message)->error);
    EXPECT_FALSE(window.app->state.folder.has_value());
    // The callback refers to wakes, which is declared after the window and so destroyed before it.
    // It has to be taken out while both still exist.
    window.ui.gui()->set_wake({});

    // The folder field answers as the chooser would: a file or a missing path is refused with
    // the same message, a folder (pasted with its line end) is set and run at once.
    folder.write("notes.txt", "x");
    struct Case {
        std::string typed;
        std::optional<std::filesystem::path> folder;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {(folder.path() / "notes.txt").string(), std::nullopt,
         (folder.path() / "notes.txt").string() + " is not a folder."},
        {(folder.path() / "missing").string(), std::nullopt,
         (folder.path() / "missing").string() + " is not a folder."},
        {"  " + (folder.path() / "other").string() + "\n", folder.path() / "other", std::nullopt},
    };
    // The cases share one window and their order matters: the two refusals expect no folder to be
    // set, so the one that sets it comes last.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(window.ui.click("folder", draw, WidgetKind::TextField));
        ASSERT_TRUE(window.ui.find("folder", WidgetKind::TextField)->focused);
        window.ui.type(c.typed);
        // A frame is drawn between typing and Enter so that the field has taken in the text before
        // it is submitted.
        window.ui.frame(draw);
        window.ui.press_key(ImGuiKey_Enter, draw);
        EXPECT_EQ(window.app->state.folder, c.folder);
        // Whole optionals are compared, so the last case also proves that a folder accepted clears
        // the message of the refusal before it.
        EXPECT_EQ(window.app->state.query_message, c.message);
        if (c.message) {
            // Not set: the field shows the folder of the window again, here none.
            window.settle();
            EXPECT_EQ(window.ui.find("folder", WidgetKind::TextField)->text, "");
            EXPECT_TRUE(window.ui.find("No folder chosen.")->weak);
        }
    }
    app_test::finish_run(window);
    const auto shown = app_test::cells(window.ui);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "y.qbox"), shown.end());
    // The path was typed with two spaces before it and a line end after it; the field shows it
    // without them.
    EXPECT_EQ(window.ui.find("folder", WidgetKind::TextField)->text,
              (folder.path() / "other").string());
}

TEST_F(Chooser, ClosingTheWindowEndsAChooserStillOpen) {
    FakeChooser fake;
    // kdialog comes after zenity; nothing may be started once the window has gone.
    std::filesystem::path kdialog_ran = folder.path() / "kdialog ran";
    {
        // The inner block closes the script before it is run: its text is then written out, and a
        // program file still open for writing cannot be executed. If started, the script leaves an
        // empty file as its trace.
        std::ofstream script(fake.bin() / "kdialog");
        script << "#!/bin/sh\n: > '" << kdialog_ran.string() << "'\nexit 3\n";
    }
    std::filesystem::permissions(fake.bin() / "kdialog", std::filesystem::perms::owner_all);
    // Held by pointer so that the window can be destroyed in the middle of the test while the fake
    // and the folder live on.
    auto window = std::make_unique<Window>();
    ASSERT_TRUE(window->ui.click(
        "Open folder…", [&] { window->draw(); }, WidgetKind::Button));
    ASSERT_TRUE(fake.wait_for_calls(1));
    pid_t chooser = fake.pid();
    ASSERT_GT(chooser, 0);

    window.reset(); // the window closes with the dialog still open
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Signal 0 sends nothing and only asks whether the process exists. An ended child still counts
    // as existing until it has been waited for, so this loop sees the end only once the child has
    // been reaped too.
    while (::kill(chooser, 0) == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NE(::kill(chooser, 0), 0) << "the chooser outlived the window";
    // That nothing happens cannot be waited for, so kdialog gets 300 ms in which it would have
    // left its file.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(std::filesystem::exists(kdialog_ran));
}

TEST(ChooserPieces, FileUrisBecomeLocalPaths) {
    struct Case {
        std::string_view uri;
        std::optional<std::filesystem::path> path;
    };
    const Case cases[] = {
        {"file:///home/a/b", "/home/a/b"},      {"file:///home/a%20b/%C3%A4", "/home/a b/\u00E4"},
        {"file://localhost/srv", "/srv"},       {"file:///odd%2", "/odd%2"},
        {"file://elsewhere/srv", std::nullopt}, {"https://example.org/", std::nullopt},
    };
    // Escapes are decoded byte by byte, so %C3%A4 becomes one UTF-8 letter, while the incomplete
    // %2 stays as written. An empty host and localhost are local; another host or another scheme
    // gives no path.
    for (const auto& c : cases) {
        EXPECT_EQ(desktop::path_from_file_uri(c.uri), c.path) << c.uri;
    }
}

TEST(ChooserPieces, ProgramsAnswerByExitStatus) {
    struct Case {
        std::vector<std::string> argv;
        // Two levels keep three outcomes apart: the outer one empty is a failure, the inner one
        // empty is a cancel, and a path is a choice. Status 0 without output therefore counts as a
        // cancel, and death by a signal as a failure.
        std::optional<std::optional<std::filesystem::path>> outcome; // none: a failure
    };
    const Case cases[] = {
        {{"sh", "-c", "echo /picked/folder"},
         std::optional<std::filesystem::path>("/picked/folder")},
        {{"sh", "-c", "exit 1"}, std::optional<std::filesystem::path>()},
        {{"sh", "-c", "exit 0"}, std::optional<std::filesystem::path>()},
        {{"sh", "-c", "exit 5"}, std::nullopt},
        {{"sh", "-c", "kill -9 $$"}, std::nullopt},
        {{"no-such-chooser-program"}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto outcome = desktop::choose_with_program(c.argv);
        // Must be an ASSERT: when the two disagree, the dereferences below would read an empty
        // value.
        ASSERT_EQ(outcome.has_value(), c.outcome.has_value()) << c.argv.back();
        if (outcome) {
            EXPECT_EQ(*outcome, *c.outcome) << c.argv.back();
        }
    }
    // No shell in between: the title reaches the program as one argument, untouched.
    auto argv = desktop::kdialog_command({"a 'b' $(c) ; d", std::nullopt});
    // With no folder to start in, the command ends in "." instead of leaving the argument out.
    EXPECT_EQ(argv, (std::vector<std::string>{"kdialog", "--title", "a 'b' $(c) ; d",
                                              "--getexistingdirectory", "."}));
}

} // namespace
