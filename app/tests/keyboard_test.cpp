// The window from the keyboard alone, through the frame function: Tab and Shift+Tab across the
// panels, the query field's Down, Ctrl+Down and Escape, Ctrl+L and Ctrl+F back to the query,
// F5 and Ctrl+R running it again, and Enter on the selected row.
#include "app/window_focus.hpp"

#include "content_file_testing/support.hpp"
#include "run_fixture.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

namespace {

using app::FocusStop;
using app_test::cells;
using app_test::finish_run;
using app_test::finish_work;
using app_test::Scratch;
using app_test::Window;
using gui::WidgetKind;

// Drives the window with key presses alone and reads back where the focus is, which row is
// selected and what the query says. The helpers send keys through the harness and draw frames, so
// a test can check the state right after each step. Steps that start work need finish_run or
// finish_work before their results are read. Two containers lie in the folder itself and a third
// in sub, so the number of rows tells whether subfolders were searched.
class Keyboard : public ::testing::Test {
  protected:
    void SetUp() override {
        app_test::set_language_environment(nullptr, "C");
        folder.container("a.qbox", "pages = 3\ntitle = \"alpha\"");
        folder.container("b.qbox", "pages = 12\ntitle = \"beta\"");
        folder.container("sub/c.qbox", "pages = 40\ntitle = \"gamma\"");
        // Built only now because the constructor draws at once: the language and the containers
        // have to be there first.
        window.emplace(folder.path().string());
        finish_run(*window);
    }
    std::function<void()> drawer() {
        return [this] { window->draw(); };
    }
    app::AppState& state() { return window->app->state; }
    gui::testing::Harness& ui() { return window->ui; }
    std::optional<FocusStop> where() {
        // ImGui functions work on the current context, and this is called outside a frame, so the
        // harness's own context is made current first.
        ImGui::SetCurrentContext(ui().host().imgui());
        return app::focused_stop(app::window_focus());
    }
    bool field_focused(std::string_view id) {
        const auto* r = ui().find(id, WidgetKind::TextField);
        return r != nullptr && r->focused;
    }
    std::string selected() const {
        return window->app->state.selection ? window->app->state.selection->row_path
                                            : std::string();
    }
    void tab(bool back = false) { ui().press_tab(back, drawer()); }
    void press(ImGuiKey key) { ui().press_key(key, drawer()); }
    void ctrl_press(ImGuiKey key) {
        // Ctrl stays down over the whole key press. The frame after the release lets the window
        // see it up again before the next step.
        ui().ctrl(true);
        press(key);
        ui().ctrl(false);
        ui().frame(drawer());
    }
    void shortcut(gui::ShortcutKey key, bool ctrl) {
        ui().press_shortcut(key, ctrl, drawer());
        ui().frame(drawer());
    }

    Scratch folder;
    // Declared after the folder and so destroyed before it: the window is gone by the time its
    // files are cleared away.
    std::optional<Window> window;
};

TEST_F(Keyboard, TabAndShiftTabWalkFolderRecursiveQueryTableAndPane) {
    ASSERT_FALSE(where().has_value());
    tab();
    EXPECT_EQ(where(), FocusStop::Folder);
    EXPECT_TRUE(field_focused("folder"));
    tab();
    EXPECT_EQ(where(), FocusStop::Recursive);
    EXPECT_FALSE(field_focused("folder"));
    // Space presses the focused box: the query runs again over the subfolders too.
    press(ImGuiKey_Space);
    EXPECT_TRUE(state().recursive);
    finish_run(*window);
    // The two containers of the folder and the one in sub.
    EXPECT_EQ(state().run->rows.size(), 3u);
    tab();
    EXPECT_EQ(where(), FocusStop::Query);
    EXPECT_TRUE(field_focused("query"));
    tab();
    EXPECT_EQ(where(), FocusStop::Table);
    EXPECT_FALSE(field_focused("query"));
    EXPECT_EQ(selected(), "a.qbox") << "the table takes the focus on its first row";
    // Selecting a row starts loading its details; the pane is reached by Tab once that work is
    // done.
    finish_work(*window);
    tab();
    EXPECT_EQ(where(), FocusStop::Pane);
    tab();
    EXPECT_EQ(where(), FocusStop::Folder) << "round again";

    // Backwards, from the folder field to the pane, the table and the query.
    tab(true);
    // Coming from the first stop, the walk wraps round to the last one.
    EXPECT_EQ(where(), FocusStop::Pane);
    tab(true);
    EXPECT_EQ(where(), FocusStop::Table);
    tab(true);
    EXPECT_EQ(where(), FocusStop::Query);
    EXPECT_EQ(state().query, "select *") << "walking through the field changes nothing";
}

TEST_F(Keyboard, DownGoesFromTheQueryIntoTheResultsAndCtrlLComesBackWithTheTextSelected) {
    shortcut(gui::ShortcutKey::L, true);
    ASSERT_TRUE(field_focused("query"));
    // The whole text is selected: typing replaces it.
    ui().type("select title");
    ui().frame(drawer());
    // Had the text not been selected, the typed words would have been added to "select *" instead
    // of replacing it.
    EXPECT_EQ(state().query, "select title");
    press(ImGuiKey_Enter);
    finish_run(*window);
    // The third title, gamma, is missing because this window does not search subfolders.
    ASSERT_EQ(cells(ui()), (std::vector<std::string>{"alpha", "beta"}));

    // Down from the text being written: into the table, its first row selected.
    ASSERT_TRUE(field_focused("query"));
    press(ImGuiKey_DownArrow);
    EXPECT_EQ(where(), FocusStop::Table);
    EXPECT_EQ(selected(), "a.qbox");
    const auto* ring = ui().find("focus ring", WidgetKind::FocusRing);
    ASSERT_NE(ring, nullptr) << "the table shows that it has the keyboard's focus";
    EXPECT_EQ(ring->panel, "central");
    press(ImGuiKey_DownArrow);
    EXPECT_EQ(selected(), "b.qbox") << "Down in the table moves the selection";
    // The mouse moved: no ring until the keys move the focus again.
    ui().move_mouse(ImVec2(300, 400));
    ui().frame(drawer());
    EXPECT_EQ(ui().find("focus ring", WidgetKind::FocusRing), nullptr);
    ui().move_mouse(ImVec2(300, 400));
    // Down was pressed twice since the query was typed; both times it had to act on the table and
    // leave the field's text alone.
    EXPECT_EQ(state().query, "select title") << "nothing recalled into the field";

    shortcut(gui::ShortcutKey::F, true);
    EXPECT_TRUE(field_focused("query"));
    // Ctrl+Down goes into the table too, keeping the row selected there.
    ctrl_press(ImGuiKey_DownArrow);
    EXPECT_EQ(where(), FocusStop::Table);
    // The second Down had moved the selection to b.qbox. Entering the table again must not jump
    // back to the first row.
    EXPECT_EQ(selected(), "b.qbox");
}

TEST_F(Keyboard, EscapeLeavesTheQueryFieldKeepingWhatWasTyped) {
    shortcut(gui::ShortcutKey::L, true);
    ui().type("select title where pa");
    ui().frame(drawer());
    tab(); // a half typed word: the list opens
    bool listed = false;
    // The list is recognised by its own panel and by an entry that completes the half typed "pa"
    // to pages.
    for (const auto* r : ui().in_panel("query completion")) {
        listed |= r->kind == WidgetKind::Selectable && r->text.starts_with("pages");
    }
    ASSERT_TRUE(listed);
    press(ImGuiKey_Escape);
    EXPECT_TRUE(ui().in_panel("query completion").empty());
    EXPECT_TRUE(field_focused("query")) << "the first Escape closes the list only";
    // With the list gone, the same key now takes the focus from the field.
    press(ImGuiKey_Escape);
    EXPECT_FALSE(field_focused("query"));
    EXPECT_EQ(state().query, "select title where pa");
}

TEST_F(Keyboard, F5AndCtrlRRunTheQueryAgain) {
    struct Case {
        gui::ShortcutKey key;
        bool ctrl;
        bool runs;
    };
    // The two letters without Ctrl are ordinary typing and must not start a run.
    const Case cases[] = {{gui::ShortcutKey::F5, false, true},
                          {gui::ShortcutKey::R, true, true},
                          {gui::ShortcutKey::R, false, false},
                          {gui::ShortcutKey::L, false, false}};
    for (const Case& c : cases) {
        const std::uint64_t before = state().run_serial;
        shortcut(c.key, c.ctrl);
        // The serial goes up by one for a run started, even when the query is unchanged, so it
        // shows a repeat that the rows could not.
        EXPECT_EQ(state().run_serial, before + (c.runs ? 1 : 0))
            << static_cast<int>(c.key) << " ctrl " << c.ctrl;
        // Each case begins with no run under way, so a late result cannot be taken for the next
        // key's doing.
        finish_run(*window);
    }
}

TEST_F(Keyboard, EnterOnTheSelectedRowOpensItsContentFileFromTheKeyboardAlone) {
    content_file_testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    const std::filesystem::path bin = folder.path() / "bin";
    const std::filesystem::path seen = folder.path() / "seen";
    content_file_testing::write_script(bin, "xdg-open", "cat \"$1\" > '" + seen.string() + "'");
    content_file_testing::ScopedEnv path("PATH", content_file_testing::path_with(bin));
    shortcut(gui::ShortcutKey::L, true);
    press(ImGuiKey_DownArrow);
    finish_work(*window);
    ASSERT_EQ(selected(), "a.qbox");
    press(ImGuiKey_Enter);
    finish_work(*window);
    // The script runs as a process of its own and may finish after the window's work, hence up to
    // 500 waits of 10 ms, five seconds in all.
    for (int i = 0; i < 500 && !std::filesystem::exists(seen); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The message is read only when the check fails, that is when there is one to read.
    EXPECT_FALSE(state().open_message.has_value()) << *state().open_message;
    EXPECT_EQ(content_file_testing::read_text(seen), "%PDF-1.4 test");

    // Tab on to the pane, whose first button takes the focus: Enter presses it.
    std::filesystem::remove(seen);
    tab();
    ASSERT_EQ(where(), FocusStop::Pane);
    press(ImGuiKey_Enter);
    finish_work(*window);
    for (int i = 0; i < 500 && !std::filesystem::exists(seen); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(content_file_testing::read_text(seen), "%PDF-1.4 test");
}

} // namespace
