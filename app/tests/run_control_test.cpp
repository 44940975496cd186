// The main window's run control through the frame function: running, results, status,
// notices, selection, parse errors and the recursive flag.
#include "run_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using app_test::cells;
using app_test::finish_run;
using app_test::Scratch;
using app_test::Window;
using gui::WidgetKind;

// The page counts 3, 12 and 40 and the subfolder let the result tell which rule applied: a plain
// run gives alpha and beta, a recursive one adds gamma, and pages > 10 without recursion leaves
// beta alone.
class RunControl : public ::testing::Test {
  protected:
    void SetUp() override {
        app_test::set_language_environment(nullptr, "C");
        folder.container("a.qbox", "pages = 3\ntitle = \"alpha\"");
        folder.container("b.qbox", "pages = 12\ntitle = \"beta\"");
        folder.container("sub/c.qbox", "pages = 40\ntitle = \"gamma\"");
    }
    // The tests build their windows as locals, so this fixture member outlives each window that
    // scans it.
    Scratch folder;
};

TEST_F(RunControl, StartFolderRunsSelectStarAtOnceWithoutSubfolders) {
    Window window(folder.path().string());
    ASSERT_TRUE(window.app->state.run.has_value());
    // The scan runs alongside the frames, so the first frame may show either the progress text or
    // rows that have already arrived. Insisting on one of them would make the test depend on
    // timing.
    EXPECT_TRUE(window.ui.shows("Scanning…") || !cells(window.ui).empty());
    finish_run(window);
    EXPECT_EQ(window.app->state.run->rows.size(), 2u);
    const auto* status = window.ui.find("2 rows");
    ASSERT_NE(status, nullptr) << "status line";
    EXPECT_EQ(status->panel, "bottom");
    // Header of strong labels, then the cells.
    const auto* header = window.ui.find("title", WidgetKind::Label);
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(header->strong);
    auto shown = cells(window.ui);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "alpha"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "beta"), shown.end());
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "gamma"), shown.end());
}

TEST_F(RunControl, RecursiveToggleRunsAgainOnlyWithAFolder) {
    Window empty;
    auto draw_empty = [&] { empty.draw(); };
    ASSERT_TRUE(empty.ui.click("recursive", draw_empty, WidgetKind::Checkbox));
    // With no folder there is nothing to scan, so the toggle must leave the run unset rather than
    // start an empty one.
    EXPECT_FALSE(empty.app->state.run.has_value());

    Window window(folder.path().string());
    finish_run(window);
    // The click on the box is the only trigger here: no Run click follows, yet the row count must
    // go from 2 to 3.
    ASSERT_TRUE(window.ui.click(
        "recursive", [&] { window.draw(); }, WidgetKind::Checkbox));
    EXPECT_TRUE(window.app->state.recursive);
    finish_run(window);
    EXPECT_EQ(window.app->state.run->rows.size(), 3u);
}

TEST_F(RunControl, EnterRunsTheQueryAndGivesTheFieldItsFocusBack) {
    Window window(folder.path().string());
    finish_run(window);
    auto draw = [&] { window.draw(); };
    // The query is emptied first so that the typed text is all the field holds, which the equality
    // check below relies on.
    window.app->state.query.clear();
    ASSERT_TRUE(window.ui.type_into("query", "select title where pages > 10", draw));
    window.ui.press_key(ImGuiKey_Enter, draw);
    finish_run(window);
    EXPECT_EQ(window.app->state.query, "select title where pages > 10");
    // Alpha fails with 3 pages and beta passes with 12. Gamma's 40 would pass too, but it lies in
    // the subfolder, which this run leaves out.
    EXPECT_EQ(cells(window.ui), std::vector<std::string>{"beta"});
    EXPECT_TRUE(window.ui.find("query", WidgetKind::TextField)->focused);
}

TEST_F(RunControl, AParseErrorKeepsTheLastRunsRowsStatusAndSelection) {
    Window window(folder.path().string());
    finish_run(window);
    auto draw = [&] { window.draw(); };
    ASSERT_TRUE(window.ui.click("alpha", draw, WidgetKind::Selectable));
    ASSERT_TRUE(window.app->state.selection.has_value());
    window.settle();
    EXPECT_EQ(window.app->state.selection->row_path, "a.qbox");
    // The selected row shows selected in every column.
    for (const auto& r : window.ui.widgets()) {
        // These are the title and pages cells of a.qbox, so the check covers two columns of the
        // same row.
        if (r.kind == WidgetKind::Selectable && (r.text == "alpha" || r.text == "3")) {
            EXPECT_TRUE(r.checked) << r.text;
        }
    }

    window.app->state.query = "select where";
    ASSERT_TRUE(window.ui.click("Run", draw, WidgetKind::Button));
    // A reference, not a copy, so the checks further down see the state as it is after each later
    // click and frame.
    const auto& state = window.app->state;
    ASSERT_TRUE(state.query_message.has_value());
    EXPECT_TRUE(state.query_message->starts_with("parse error at offset ")) << *state.query_message;
    EXPECT_TRUE(window.ui.find(*state.query_message)->error);
    // A typo costs nothing of what was found: the rows, the status and the selection stay.
    ASSERT_TRUE(state.run.has_value());
    EXPECT_EQ(state.run->rows.size(), 2u);
    // These two hints belong to a window without a run, so either one showing would mean that the
    // failed parse had thrown the old run away.
    EXPECT_FALSE(window.ui.shows("Choose a folder, then run a query."));
    EXPECT_FALSE(window.ui.shows("No query has been run."));
    EXPECT_TRUE(window.ui.shows("2 rows"));
    auto shown = cells(window.ui);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "alpha"), shown.end());
    EXPECT_TRUE(state.selection.has_value());

    // A good query, typed over the field's text (Ctrl+L selects it), clears the message and the
    // selection.
    window.settle();
    window.ui.press_shortcut(gui::ShortcutKey::L, true, draw);
    window.ui.frame(draw);
    ASSERT_TRUE(window.ui.find("query", WidgetKind::TextField)->focused);
    window.ui.type("select *");
    // Typed text reaches the state only when a frame draws the field, so the query is checked
    // after this frame and before Run is clicked.
    window.ui.frame(draw);
    ASSERT_EQ(state.query, "select *");
    ASSERT_TRUE(window.ui.click("Run", draw, WidgetKind::Button));
    // The streamed operands are evaluated only when the check fails, which is just when the
    // optional holds a message to dereference.
    EXPECT_FALSE(state.query_message.has_value()) << state.query << " / " << *state.query_message;
    // No finish_run comes before this check: the selection has to go when the new run starts, not
    // when its rows are complete.
    EXPECT_FALSE(state.selection.has_value());
}

TEST_F(RunControl, TheFolderRowShowsTheFolderAndTheRecursionOfTheRunShown) {
    Window window(folder.path().string());
    finish_run(window);
    auto draw = [&] { window.draw(); };
    // Both lambdas look their widget up on each call, so they report the latest frame and not the
    // one drawn when they were defined.
    const auto folder_text = [&] { return window.ui.find("folder", WidgetKind::TextField)->text; };
    const auto recursive_box = [&] { return window.ui.find("recursive")->checked; };
    EXPECT_EQ(folder_text(), folder.path().string());
    EXPECT_FALSE(recursive_box());

    const std::string sub = (folder.path() / "sub").string();
    window.app->state.query = "select title from '" + sub + "' recursive";
    ASSERT_TRUE(window.ui.click("Run", draw, WidgetKind::Button));
    finish_run(window);
    EXPECT_EQ(cells(window.ui), std::vector<std::string>{"gamma"});
    EXPECT_EQ(folder_text(), sub);
    EXPECT_TRUE(recursive_box()) << "the box shows what the run did";
    // The source in the query decides folder and recursion for that run only. Were the flag
    // overwritten here, the query without a source below would wrongly descend into the
    // subfolders.
    EXPECT_FALSE(window.app->state.recursive) << "the window's own flag is unchanged";

    // A query without a source runs over the window's folder again, as the box said before.
    window.ui.press_shortcut(gui::ShortcutKey::L, true, draw); // the field, its text selected
    window.ui.frame(draw);
    window.ui.type("select title");
    window.ui.frame(draw);
    ASSERT_EQ(window.app->state.query, "select title");
    ASSERT_TRUE(window.ui.click("Run", draw, WidgetKind::Button));
    finish_run(window);
    EXPECT_EQ(folder_text(), folder.path().string());
    EXPECT_FALSE(recursive_box());
}

TEST(Selection, OpensAContainerWhoseNameIsNotUtf8AndTellsApartNamesThatDisplayAlike) {
    app_test::set_language_environment(nullptr, "C");
    Scratch folder;
    // Both names show as "bad\uFFFD.qbox"; only the file system's bytes tell them apart.
    folder.container("bad\xff.qbox", "title = \"first\"");
    // The bytes 0xFF and 0xFE never occur in valid UTF-8, so each turns into one replacement
    // character. The hex escape ends at the dot, which is not a hex digit.
    folder.container("bad\xfe.qbox", "title = \"second\"");
    Window window(folder.path().string());
    finish_run(window);
    auto draw = [&] { window.draw(); };
    // The row is picked by its title, since the two paths read the same on screen.
    ASSERT_TRUE(window.ui.click("second", draw, WidgetKind::Selectable));
    // The detail is loaded apart from the click, so the work has to finish before it can be
    // checked.
    app_test::finish_work(window);
    const auto& selection = window.app->state.selection;
    ASSERT_TRUE(selection.has_value());
    EXPECT_EQ(selection->row_path, "bad\uFFFD.qbox");
    // The row path is the text for display, while this one keeps the raw bytes. Opening by the
    // displayed text would find neither file.
    EXPECT_EQ(selection->path, folder.path() / "bad\xfe.qbox");
    ASSERT_TRUE(selection->detail.has_value());
    // There are two layers: the outer optional says that loading has ended, the inner value holds
    // either the contents or an error.
    EXPECT_TRUE(selection->detail->has_value()) << selection->detail->error().text();
    for (const auto& r : window.ui.widgets()) {
        if (r.kind == WidgetKind::Selectable && (r.text == "first" || r.text == "second")) {
            // Matching the selection by displayed path would mark both rows, so the row that was
            // not clicked must be unchecked.
            EXPECT_EQ(r.checked, r.text == "second") << r.text;
        }
    }
}

TEST_F(RunControl, NothingMatchedOrAnEmptyTableWithNamedColumns) {
    struct Case {
        const char* query;
        bool header_only;
    };
    // No container has more than 40 pages, so both queries match nothing. Named columns still give
    // a header to draw, while the star has no rows to take columns from and the message appears
    // instead.
    const Case cases[] = {
        {"select * where pages > 1000", false},
        {"select title, pages where pages > 1000", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        Window window(folder.path().string());
        window.app->state.query = c.query;
        app::run_query(window.app->state, window.ui.gui());
        finish_run(window);
        EXPECT_TRUE(cells(window.ui).empty());
        EXPECT_EQ(window.ui.shows("Nothing matched."), !c.header_only);
        EXPECT_EQ(window.ui.find("title", WidgetKind::Label) != nullptr, c.header_only);
    }
}

TEST_F(RunControl, NoticesShowOnlyAfterTheRunAndStartClosed) {
    folder.write("broken.qbox", "not a zip at all");
    Window window(folder.path().string());
    auto& state = window.app->state;
    // A receiver still in place means that the run is going on. A quick scan may already be done
    // at this point, and then the notices may rightly show, so the check is made only while it
    // runs.
    if (state.run->receiver) {
        EXPECT_EQ(window.ui.find("What the scan noticed"), nullptr);
    }
    finish_run(window);
    const auto* section = window.ui.find("What the scan noticed", WidgetKind::Collapsing);
    ASSERT_NE(section, nullptr);
    EXPECT_FALSE(section->checked);
    ASSERT_EQ(state.run->summary->skipped.size(), 1u);
    // The notice exists in the summary but must not be drawn while its section is closed.
    EXPECT_FALSE(window.ui.shows(state.run->summary->skipped[0]));
    ASSERT_TRUE(window.ui.click("What the scan noticed", [&] { window.draw(); }));
    window.settle(); // the bottom panel takes its new height as the shell's next frames settle
    const auto* notice = window.ui.find(state.run->summary->skipped[0]);
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->weak);
}

TEST_F(RunControl, ANewRunReplacesTheOldOneAndItsRows) {
    // Two hundred containers make it likely that the first scan is still busy when the second
    // query starts. Counting from 1000 keeps all the names at four digits.
    for (int i = 0; i < 200; ++i) {
        folder.container("many/" + std::to_string(1000 + i) + ".qbox", "n = " + std::to_string(i));
    }
    Window window((folder.path() / "many").string());
    window.app->state.query = "select n where n = 7";
    app::run_query(window.app->state, window.ui.gui()); // while the first may still scan
    finish_run(window);
    // Only 1007.qbox holds n = 7. A row left over from the first run, which selects everything,
    // would show up here as an extra cell.
    EXPECT_EQ(cells(window.ui), std::vector<std::string>{"7"});
}

TEST_F(RunControl, WithoutAFolderRunDoesNothingAndTheFieldIsDisabled) {
    Window window;
    ASSERT_TRUE(window.ui.click(
        "Run", [&] { window.draw(); }, WidgetKind::Button));
    EXPECT_FALSE(window.app->state.run.has_value());
    EXPECT_FALSE(window.app->state.query_message.has_value());
    EXPECT_FALSE(window.ui.find("query", WidgetKind::TextField)->enabled);
}

} // namespace

namespace {

TEST(ResultsGrid, MultiLineValuesStayOnOneLineSoRowsDoNotOverlap) {
    app_test::set_language_environment(nullptr, "C");
    app_test::Scratch folder;
    folder.container("a.qbox", "note = \"\"\"\nline one\nline two\"\"\"");
    folder.container("b.qbox", "note = \"next\"");
    app_test::Window window(folder.path().string());
    window.app->state.query = "select note";
    app::run_query(window.app->state, window.ui.gui());
    app_test::finish_run(window);
    // The line break inside the value is drawn as a space, so the cell is looked up by its joined
    // text.
    const auto* first = window.ui.find("line one line two", gui::WidgetKind::Selectable);
    const auto* second = window.ui.find("next", gui::WidgetKind::Selectable);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_LE(first->max.y, second->min.y);
    // Equal heights show that the value with the break takes no more room than a plain one.
    EXPECT_FLOAT_EQ(first->max.y - first->min.y, second->max.y - second->min.y);
}

} // namespace

namespace {

TEST(ResultsGrid, WideTablesScrollSidewaysAndDrawTheColumnsInView) {
    app_test::set_language_environment(nullptr, "C");
    app_test::Scratch folder;
    std::string keys;
    for (int k = 0; k < 30; ++k) {
        // Keys run from k100 to k129, all of one length, so sorting them as text keeps the order
        // of the numbers in their values.
        keys +=
            "k" + std::to_string(100 + k) + " = \"value-of-column-" + std::to_string(k) + "\"\n";
    }
    folder.container("a.qbox", keys);
    app_test::Window window(folder.path().string());
    app_test::finish_run(window);
    // Cells of columns out of view are not drawn and so not found, which makes this a probe for
    // the scroll position.
    auto drawn = [&](const char* text) {
        return window.ui.find(text, gui::WidgetKind::Selectable) != nullptr;
    };
    EXPECT_TRUE(drawn("value-of-column-0"));
    EXPECT_FALSE(drawn("value-of-column-29"));
    const float path_x = window.ui.find("a.qbox", gui::WidgetKind::Selectable)->min.x;
    // One notch of Shift+wheel scrolls about three columns sideways, not a tenth of one.
    const auto* first_value = window.ui.find("value-of-column-0", gui::WidgetKind::Selectable);
    const float before = first_value->min.x;
    // The distance between two neighbouring left edges is the width of one column. The values have
    // the same length, so it can stand for the columns up to number 4.
    const float column = window.ui.find("value-of-column-1", gui::WidgetKind::Selectable)->min.x -
                         first_value->min.x;
    window.ui.move_mouse(gui::testing::centre(*first_value));
    // This frame lets ImGui register the mouse over the table before the wheel turns, as wheel
    // input goes to the window under the pointer.
    window.ui.frame([&] { window.draw(); });
    // GetIO works on the current context, so the host's own has to be made current before its
    // input is set.
    ImGui::SetCurrentContext(window.ui.host().imgui());
    ImGui::GetIO().KeyShift = true;
    ImGui::GetIO().MouseWheel = -1.0f;
    window.ui.frame([&] { window.draw(); });
    // ImGui clears the wheel at the end of a frame but not this key field, which would otherwise
    // affect the frames that follow.
    ImGui::GetIO().KeyShift = false;
    window.settle();
    const auto* second = window.ui.find("value-of-column-4", gui::WidgetKind::Selectable);
    ASSERT_NE(second, nullptr);
    // Column 4 is measured because column 0 may have left the view. With before = 200 and column =
    // 100 it started at 600; if it now stands at 300, the table moved 300, or three columns.
    const float moved = before + 4 * column - second->min.x;
    EXPECT_GT(moved, 2.5f * column) << "moved " << moved << " for columns of " << column;
    EXPECT_LT(moved, 3.5f * column) << "moved " << moved << " for columns of " << column;
    // Scroll right with the wheel over the table (which ends below its one row).
    for (int i = 0; i < 200 && !drawn("value-of-column-29"); ++i) {
        ImGui::SetCurrentContext(window.ui.host().imgui());
        // The wheel value lasts for one frame only, so it is set again on each pass. The limit of
        // 200 passes ends the loop if the column never comes into view.
        ImGui::GetIO().MouseWheelH = -10.0f;
        window.ui.frame([&] { window.draw(); });
    }
    EXPECT_TRUE(drawn("value-of-column-29"));
    EXPECT_FALSE(drawn("value-of-column-0"));
    // The @path column stays frozen at the left.
    ASSERT_TRUE(drawn("a.qbox"));
    EXPECT_FLOAT_EQ(window.ui.find("a.qbox", gui::WidgetKind::Selectable)->min.x, path_x);
    // On to the right end, where the last column is in view as a whole.
    for (int i = 0; i < 20; ++i) {
        // The loop above stops as soon as any part of column 29 is drawn. These further notches
        // reach the end of the scroll range, where ImGui clamps what is left over.
        ImGui::SetCurrentContext(window.ui.host().imgui());
        ImGui::GetIO().MouseWheelH = -10.0f;
        window.ui.frame([&] { window.draw(); });
    }
    const auto* last = window.ui.find("value-of-column-29", gui::WidgetKind::Selectable);
    ASSERT_NE(last, nullptr);
    EXPECT_LT(last->max.x, 1040.0f - 480.0f); // inside the central panel

    // A new run starts at the top left again.
    app::run_query(window.app->state, window.ui.gui());
    app_test::finish_run(window);
    // The same query gives the same columns, so only a reset of the sideways scroll can bring
    // column 0 back and put column 29 out of view.
    EXPECT_TRUE(drawn("value-of-column-0"));
    EXPECT_FALSE(drawn("value-of-column-29"));
}

} // namespace
