// tabulet-edit's saving and its frame, headless. The real window is tried by
// tabulet-edit_test.sh.
#include "tabulet-edit.cpp"

#include "gui/testing.hpp"
#include "scratch/scratch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using gui::WidgetKind;

// Owns a scratch folder for one test. Members are initialised in declaration order, so folder must
// stay above path, which is read from it.
struct TempDir {
    scratch::Folder folder{"tabulet-edit-test"};
    fs::path path = folder.path();
    // Puts the bytes in the file as given, with no newline translation, and truncates a file that
    // is already there. The stream is a temporary, so it is flushed and closed at the end of that
    // statement, before the path is handed back to a test that opens it.
    fs::path write(const std::string& name, std::string_view text) const {
        std::ofstream(path / name, std::ios::binary) << text;
        return path / name;
    }
    // Counts the names directly in the folder, not those in subfolders. A symbolic link counts as
    // one entry and so does a directory, which is how the tests notice a leftover temporary file.
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(path), {}));
    }
};

// Gives a marker in place of a file that cannot be read, so a comparison with expected text simply
// fails. The test of a deleted file relies on this: the marker differs from the edited text, which
// shows that nothing was written yet.
std::string contents(const fs::path& path) {
    return tabulet_edit::read_file(path).value_or("<unreadable>");
}

// An editor over `path` whose document is replaced by `text`, as edits would.
tabulet_edit::Editor edited(const fs::path& path, std::string_view text) {
    // The file is opened first so that the editor starts from what is on disk; only then is the
    // document swapped. The text must parse, because value() is taken without a check.
    tabulet_edit::Editor editor = tabulet_edit::open_editor(path);
    editor.document = tomldoc::parse(text).value();
    return editor;
}

// Saves through a symbolic link and then looks at the target, the link and the folder. A save that
// replaced the name it was given would turn link.toml into a plain file and leave a.toml with the
// old text.
TEST(SaveFile, ReplacesTheFileWholeKeepingItsModeAndLinks) {
    TempDir dir;
    fs::path file = dir.write("a.toml", "old = 1\n");
    // Mode 0640 is set explicitly so that the check after the save does not depend on the umask,
    // and a replacement created with a common default such as 0644 would show.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(file, dir.path / "link.toml");

    auto editor = edited(dir.path / "link.toml", "new = 2\n");
    ASSERT_TRUE(tabulet_edit::save(editor)) << editor.message;
    EXPECT_EQ(contents(file), "new = 2\n");
    EXPECT_TRUE(fs::is_symlink(dir.path / "link.toml")) << "the link still points at the file";
    // The mask keeps just the permission bits, leaving out set-user-id, set-group-id and the
    // sticky bit. The expected value is the 0640 set above.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The two entries are a.toml and link.toml; a temporary file left beside them would make
    // three.
    EXPECT_EQ(dir.entries(), 2u) << "no temporary file is left";
}

TEST(SaveFile, AFailureSaysSoAndLeavesNothingBehind) {
    // the file's folder removed under the editor: written anew when asked, and that fails
    TempDir dir;
    fs::path gone = dir.path / "gone" / "a.toml";
    fs::create_directory(dir.path / "gone");
    std::ofstream(gone) << "x = 1\n";
    auto editor = edited(gone, "x = 2\n");
    // The whole folder goes, not just the file. The first save therefore finds the file deleted
    // and asks, and the answer to write it anew then fails because there is no folder to write
    // into.
    fs::remove_all(dir.path / "gone");
    EXPECT_FALSE(tabulet_edit::save(editor));
    // The first save writes nothing and only records which question is open. The assertion stops
    // the test here otherwise, as the answer below makes sense only for this question.
    ASSERT_EQ(editor.question, file_save::ErrorKind::Deleted);
    tabulet_edit::answer_save_question(editor, tabulet_edit::Answer::WriteAnew);
    EXPECT_EQ(editor.message, "cannot save " + gone.string() + ": No such file or directory");
    EXPECT_TRUE(editor.message_is_error);
    // Zero entries means that the removed folder was not created again and that no temporary file
    // was put in its parent.
    EXPECT_EQ(dir.entries(), 0u);

    // a directory in the file's place: refused, the directory untouched
    fs::path taken = dir.write("taken.toml", "x = 1\n");
    auto over_folder = edited(taken, "x = 2\n");
    // The editor opened a regular file, so the swap for a directory happens under it. The entry
    // inside makes the directory non-empty, and its survival shows that the save did not clear the
    // way for itself.
    fs::remove(taken);
    fs::create_directory(taken);
    fs::create_directory(taken / "inside");
    EXPECT_FALSE(tabulet_edit::save(over_folder));
    EXPECT_EQ(over_folder.message, "cannot save " + taken.string() +
                                       ": the name now refers to a folder; nothing was saved");
    EXPECT_TRUE(fs::is_directory(taken / "inside"));
    // The one entry is the directory taken.toml, since the folder of the first half is already
    // gone.
    EXPECT_EQ(dir.entries(), 1u);
}

// Pairs an editor with a headless harness, so that a test can act through the widgets and then
// look at the editor's own state.
struct Window {
    tabulet_edit::Editor editor;
    gui::testing::Harness ui{ImVec2(900, 700)};
    // The returned function holds a pointer to this object, so a Window must stay where it is for
    // as long as a test keeps the function.
    std::function<void()> draw() {
        return [this] { tabulet_edit::draw_editor(editor); };
    }

    // The widget with this label (and kind) on the row of the widget labelled `row`.
    const gui::WidgetRecord* on_row(std::string_view row, std::string_view label,
                                    std::optional<WidgetKind> kind = std::nullopt) const {
        // The row is located by another widget's label because labels such as "Add" or the bin
        // button occur on several rows. No such row gives null, which click_at turns into false.
        const gui::WidgetRecord* anchor = ui.find(row);
        if (anchor == nullptr) {
            return nullptr;
        }
        // Two widgets share a row when their top edges are less than two pixels apart: with the
        // anchor at y = 100, a widget at 101.5 counts and one at 102 does not. The first match in
        // the harness's list wins, and the pointer refers into that list.
        for (const auto& widget : ui.widgets()) {
            if (widget.label == label && (!kind || widget.kind == *kind) &&
                std::abs(widget.min.y - anchor->min.y) < 2.0f) {
                return &widget;
            }
        }
        return nullptr;
    }
    // Takes null so that a lookup with on_row or find can be passed straight in; a widget that is
    // not there then fails the calling assertion instead of crashing the test.
    bool click_at(const gui::WidgetRecord* widget) {
        if (widget == nullptr) {
            return false;
        }
        // The position is copied out before any frame is drawn, so the record is not read again
        // afterwards. Moving, pressing and releasing each get a frame of their own, because ImGui
        // compares the mouse state between frames and acts on a button when it is released over
        // the item that was pressed.
        const ImVec2 at = gui::testing::centre(*widget);
        ui.move_mouse(at);
        ui.frame(draw());
        ui.mouse_button(true);
        ui.frame(draw());
        ui.mouse_button(false);
        ui.frame(draw());
        return true;
    }
    // Drags the field `id` sideways by `dx` pixels.
    void drag(std::string_view id, float dx) {
        // The field must be among the widgets of the last frame, since the result of find is used
        // at once. The drag keeps the same y, so only dx can change the value.
        const ImVec2 from = gui::testing::centre(*ui.find(id, WidgetKind::TextField));
        ui.drag(from, ImVec2(from.x + dx, from.y), draw());
    }
    // Shift is set on ImGui's input state around the key press and cleared again, or it would
    // still be held for the next input. The last frame lets the widgets show the result, so
    // callers can check them straight away.
    void shortcut(int scancode, bool shift = false) {
        ImGui::GetIO().KeyShift = shift;
        ui.press_ctrl_key(scancode, draw());
        ImGui::GetIO().KeyShift = false;
        ui.frame(draw());
    }
    // The document must be present, that is, the file must have parsed; a window that shows a
    // parse error has no text to give.
    std::string text() const { return tomldoc::to_string(*editor.document); }
};

// SDL's scancodes, which the editor's shortcuts read.
constexpr int KEY_Q = 20, KEY_S = 22, KEY_Y = 28, KEY_Z = 29;

TEST(EditorWindow, AFileThatDoesNotParseShowsTheParseErrorAndCannotBeSaved) {
    TempDir dir;
    fs::path file = dir.write("bad.toml", "a = 1\nb = \n");
    Window window{tabulet_edit::open_editor(file)};
    window.ui.settle(window.draw());
    // The expected message comes from the same parser on the same text, so the test follows the
    // parser's wording and checks only that the window shows it as it is.
    std::string expected = tomldoc::parse("a = 1\nb = \n").error().text();
    const auto* error = window.ui.find(expected, WidgetKind::Label);
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(window.ui.find("Save", WidgetKind::Button)->enabled);

    // A file that cannot be read still gives an editor, and the reason appears in its window.
    Window missing{tabulet_edit::open_editor(dir.path / "none.toml")};
    missing.ui.settle(missing.draw());
    EXPECT_TRUE(missing.ui.shows("cannot read " + (dir.path / "none.toml").string() +
                                 ": No such file or directory"));
}

TEST(EditorWindow, SaveWritesTheEditedDocumentAndOnlyTheEdit) {
    TempDir dir;
    const std::string source = "# settings\nname = 'box'   # the name\n\n[server]\nport = 80\n";
    fs::path file = dir.write("s.toml", source);
    Window window{tabulet_edit::open_editor(file)};
    auto draw = window.draw();
    window.ui.settle(draw);
    // Typing goes in after the existing text, so 'box' becomes boxes. The edited value is written
    // back in double quotes, while the comments, spacing and blank line around it stay as they
    // were.
    ASSERT_TRUE(window.ui.type_into("name", "es", draw));
    window.ui.frame(draw);
    EXPECT_TRUE(window.ui.shows(file.string() + " (changed)"));
    EXPECT_EQ(contents(file), source) << "nothing is written before Save";

    // a key renamed and saved at once: the field lets go when Save is pressed
    ASSERT_TRUE(window.ui.type_into("server.port/key", "s", draw));
    ASSERT_TRUE(window.ui.click("Save", draw, WidgetKind::Button));
    EXPECT_EQ(contents(file),
              "# settings\nname = \"boxes\"   # the name\n\n[server]\nports = 80\n");
    window.ui.frame(draw);
    EXPECT_TRUE(window.ui.shows("Saved " + file.string() + "."));
    EXPECT_FALSE(window.ui.shows(file.string() + " (changed)"));
    EXPECT_TRUE(window.ui.shows(file.string()));

    // The next edit makes the old message stale: only the unsaved state shows.
    ASSERT_TRUE(window.ui.type_into("name", "!", draw));
    window.ui.frame(draw);
    EXPECT_TRUE(window.ui.shows(file.string() + " (changed)"));
    EXPECT_FALSE(window.ui.shows("Saved " + file.string() + "."));
    // Saving by the shortcut must clear the changed mark and bring the message back, just as the
    // button did.
    window.shortcut(KEY_S);
    EXPECT_TRUE(window.ui.shows("Saved " + file.string() + "."));
    EXPECT_FALSE(window.ui.shows(file.string() + " (changed)"));
}

// Covers numbers changed by dragging and by typing, and what reaches the file. The dragged floats
// must come out as short decimals, without digits from binary rounding.
TEST(EditorWindow, DraggedAndTypedNumbersAreSavedAsShortDecimals) {
    TempDir dir;
    fs::path file = dir.write("n.toml", "pages = 12.0\nratio = -2.75\ncount = 3\nsize = 1.0\n");
    Window window{tabulet_edit::open_editor(file)};
    auto draw = window.draw();
    window.ui.settle(draw);
    window.drag("pages", 40);
    window.drag("ratio", 40);
    window.drag("count", 40); // four pixels a step
    // One click into an integer or a float and the typing replaces it; Enter takes it.
    ASSERT_TRUE(window.ui.type_into("size", "2.50", draw));
    window.ui.press_key(ImGuiKey_Enter, draw);
    window.shortcut(KEY_S);
    // Over 40 pixels count takes ten steps, from 3 to 13, while pages gains 4.0 and ratio gains
    // 0.4, from -2.75 to -2.35. The typed 2.50 keeps its last zero, so the text is stored as
    // entered and not reformatted from the number.
    EXPECT_EQ(contents(file), "pages = 16.0\nratio = -2.35\ncount = 13\nsize = 2.50\n");

    // Tab takes the typed value by leaving the field, as Enter did above.
    ASSERT_TRUE(window.ui.type_into("count", "7", draw));
    window.ui.press_key(ImGuiKey_Tab, draw);
    ASSERT_TRUE(window.ui.type_into("size", "x", draw)); // not a number: the value stays
    window.ui.press_key(ImGuiKey_Enter, draw);
    window.shortcut(KEY_S);
    EXPECT_EQ(contents(file), "pages = 16.0\nratio = -2.35\ncount = 7\nsize = 2.50\n");
}

TEST(EditorWindow, UndoAndRedoWalkEveryEditBackToTheExactBytes) {
    TempDir dir;
    const std::string source = "# settings\nname = \"box\"  # the name\npages = 12\n"
                               "ratio = -2.75\ntags = [\"a\", \"b\"]\n\n[server]\nport = 80\n";
    fs::path file = dir.write("u.toml", source);
    Window window{tabulet_edit::open_editor(file)};
    auto draw = window.draw();
    window.ui.settle(draw);
    // The first state is the text as opened, so undoing every edit must end at states[0].
    std::vector<std::string> states{window.text()};
    // Each edit is made whole (a field let go of) before its state is taken.
    auto step = [&](std::string_view what, const std::function<bool()>& edit) {
        // A failed assertion in a lambda leaves only the lambda, not the test. The missing state
        // is caught by the count of states after the last step.
        ASSERT_TRUE(edit()) << what;
        window.ui.frame(draw);
        ASSERT_NE(window.text(), states.back()) << what << " changed nothing";
        states.push_back(window.text());
    };
    // Returns true so that it can end a chain of conditions inside a step.
    auto enter = [&] {
        window.ui.press_key(ImGuiKey_Enter, draw);
        return true;
    };
    auto click_on_row = [&](std::string_view row, std::string_view label) {
        return window.click_at(window.on_row(row, label, WidgetKind::Button));
    };
    // Two bursts of typing in one field make one step.
    step("value typed", [&] {
        return window.ui.type_into("name", "e", draw) && window.ui.type_into("name", "s", draw);
    });
    step("integer typed", [&] { return window.ui.type_into("pages", "30", draw) && enter(); });
    step("float dragged", [&] {
        window.drag("ratio", 40);
        return true;
    });
    // The button on the row of pages is labelled with the present kind; clicking it offers the
    // other kinds, and float is then picked from them.
    step("kind changed", [&] {
        return click_on_row("pages", "integer") &&
               window.click_at(window.ui.find("float", WidgetKind::Button));
    });
    step("key renamed",
         [&] { return window.ui.type_into("server.port/key", "s", draw) && enter(); });
    // The click adds the comment and the text is typed without clicking a field first, so the new
    // comment must already have the keyboard. Adding and filling it must count as one step in the
    // history.
    step("end comment", [&] {
        if (!window.ui.click("add a comment at the end", draw)) {
            return false;
        }
        window.ui.type("done");
        window.ui.frame(draw);
        return true;
    });
    step("key added",
         [&] { return window.ui.type_into("/add", "extra", draw) && click_on_row("/add", "Add"); });
    // Removes "a" and leaves "b" as the one element, so the next step adds to a list that is not
    // empty.
    step("element removed", [&] { return click_on_row("tags.[0]", "🗑"); });
    step("element added", [&] { return click_on_row("kind picker/tags/add", "Add"); });
    step("key removed", [&] { return click_on_row("name", "🗑"); });
    // Ten steps and the opening text make eleven states. This also catches a step that gave up
    // early.
    ASSERT_EQ(states.size(), 11u);
    EXPECT_EQ(window.editor.history.texts, states) << "one step for each edit";

    // Runs from i = 10 down to 1 and compares with states[i - 1], so ten undos end at states[0].
    // Stopping at zero keeps the unsigned index from wrapping.
    for (std::size_t i = states.size() - 1; i > 0; --i) {
        window.shortcut(KEY_Z);
        ASSERT_EQ(window.text(), states[i - 1]) << "undo to step " << i - 1;
    }
    EXPECT_EQ(window.text(), source);
    // The changed mark is gone although nothing was saved: being back at the text on disk is
    // enough to count as unchanged.
    EXPECT_FALSE(window.ui.shows(file.string() + " (changed)"));
    EXPECT_EQ(tabulet_edit::window_title(window.editor), "u.toml - tabulet-edit");
    window.shortcut(KEY_Z); // nothing older: nothing happens
    EXPECT_EQ(window.text(), source);

    for (std::size_t i = 1; i < states.size(); ++i) {
        // Alternates the two redo shortcuts: odd steps use Ctrl+Shift+Z and even ones Ctrl+Y, so i
        // = 1 sends Z with Shift and i = 2 sends Y without it.
        window.shortcut(i % 2 == 0 ? KEY_Y : KEY_Z, i % 2 != 0);
        ASSERT_EQ(window.text(), states[i]) << "redo to step " << i;
    }
    EXPECT_EQ(tabulet_edit::window_title(window.editor), "* u.toml - tabulet-edit");

    // Saved, undone and redone: the saved state is unmarked again.
    window.shortcut(KEY_S);
    EXPECT_EQ(contents(file), states.back());
    // The file now holds the last state, so one step back differs from it and must show the mark,
    // and the message about the save must go.
    window.shortcut(KEY_Z);
    EXPECT_TRUE(window.ui.shows(file.string() + " (changed)"));
    EXPECT_FALSE(window.ui.shows("Saved " + file.string() + "."));
    window.ui.click("Redo", draw, WidgetKind::Button);
    window.ui.frame(draw);
    EXPECT_FALSE(window.ui.shows(file.string() + " (changed)"));

    // Undo while typing takes back what the field was given; a new edit drops the redo steps.
    ASSERT_TRUE(window.ui.type_into("pages", "5", draw));
    window.shortcut(KEY_Z);
    EXPECT_EQ(window.text(), states.back());
    // This second undo steps back to states[9] and leaves a step to redo. The key added next takes
    // the place of that step, so the history holds states 0 to 9 and the new one: eleven again,
    // with nothing left to redo.
    window.shortcut(KEY_Z);
    ASSERT_TRUE(window.ui.type_into("/add", "more", draw));
    ASSERT_TRUE(window.click_at(window.on_row("/add", "Add", WidgetKind::Button)));
    window.ui.frame(draw);
    EXPECT_FALSE(window.ui.find("Redo", WidgetKind::Button)->enabled);
    EXPECT_EQ(window.editor.history.texts.size(), states.size());
    EXPECT_NE(window.text().find("more = "), std::string::npos);
}

// The close question, through the window's own hooks.
struct ClosingWindow {
    tabulet_edit::EditorApp app;
    gui::testing::Harness ui{ImVec2(900, 700)};
    std::function<void()> draw() {
        return [this] { app.frame(); };
    }
};

TEST(EditorWindow, ClosingWithUnsavedEditsAsksAndEachAnswerDoesWhatItSays) {
    const std::string source = "name = 'box'\n";
    // One way to answer the close question: a button's label or the name of a key, whether the
    // window then closes, and what the file holds afterwards. The quotes tell the outcomes apart,
    // since only a save writes the double-quoted boxes.
    struct Case {
        const char* answer;
        bool closes;
        const char* file_after;
    };
    for (const Case& c :
         {Case{"Save", true, "name = \"boxes\"\n"}, Case{"Discard", true, "name = 'box'\n"},
          Case{"Cancel", false, "name = 'box'\n"},
          // the keys of a desktop dialog
          Case{"Enter", true, "name = \"boxes\"\n"}, Case{"Escape", false, "name = 'box'\n"}}) {
        // Each answer gets a fresh folder, file and window, so a save in one case cannot affect
        // the next.
        TempDir dir;
        fs::path file = dir.write("c.toml", source);
        ClosingWindow window{tabulet_edit::EditorApp(tabulet_edit::open_editor(file))};
        auto draw = window.draw();
        window.ui.settle(draw);
        ASSERT_TRUE(window.ui.type_into("name", "es", draw));
        EXPECT_EQ(window.app.window_title(), "* c.toml - tabulet-edit") << c.answer;
        EXPECT_FALSE(window.app.close_requested()) << "the window stays for the question";
        window.ui.frame(draw); // the frame after the request decides
        window.ui.frame(draw);
        const std::string question = "Save changes to " + file.string() + " before closing?";
        ASSERT_TRUE(window.ui.shows(question)) << c.answer;
        EXPECT_FALSE(window.app.should_close());
        // The answer is a C string, so it is compared through string_view; a plain == would
        // compare addresses. The second letter then picks the key: 'n' in Enter, 's' in Escape.
        if (c.answer == std::string_view("Enter") || c.answer == std::string_view("Escape")) {
            window.ui.press_key(c.answer[1] == 'n' ? ImGuiKey_Enter : ImGuiKey_Escape, draw);
        } else {
            ASSERT_TRUE(window.ui.click(c.answer, draw, WidgetKind::Button)) << c.answer;
        }
        window.ui.frame(draw);
        EXPECT_EQ(window.app.should_close(), c.closes) << c.answer;
        EXPECT_EQ(contents(file), c.file_after) << c.answer;
        EXPECT_FALSE(window.ui.shows(question)) << c.answer;
        if (!c.closes) {
            EXPECT_TRUE(window.ui.shows(file.string() + " (changed)")) << "the edit is kept";
        }
    }

    // Ctrl+Q asks too; a save that fails keeps the window open with the error.
    TempDir dir;
    fs::path file = dir.write("c.toml", source);
    ClosingWindow window{tabulet_edit::EditorApp(tabulet_edit::open_editor(file))};
    auto draw = window.draw();
    window.ui.settle(draw);
    ASSERT_TRUE(window.ui.type_into("name", "es", draw));
    window.ui.press_ctrl_key(KEY_Q, draw);
    window.ui.frame(draw);
    ASSERT_TRUE(window.ui.shows("Save changes to " + file.string() + " before closing?"));
    // A non-empty directory now stands at the file's name, so the save chosen in the close
    // question cannot succeed.
    fs::remove(file);
    fs::create_directory(file);
    fs::create_directory(file / "inside");
    ASSERT_TRUE(window.ui.click("Save", draw, WidgetKind::Button));
    window.ui.frame(draw);
    EXPECT_FALSE(window.app.should_close());
    EXPECT_FALSE(window.ui.shows("Save changes to " + file.string() + " before closing?"));
    bool error_shown = false;
    // Looks for a widget marked as an error and not just for the text. Only the start of the
    // message is compared, so the reason that follows can be worded freely.
    for (const auto& widget : window.ui.widgets()) {
        error_shown |= widget.error && widget.text.starts_with("cannot save " + file.string());
    }
    EXPECT_TRUE(error_shown);
    // The star remains because the edit is still unsaved after the failure.
    EXPECT_EQ(window.app.window_title(), "* c.toml - tabulet-edit");

    // Nothing unsaved: the window closes without a question, also when edits were undone.
    fs::path other = dir.write("d.toml", source);
    ClosingWindow clean{tabulet_edit::EditorApp(tabulet_edit::open_editor(other))};
    auto draw_clean = clean.draw();
    clean.ui.settle(draw_clean);
    ASSERT_TRUE(clean.ui.type_into("name", "es", draw_clean));
    clean.ui.press_ctrl_key(KEY_Z, draw_clean);
    EXPECT_EQ(clean.app.window_title(), "d.toml - tabulet-edit");
    // The request is answered with false even when nothing is unsaved. The next frame makes the
    // decision, so should_close is checked only after it.
    EXPECT_FALSE(clean.app.close_requested());
    clean.ui.frame(draw_clean);
    EXPECT_TRUE(clean.app.should_close());
    EXPECT_EQ(contents(other), source);
}

// Runs the program's command line, with what it writes to standard error.
std::pair<int, std::string> run(std::vector<std::string> args) {
    // The pointers refer to the strings' own buffers. args is a by-value parameter that is not
    // resized here, so they stay valid through the call.
    std::vector<char*> argv;
    std::string name = "tabulet-edit";
    argv.push_back(name.data());
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    // Both streams are captured, but only standard error is returned. The text on standard output
    // is dropped to keep help and version out of the test's own output, so a test of that text has
    // to capture it itself.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int status = tabulet_edit::run(static_cast<int>(argv.size()), argv.data());
    testing::internal::GetCapturedStdout();
    return {status, testing::internal::GetCapturedStderr()};
}

TEST(CommandLine, RefusesWhatIsNotAFileBeforeAnyWindowAndExplainsItsArguments) {
    TempDir dir;
    const fs::path fifo = dir.path / "pipe.toml";
    // Nothing ever opens the other end of this pipe, so an ordinary blocking open for reading
    // would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir.path / "folder.toml");
    fs::create_directory(dir.path / "-folder.toml");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string error;
    };
    // The exit status separates the outcomes: 0 for help and version, 1 for a name that cannot be
    // edited, 2 for wrong arguments. An unknown option is reported before the file name is looked
    // at, so a.toml need not exist.
    const Case cases[] = {
        {{(dir.path / "folder.toml").string()},
         1,
         "tabulet-edit: " + (dir.path / "folder.toml").string() + " is a folder, not a file\n"},
        // a pipe would block the read with no writer: refused without opening it for good
        {{fifo.string()}, 1, "tabulet-edit: " + fifo.string() + " is not a regular file\n"},
        {{"--help"}, 0, ""},
        {{"--version"}, 0, ""},
        {{"--frobnicate"},
         2,
         "tabulet-edit: unknown option --frobnicate\nusage: tabulet-edit [--] FILE.toml\n"},
        {{"-x", "a.toml"},
         2,
         "tabulet-edit: unknown option -x\nusage: tabulet-edit [--] FILE.toml\n"},
        {{}, 2, "usage: tabulet-edit [--] FILE.toml\n"},
        {{"--"}, 2, "usage: tabulet-edit [--] FILE.toml\n"},
        {{"a.toml", "b.toml"}, 2, "usage: tabulet-edit [--] FILE.toml\n"},
        {{"--", "a.toml", "b.toml"}, 2, "usage: tabulet-edit [--] FILE.toml\n"},
        // after "--" a name that starts with "-" is the file
        {{"--", (dir.path / "-folder.toml").string()},
         1,
         "tabulet-edit: " + (dir.path / "-folder.toml").string() + " is a folder, not a file\n"},
    };
    for (const Case& c : cases) {
        auto [status, error] = run(c.args);
        // The case without arguments has no args[0] to name, so it is checked for first.
        EXPECT_EQ(status, c.status) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(error, c.error);
    }
    // These calls bypass the helper above, which drops standard output. Each capture must be ended
    // before the next begins, because GoogleTest allows one capture of a stream at a time.
    testing::internal::CaptureStdout();
    std::string help_arg = "--help", name = "tabulet-edit";
    char* argv[] = {name.data(), help_arg.data()};
    tabulet_edit::run(2, argv);
    const std::string help = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(help.starts_with("usage: tabulet-edit [--] FILE.toml\n")) << help;
    EXPECT_NE(help.find("Ctrl+Z"), std::string::npos) << help;
    testing::internal::CaptureStdout();
    std::string version_arg = "--version";
    char* version_argv[] = {name.data(), version_arg.data()};
    EXPECT_EQ(tabulet_edit::run(2, version_argv), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tabulet-edit " QQ_VERSION "\n");
}

} // namespace

namespace {

// A save that meets another program's change, a deletion or a read-only file asks, and each
// answer does what it says: the file is only written on Overwrite or Write anew.
TEST(EditorWindow, ASaveThatMeetsAChangeOnDiskAsksFirst) {
    TempDir dir;
    fs::path file = dir.write("s.toml", "name = 'box'\n");
    Window window{tabulet_edit::open_editor(file)};
    auto draw = window.draw();
    window.ui.settle(draw);
    ASSERT_TRUE(window.ui.type_into("name", "es", draw));
    // Appended after the editor has read the file, so the disk no longer matches what was opened.
    // The save has to notice this before it writes.
    std::ofstream(file, std::ios::app) << "theirs = 1\n";
    const std::string question = file.string() + " was changed by another program.";

    ASSERT_TRUE(window.ui.click("Save", draw, WidgetKind::Button));
    window.ui.frame(draw);
    EXPECT_TRUE(window.ui.shows(question));
    ASSERT_TRUE(window.ui.click("Cancel", draw, WidgetKind::Button));
    window.ui.frame(draw);
    EXPECT_FALSE(window.ui.shows(question));
    EXPECT_EQ(contents(file), "name = 'box'\ntheirs = 1\n");

    // Cancel settled nothing, so the same save must ask again. Overwrite then writes the editor's
    // text whole, and the other program's line is lost.
    ASSERT_TRUE(window.ui.click("Save", draw, WidgetKind::Button));
    window.ui.frame(draw);
    ASSERT_TRUE(window.ui.click("Overwrite", draw, WidgetKind::Button));
    window.ui.frame(draw);
    EXPECT_EQ(contents(file), "name = \"boxes\"\n");
    EXPECT_TRUE(window.ui.shows("Saved " + file.string() + "."));
    EXPECT_FALSE(window.ui.shows(question));

    // Reload drops the edits for the other program's text
    ASSERT_TRUE(window.ui.type_into("name", "!", draw));
    // The editor's last save is the new point of comparison, so changing the file after it raises
    // the question again.
    std::ofstream(file, std::ios::binary) << "other = 2\n";
    ASSERT_TRUE(window.ui.click("Save", draw, WidgetKind::Button));
    window.ui.frame(draw);
    ASSERT_TRUE(window.ui.click("Reload", draw, WidgetKind::Button));
    window.ui.settle(draw);
    EXPECT_EQ(contents(file), "other = 2\n");
    EXPECT_EQ(tomldoc::to_string(*window.editor.document), "other = 2\n");
    EXPECT_TRUE(window.ui.shows("Reloaded " + file.string() + "."));
}

// The save chosen in the close question meets a second question. The wish to close has to last
// until that one is answered: Overwrite saves and closes, while Cancel and Reload leave the window
// open and the other program's text on disk.
TEST(EditorWindow, ClosingWithSaveOverAChangeOnDiskClosesOnceTheQuestionIsAnswered) {
    for (const char* answer : {"Overwrite", "Cancel", "Reload"}) {
        TempDir dir;
        fs::path file = dir.write("q.toml", "name = 'box'\n");
        ClosingWindow window{tabulet_edit::EditorApp(tabulet_edit::open_editor(file))};
        auto draw = window.draw();
        window.ui.settle(draw);
        ASSERT_TRUE(window.ui.type_into("name", "es", draw));
        std::ofstream(file, std::ios::app) << "theirs = 1\n";
        EXPECT_FALSE(window.app.close_requested());
        window.ui.frame(draw);
        window.ui.frame(draw);
        ASSERT_TRUE(window.ui.click("Save", draw, WidgetKind::Button)) << answer;
        window.ui.frame(draw);
        EXPECT_FALSE(window.app.should_close()) << answer;
        ASSERT_TRUE(window.ui.shows(file.string() + " was changed by another program.")) << answer;
        ASSERT_TRUE(window.ui.click(answer, draw, WidgetKind::Button)) << answer;
        window.ui.frame(draw);
        const bool overwrite = answer == std::string_view("Overwrite");
        EXPECT_EQ(window.app.should_close(), overwrite) << answer;
        EXPECT_EQ(contents(file), overwrite ? "name = \"boxes\"\n" : "name = 'box'\ntheirs = 1\n")
            << answer;
    }
}

// Runs the same save against a file deleted and a file made read-only after it was opened. Both
// must ask first, and the answer must write the text and end with the right mode.
TEST(EditorWindow, ADeletedOrReadOnlyFileIsWrittenOnlyWhenTheUserSaysSo) {
    struct Case {
        std::string what;
        std::function<void(const fs::path&)> prepare;
        std::string question;
        std::string answer;
    } cases[] = {
        {"deleted", [](const fs::path& file) { fs::remove(file); },
         " was deleted by another program.", "Write anew"},
        {"read-only", [](const fs::path& file) { fs::permissions(file, fs::perms::owner_read); },
         " is read-only.", "Overwrite"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        fs::path file = dir.write("s.toml", "a = 1\n");
        // Mode 0644 is set explicitly, so the mode expected for the deleted file does not depend
        // on the umask.
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write |
                                  fs::perms::group_read | fs::perms::others_read);
        Window window{edited(file, "a = 2\n")};
        auto draw = window.draw();
        c.prepare(file);
        // Worked out after prepare has run. The read-only file still exists and must keep its 0400
        // even though it is overwritten; the deleted one must come back with the 0644 it had when
        // it was opened.
        const auto mode = fs::exists(file) ? fs::status(file).permissions()
                                           : fs::perms::owner_read | fs::perms::owner_write |
                                                 fs::perms::group_read | fs::perms::others_read;
        window.ui.settle(draw);
        ASSERT_TRUE(window.ui.click("Save", draw, WidgetKind::Button)) << c.what;
        window.ui.frame(draw);
        EXPECT_TRUE(window.ui.shows(file.string() + c.question)) << c.what;
        EXPECT_NE(contents(file), "a = 2\n") << c.what;
        ASSERT_TRUE(window.ui.click(c.answer, draw, WidgetKind::Button)) << c.what;
        // No further frame is drawn here, so the click itself must have carried out the write.
        EXPECT_EQ(contents(file), "a = 2\n") << c.what;
        EXPECT_EQ(fs::status(file).permissions(), mode) << c.what;
        EXPECT_TRUE(window.editor.message == "Saved " + file.string() + ".") << c.what;
    }
}

} // namespace
