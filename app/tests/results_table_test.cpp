// The results table and the notices through the frame function: clicks on a row's stripe,
// sorting, rows arriving while sorted, the keyboard, the copy actions, the notices' height and
// the detail pane's width.
#include "run_fixture.hpp"

#include "content_file_testing/support.hpp"
#include "portal_fakes/portal_fakes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

using app_test::cells;
using gui::WidgetKind;
using query::CellValue;

// A window over a run made in the test: no worker, rows as the test gives them.
struct Table {
    app_test::Scratch folder;
    gui::testing::Harness ui;
    app::AppState state;

    Table(std::vector<std::string> columns, ImVec2 size = ImVec2(1040, 680)) : ui(size) {
        // The tests find widgets by their English texts, so the language is fixed before anything
        // is drawn.
        app_test::set_language_environment(nullptr, "C");
        state.folder = folder.path();
        query::Run run;
        run.source = folder.path().string();
        run.shown_columns = std::move(columns);
        // With room for 64 rows, the few that a test adds later do not move the storage, which
        // could make them look like the rows of another run.
        run.rows.reserve(64);
        // A summary is set, as for a run that has ended; some tests fill in its skipped files or
        // its truncated flag afterwards.
        run.summary = query::Summary{};
        state.run = std::move(run);
    }
    // Appends straight to the run, so the row shows from the next frame on. A column with no cell
    // in row_cells is absent in that row, which is not the same as an empty text.
    void add(const std::string& path, std::vector<query::Cell> row_cells) {
        query::Row row;
        row.path = path;
        row.file = path;
        row.cells = std::move(row_cells);
        state.run->rows.push_back(std::move(row));
    }
    std::function<void()> drawer() {
        return [this] { app::frame(state, ui.gui()); };
    }
    void settle() { ui.settle(drawer()); }
    // The texts of column `c` of every drawn row, top to bottom.
    std::vector<std::string> column(std::size_t c) const {
        auto all = cells(ui);
        std::vector<std::string> out;
        const std::size_t n = state.run->shown_columns.size();
        // The cells come row by row, so with n columns those of column c are at c, c + n, c + 2n
        // and so on. This needs at least one shown column and a recorded cell for each column,
        // absent values included.
        for (std::size_t i = c; i < all.size(); i += n) {
            out.push_back(all[i]);
        }
        return out;
    }
    std::string selected() const {
        return state.selection ? state.selection->row_path : std::string();
    }
};

TEST(ResultsTable, AClickAnywhereOnTheStripeSelectsTheRowInEveryColumn) {
    Table table({"a long column name", "n"});
    table.add("a.qbox", {{"a long column name", CellValue("x")}, {"n", CellValue("1")}});
    table.add("b.qbox", {{"a long column name", CellValue("y")}, {"n", CellValue("2")}});
    table.settle();
    const auto* header = table.ui.find("a long column name", WidgetKind::Label);
    const auto* cell = table.ui.find("y", WidgetKind::Selectable);
    ASSERT_NE(header, nullptr);
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(header->strong);
    // Well right of the cell's text, still in its column, on row b's stripe.
    ImVec2 point((cell->max.x + header->max.x) * 0.5f, gui::testing::centre(*cell).y);
    // Without this distance the click might hit the text itself and prove nothing about the rest
    // of the stripe.
    ASSERT_GT(point.x, cell->max.x + 20);
    // Hover, press and release each get a frame of their own, since ImGui judges a click from the
    // state it saw in the frames before.
    table.ui.move_mouse(point);
    table.ui.frame(table.drawer());
    table.ui.mouse_button(true);
    table.ui.frame(table.drawer());
    table.ui.mouse_button(false);
    table.ui.frame(table.drawer());
    table.settle();
    EXPECT_EQ(table.selected(), "b.qbox");
    for (const auto& r : table.ui.widgets()) {
        if (r.kind == WidgetKind::Selectable) {
            // Both cells of row b have to be marked and neither of row a's: the selection belongs
            // to the row, not to the cell that was clicked.
            EXPECT_EQ(r.checked, r.text == "y" || r.text == "2") << r.text;
        }
    }
}

TEST(ResultsTable, HeaderClicksSortAscendingDescendingThenArrivalByKind) {
    Table table({"name", "v"});
    const std::vector<std::pair<const char*, std::optional<CellValue>>> rows = {
        {"a", CellValue(std::int64_t{10})},
        {"b", CellValue("text")},
        {"c", CellValue(2.5)},
        {"d", std::nullopt},
        {"e", CellValue(std::int64_t{-3})},
    };
    for (const auto& [name, value] : rows) {
        std::vector<query::Cell> row_cells{{"name", CellValue(name)}};
        if (value) {
            // Row d gets no "v" cell at all, so the sort meets an absent value beside a text and
            // numbers.
            row_cells.push_back({"v", *value});
        }
        table.add(std::string(name) + ".qbox", row_cells);
    }
    table.settle();
    EXPECT_EQ(table.column(0), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    auto click_header = [&] {
        ASSERT_TRUE(table.ui.click("v", table.drawer(), WidgetKind::Label));
        table.settle();
    };
    click_header();
    // -3, 2.5 and 10 are ordered by value; the text and the absent cell follow in arrival order.
    // The next click turns the numbers round but leaves these two at the end.
    EXPECT_EQ(table.column(0), (std::vector<std::string>{"e", "c", "a", "b", "d"}));
    EXPECT_TRUE(table.ui.find("v", WidgetKind::Label)->checked) << "the arrow shows";
    click_header();
    EXPECT_EQ(table.column(0), (std::vector<std::string>{"a", "c", "e", "b", "d"}));
    click_header();
    EXPECT_EQ(table.column(0), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_FALSE(table.ui.find("v", WidgetKind::Label)->checked);
}

TEST(ResultsTable, TheSortHoldsWhileRowsArriveAndKeepsTheSelectionOnItsRow) {
    Table table({"name", "v"});
    auto add = [&](const char* name, std::int64_t v) {
        table.add(std::string(name) + ".qbox", {{"name", CellValue(name)}, {"v", CellValue(v)}});
    };
    add("a", 2);
    add("b", 1);
    add("c", 2);
    table.settle();
    // The selection is made before sorting, so it has to follow row c to its new places and not
    // stay at a position on the screen.
    ASSERT_TRUE(table.ui.click("c", table.drawer(), WidgetKind::Selectable));
    ASSERT_TRUE(table.ui.click("v", table.drawer(), WidgetKind::Label));
    table.settle();
    EXPECT_EQ(table.column(0), (std::vector<std::string>{"b", "a", "c"}));
    // A batch arrives, as drain_run appends it.
    add("d", 0);
    add("e", 2);
    add("f", 1);
    table.settle();
    // By value that is 0, then 1 and 1, then 2, 2 and 2; within equal values the rows keep the
    // order in which they came.
    EXPECT_EQ(table.column(0), (std::vector<std::string>{"d", "b", "f", "a", "c", "e"}));
    EXPECT_EQ(table.selected(), "c.qbox");
    EXPECT_TRUE(table.ui.find("c", WidgetKind::Selectable)->checked);
    // Movement starts from the selected row's place in the sorted order.
    table.ui.press_key(ImGuiKey_DownArrow, table.drawer());
    // e stands below c in the sorted order, whereas d would be next by arrival.
    EXPECT_EQ(table.selected(), "e.qbox");
}

TEST(ResultsTable, AColumnDraggedWiderKeepsItsWidthAsRowsArrive) {
    Table table({"name", "v"});
    table.add("a.qbox", {{"name", CellValue("a")}, {"v", CellValue("1")}});
    table.settle();
    const auto* name = table.ui.find("name", WidgetKind::Label);
    // The left edge of the second header serves as the measure: it moves by as much as the first
    // column grows.
    const float v_before = table.ui.find("v", WidgetKind::Label)->min.x;
    ASSERT_NE(name, nullptr);
    // The edge between the columns: the right end of the first header cell.
    const float edge = table.ui.find("v", WidgetKind::Label)->min.x - 4.0f;
    const float y = gui::testing::centre(*name).y;
    table.ui.drag(ImVec2(edge, y), ImVec2(edge + 60, y), table.drawer());
    table.settle();
    const float v_after = table.ui.find("v", WidgetKind::Label)->min.x;
    EXPECT_NEAR(v_after, v_before + 60, 3.0f);
    // Rows arriving with wider texts leave the dragged width alone.
    table.add("b.qbox",
              {{"name", CellValue("a much longer name than the column")}, {"v", CellValue("2")}});
    table.settle();
    // Compared as equal, not merely near: once dragged, the width must not be measured from the
    // rows again.
    EXPECT_FLOAT_EQ(table.ui.find("v", WidgetKind::Label)->min.x, v_after);
}

TEST(ResultsTable, RowMenuCopiesACellARowAllRowsOrThePath) {
    Table table({"name", "note"});
    table.add("sub/a.qbox", {{"name", CellValue("a")}, {"note", CellValue("two\nlines")}});
    table.add("b.qbox", {{"name", CellValue("b")}, {"note", CellValue(std::int64_t{7})}});
    table.settle();
    // One right click and one menu choice. The clipboard text is what the chosen item has to leave
    // behind.
    struct Case {
        const char* cell;
        const char* item;
        std::string clipboard;
        const char* row; // the row the right click selects
    };
    // A line break inside a value is shown and copied as a blank, so a copied row stays on one
    // line with tabs between its cells. "Copy all rows" puts the column names first, and "Copy
    // path" joins the run's folder with the row's path.
    const Case cases[] = {
        {"7", "Copy cell", "7", "b.qbox"},
        {"two lines", "Copy row", "a\ttwo lines", "sub/a.qbox"},
        {"b", "Copy all rows", "name\tnote\na\ttwo lines\nb\t7", "b.qbox"},
        {"a", "Copy path", (table.folder.path() / "sub/a.qbox").string(), "sub/a.qbox"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(table.ui.right_click(c.cell, table.drawer(), WidgetKind::Selectable)) << c.cell;
        table.settle();
        for (const char* item : {"Copy cell", "Copy row", "Copy all rows", "Copy path"}) {
            // The whole menu is checked for each cell, not just the item about to be used.
            EXPECT_NE(table.ui.find(item, WidgetKind::MenuItem), nullptr) << item;
        }
        ASSERT_TRUE(table.ui.click(c.item, table.drawer(), WidgetKind::MenuItem)) << c.item;
        EXPECT_EQ(table.ui.clipboard(), c.clipboard) << c.item;
        table.settle();
        EXPECT_EQ(table.ui.find(c.item, WidgetKind::MenuItem), nullptr) << "the menu closed";
        EXPECT_EQ(table.selected(), c.row) << "the menu's row is selected";
    }
}

// Whether the last frame drew the glyph of `c` (from the regular face).
bool drew_character(gui::testing::Harness& ui, char32_t c) {
    // Gives null for a character the face has no glyph for; the loop below is then skipped and the
    // answer is false.
    const ImFontGlyph* glyph =
        ui.host().fonts().regular()->FindGlyphNoFallback(static_cast<ImWchar>(c));
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; glyph != nullptr && data != nullptr && l < data->CmdListsCount; ++l) {
        // A glyph's quad: its top-left corner at (U0, V0), the corner two vertices on at (U1, V1).
        const auto& vertices = data->CmdLists[l]->VtxBuffer;
        // Goes forward by single vertices, not by fours, because other shapes share the buffer and
        // a glyph's quad can begin at any index.
        for (int i = 0; i + 2 < vertices.Size; ++i) {
            // Exact comparison works here because ImGui copies a glyph's texture coordinates into
            // its vertices unchanged, unless the glyph is cut at a clipping edge.
            if (vertices[i].uv.x == glyph->U0 && vertices[i].uv.y == glyph->V0 &&
                vertices[i + 2].uv.x == glyph->U1 && vertices[i + 2].uv.y == glyph->V1) {
                return true;
            }
        }
    }
    return false;
}

TEST(ResultsTable, ARightToLeftCellIsShownJoinedAtTheRightAndCopiedAsWritten) {
    // "سلام" (peace): seen, lam, alef, meem. Joined, lam and alef become one ligature (U+FEFC).
    const std::string arabic = "سلام 12";
    Table table({"title", "n"});
    table.add("a.qbox", {{"title", CellValue(arabic)}, {"n", CellValue("1")}});
    // A wider Latin title makes the column wider than the Arabic one.
    const std::string wide = "a much wider Latin title";
    table.add("b.qbox", {{"title", CellValue(wide)}, {"n", CellValue("2")}});
    table.settle();
    const auto* header = table.ui.find("title", WidgetKind::Label);
    const auto* cell = table.ui.find(arabic, WidgetKind::Selectable);
    const auto* latin = table.ui.find(wide, WidgetKind::Selectable);
    ASSERT_NE(header, nullptr);
    ASSERT_NE(cell, nullptr) << "the cell is recorded by its logical text";
    ASSERT_NE(latin, nullptr);
    EXPECT_TRUE(drew_character(table.ui, U'\uFEFC')) << "lam and alef drawn joined";
    EXPECT_FALSE(drew_character(table.ui, U'\u0644')) << "no unjoined lam";
    // The Arabic text ends at the column's right edge, the Latin one starts at its left.
    EXPECT_NEAR(cell->max.x, latin->max.x, 2.0f);
    // The Latin title is the longest text in the column, so its ends stand for the column's ends.
    // The shorter Arabic one has to begin well to the right of the column's start.
    EXPECT_GT(cell->min.x, latin->min.x + 40.0f);
    EXPECT_NEAR(latin->min.x, header->min.x, 12.0f);

    // The first entry spells out its type, since braces alone would give the loop nothing to
    // deduce the element type from.
    for (const auto& [item, clipboard] :
         {std::pair<const char*, std::string>{"Copy cell", arabic}, {"Copy row", arabic + "\t1"}}) {
        ASSERT_TRUE(table.ui.right_click(arabic, table.drawer(), WidgetKind::Selectable));
        table.settle();
        ASSERT_TRUE(table.ui.click(item, table.drawer(), WidgetKind::MenuItem)) << item;
        EXPECT_EQ(table.ui.clipboard(), clipboard) << item << ": the logical text";
        table.settle();
    }
}

TEST(ResultsTable, RowMenuShowsTheRowsContainerInItsFolder) {
    // Declared before the bus, so it is destroyed after it, and the variable gets its earlier
    // value back last.
    content_file_testing::ScopedEnv restored("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    portal_fakes::PrivateBus bus("");
    ASSERT_FALSE(bus.address().empty());
    // Needs the private bus to be running, so it is made after the bus and goes before it.
    portal_fakes::FakeFileManager manager;
    Table table({"name"});
    table.add("sub/a b.qbox", {{"name", CellValue("a")}});
    table.add("c.qbox", {{"name", CellValue("c")}});
    table.settle();
    ASSERT_TRUE(table.ui.right_click("a", table.drawer(), WidgetKind::Selectable));
    table.settle();
    ASSERT_TRUE(table.ui.click("Show in folder", table.drawer(), WidgetKind::MenuItem));
    // The request is answered in the background. Frames go on being drawn for up to 1000 rounds
    // with a 5 ms pause each, and the loop ends as soon as no work is pending.
    for (int i = 0; i < 1000 && app::work_pending(table.state); ++i) {
        table.settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    table.settle();
    ASSERT_EQ(manager.uris().size(), 1u);
    // The path is sent as a URI, so the blank in the file name has to arrive as %20.
    EXPECT_TRUE(manager.uris()[0].ends_with("/sub/a%20b.qbox")) << manager.uris()[0];
    EXPECT_FALSE(table.state.open_message);
    EXPECT_EQ(table.selected(), "sub/a b.qbox") << "the right click selected the menu's row";
}

TEST(ResultsTable, NoticesTakeAtMostAThirdOfTheWindowAndEveryOneCanBeReached) {
    Table table({"name"});
    table.add("a.qbox", {{"name", CellValue("a")}});
    for (int i = 0; i < 300; ++i) {
        table.state.run->summary->skipped.push_back("skipped broken-" + std::to_string(i) +
                                                    ".qbox: not a readable ZIP archive");
    }
    table.settle();
    ASSERT_TRUE(table.ui.click("What the scan noticed", table.drawer(), WidgetKind::Collapsing));
    table.settle();
    const auto* section = table.ui.find("What the scan noticed", WidgetKind::Collapsing);
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(section->checked);
    // The window is 680 points high, so its last third begins at about 453. With 40 points of
    // slack the section may start no higher than about 413.
    EXPECT_GE(section->min.y, 680.0f * 2.0f / 3.0f - 40.0f);
    // The results and the detail pane are still there.
    EXPECT_TRUE(table.ui.shows("a"));
    EXPECT_TRUE(table.ui.shows("Select a row."));
    // A line scrolled out of view may have no record or one below the window's edge; both count as
    // not shown.
    auto last_shown = [&] {
        const auto* last = table.ui.find("skipped broken-299.qbox: not a readable ZIP archive");
        return last != nullptr && last->max.y <= 680.0f;
    };
    EXPECT_FALSE(last_shown());
    const auto* first = table.ui.find("skipped broken-0.qbox: not a readable ZIP archive");
    ASSERT_NE(first, nullptr);
    // ImGui sends the wheel to what lies under the pointer, so the pointer has to rest on the list
    // and not on the results.
    table.ui.move_mouse(gui::testing::centre(*first));
    for (int i = 0; i < 400 && !last_shown(); ++i) {
        ImGui::SetCurrentContext(table.ui.host().imgui());
        // Set anew for each frame, because ImGui clears the wheel when a frame ends; a negative
        // value scrolls down.
        ImGui::GetIO().MouseWheel = -5.0f;
        table.ui.frame(table.drawer());
    }
    EXPECT_TRUE(last_shown());
    // Copy them all from the list's menu.
    const auto* any = table.ui.find("skipped broken-299.qbox: not a readable ZIP archive");
    ASSERT_NE(any, nullptr);
    ASSERT_TRUE(table.ui.right_click(any->label, table.drawer()));
    table.settle(); // a popup takes its size and place in the frame after it opens
    ASSERT_TRUE(table.ui.click("Copy all notices", table.drawer(), WidgetKind::MenuItem));
    std::string copied = table.ui.clipboard();
    // 300 notices joined by line breaks hold 299 of them: none follows the last notice.
    EXPECT_EQ(std::count(copied.begin(), copied.end(), '\n'), 299);
    EXPECT_TRUE(copied.starts_with("skipped broken-0.qbox: not a readable ZIP archive\n"));
}

TEST(ResultsTable, TheNoticesGrowByTheirTopEdgeUpToHalfTheWindow) {
    Table table({"name"});
    table.add("a.qbox", {{"name", CellValue("a")}});
    for (int i = 0; i < 300; ++i) {
        table.state.run->summary->skipped.push_back("skipped n-" + std::to_string(i) + ".qbox: x");
    }
    table.settle();
    ASSERT_TRUE(table.ui.click("What the scan noticed", table.drawer(), WidgetKind::Collapsing));
    table.settle();
    // Looks the heading up on each call, since its place changes with every drag.
    auto top = [&] {
        return table.ui.find("What the scan noticed", WidgetKind::Collapsing)->min.y;
    };
    const float before = top();
    const auto* grip = table.ui.find("notices edge", WidgetKind::Grip);
    ASSERT_NE(grip, nullptr);
    EXPECT_GT(grip->min.y, before) << "between the heading and the list";
    const ImVec2 at = gui::testing::centre(*grip);
    // The list's bottom stays where it is, so pulling the edge up by 100 points has to lift the
    // heading by the same amount.
    table.ui.drag(at, ImVec2(at.x, at.y - 100), table.drawer());
    table.settle();
    EXPECT_NEAR(top(), before - 100, 3.0f);
    // However far it is dragged, the list takes at most half the window.
    const ImVec2 again = gui::testing::centre(*table.ui.find("notices edge", WidgetKind::Grip));
    // Asks for the whole height above the edge, far more than is allowed, so the limit decides
    // where the heading ends up.
    table.ui.drag(again, ImVec2(again.x, 0), table.drawer());
    table.settle();
    // Half of 680 is 340; the heading may stand up to 60 points above that, at 280 or lower.
    EXPECT_GT(top(), 680.0f / 2.0f - 60.0f);
    EXPECT_LT(top(), before - 100);
    EXPECT_TRUE(table.ui.shows("a")) << "the results stay in view";
}

TEST(ResultsTable, ThePaneWidthTheUserChoseSurvivesATinyWindow) {
    Table table({"name"});
    table.add("a.qbox", {{"name", CellValue("a")}});
    table.settle();
    // The pane's hint text stands in for its left edge. If the pane is not drawn the result is -1,
    // which fails the check on the starting position below.
    auto pane_left = [&] {
        const auto* label = table.ui.find("Select a row.");
        return label == nullptr ? -1.0f : label->min.x;
    };
    const float before = pane_left();
    ASSERT_GT(before, 500.0f);
    // Drag the pane's left edge 150 points to the left.
    const float edge = 1040.0f - 480.0f + 2.0f;
    table.ui.drag(ImVec2(edge, 300), ImVec2(edge - 150, 300), table.drawer());
    table.settle();
    const float chosen = pane_left();
    EXPECT_NEAR(chosen, before - 150, 2.0f);
    // Minimised, or nearly.
    table.ui.resize(ImVec2(120, 60));
    table.settle();
    table.ui.resize(ImVec2(1040, 680));
    table.settle();
    EXPECT_NEAR(pane_left(), chosen, 1.0f);
}

TEST(ResultsTable, ThePaneTakesAShareOfTheWindowAtAnySizeOrZoom) {
    struct Case {
        ImVec2 size;
        int zoom_steps; // of Host::ZOOM_STEPS from 100 %
        float most;     // the pane's widest, in window coordinates
    };
    // The pane gets its own width times the zoom, but at most 47 % of the window. At 1040 points
    // that limit is 488.8, so the plain 480 fits; at 680 it is 319.6 and decides; at 200 % the
    // pane would want 960 and is held to 488.8.
    const Case cases[] = {
        {ImVec2(1040, 680), 0, 480.0f},          // the first window: the pane's own 480 points
        {ImVec2(680, 420), 0, 0.47f * 680.0f},   // the smallest window
        {ImVec2(1040, 680), 5, 0.47f * 1040.0f}, // 200 %: 960 pixels would leave the table 80
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.x);
        Table table({"name"}, c.size);
        for (int i = 0; i < c.zoom_steps; ++i) {
            table.ui.host().zoom(+1);
        }
        table.add("a.qbox", {{"name", CellValue("a")}});
        table.settle();
        const auto* label = table.ui.find("Select a row.");
        ASSERT_NE(label, nullptr);
        // The hint text begins one padding inside the pane, so going back by the padding gives the
        // pane's left edge, and the rest of the window to the right is its width.
        const float padding = ImGui::GetStyle().WindowPadding.x;
        const float pane = c.size.x - (label->min.x - padding);
        EXPECT_NEAR(pane, c.most, 1.0f);
        // Never narrower than its widest button.
        EXPECT_GE(pane, ImGui::CalcTextSize("Open content file").x);
    }
}

} // namespace

namespace {

// The keys on a run of real containers, whose rows can be opened.
TEST(ResultsKeyboard, ArrowsPagesHomeAndEndMoveTheSelectionEnterOpensCtrlCCopies) {
    app_test::set_language_environment(nullptr, "C");
    app_test::Scratch folder;
    // The numbers have two digits, so the order of the names as text is also the order of the
    // rows, which the comparisons below rely on.
    for (int i = 0; i < 40; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "r%02d", i);
        folder.container(std::string(name) + ".qbox",
                         "title = \"" + std::string(name) + "\"\npages = " + std::to_string(i));
    }
    std::filesystem::path bin = folder.path() / "bin";
    // Set before the window exists, so that temporary files made while opening a container land in
    // the scratch folder.
    content_file_testing::ScopedEnv tmpdir("TMPDIR", folder.path().string());
    content_file_testing::ScopedEnv path("PATH", content_file_testing::path_with(bin));
    // An xdg-open that exits with 3, so that Enter starts no real program and leaves a message
    // that can be checked.
    content_file_testing::write_script(bin, "xdg-open", "exit 3");
    app_test::Window window(folder.path().string());
    window.app->state.query = "select title, pages";
    app::run_query(window.app->state, window.ui.gui());
    app_test::finish_run(window);
    auto draw = [&] { window.draw(); };
    auto selected = [&] {
        const auto& selection = window.app->state.selection;
        return selection ? selection->row_path : std::string();
    };
    // Both edges have to lie within the 680 points of the window: a row cut off at the top or
    // bottom does not count as scrolled into view.
    auto on_screen = [&](const std::string& text) {
        const auto* cell = window.ui.find(text, WidgetKind::Selectable);
        return cell != nullptr && cell->max.y <= 680.0f && cell->min.y >= 0.0f;
    };

    ASSERT_TRUE(window.ui.click("r01", draw, WidgetKind::Selectable));
    EXPECT_EQ(selected(), "r01.qbox");
    struct Step {
        ImGuiKey key;
        const char* selected;
    };
    // Up on the first row stays there. PageDown has no fixed target, as a page depends on how many
    // rows fit; it is only required to go beyond r05.
    const Step steps[] = {
        {ImGuiKey_DownArrow, "r02"},  {ImGuiKey_UpArrow, "r01"}, {ImGuiKey_UpArrow, "r00"},
        {ImGuiKey_UpArrow, "r00"},    {ImGuiKey_End, "r39"},     {ImGuiKey_Home, "r00"},
        {ImGuiKey_PageDown, nullptr}, {ImGuiKey_End, "r39"},
    };
    std::string previous = "r00";
    for (const Step& step : steps) {
        window.ui.press_key(step.key, draw);
        window.settle();
        std::string now = selected();
        if (step.selected != nullptr) {
            EXPECT_EQ(now, std::string(step.selected) + ".qbox");
        } else {
            EXPECT_GT(now, previous + ".qbox") << "a page down";
            EXPECT_GT(now, "r05.qbox") << "a page is more than a few rows";
        }
        // Cuts "r39.qbox" down to "r39", which is also the row's title and therefore the text of a
        // cell to look for.
        previous = now.substr(0, 3);
        EXPECT_TRUE(on_screen(previous)) << previous << " scrolled into view";
        // Moving the selection has the row's container read in the background, so that work is
        // finished before the detail is looked at.
        app_test::finish_work(window);
        ASSERT_TRUE(window.app->state.selection);
        ASSERT_TRUE(window.app->state.selection->detail.has_value())
            << "the container is read as by a click";
        // The outer optional was filled when the reading ended; the inner value says that it
        // succeeded.
        EXPECT_TRUE(window.app->state.selection->detail->has_value());
    }

    window.ui.press_ctrl_key(ImGuiKey_C, draw);
    EXPECT_EQ(window.ui.clipboard(), "r39\t39");

    // No message may be left from the steps before, so the one checked below can only come from
    // Enter.
    EXPECT_FALSE(window.app->state.open_message);
    window.ui.press_key(ImGuiKey_Enter, draw);
    app_test::finish_work(window);
    EXPECT_EQ(window.app->state.open_message, "Nothing opened it: xdg-open exited with status 3");
}

} // namespace

namespace {

TEST(Drop, AFolderOrAContainerFileSetsTheFolderAnythingElseIsRefused) {
    app_test::set_language_environment(nullptr, "C");
    app_test::Scratch folder;
    folder.container("sub/a.qbox", "title = \"alpha\"");
    folder.write("notes.txt", "x");
    app_test::Window window;
    auto& state = window.app->state;

    window.app->dropped((folder.path() / "sub").string());
    EXPECT_EQ(state.folder, folder.path() / "sub");
    app_test::finish_run(window);
    // Waiting for the run shows that the drop started one over the new folder, which holds a
    // single container.
    EXPECT_EQ(state.run->rows.size(), 1u);

    window.app->dropped(folder.path().string());
    EXPECT_EQ(state.folder, folder.path());
    window.app->dropped((folder.path() / "sub" / "a.QBOX").string()); // no such file
    // A refused drop leaves the folder as it was and only sets a message.
    EXPECT_EQ(state.folder, folder.path());
    EXPECT_TRUE(state.query_message && state.query_message->ends_with(" is not a folder."));
    window.app->dropped((folder.path() / "sub" / "a.qbox").string());
    // For a container file the folder around it is taken, not the file itself.
    EXPECT_EQ(state.folder, folder.path() / "sub");
    // An accepted drop clears the message that the refused one left.
    EXPECT_FALSE(state.query_message);
    window.app->dropped((folder.path() / "notes.txt").string());
    EXPECT_EQ(state.folder, folder.path() / "sub");
    EXPECT_EQ(state.query_message, (folder.path() / "notes.txt").string() + " is not a folder.");
}

TEST(WindowIcon, IsA48PixelSquarePngMadeFromTheSvg) {
    auto png = app::window_icon_png();
    // The size fields read below end at byte 24, so a shorter result must stop the test here.
    ASSERT_GT(png.size(), 24u);
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), png.begin()));
    // PNG stores its numbers with the highest byte first. The signature takes 8 bytes and the
    // length and type of the first chunk 4 each, so the width is at 16 and the height at 20.
    auto be32 = [&](std::size_t at) {
        return (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    };
    EXPECT_EQ(be32(16), 48); // IHDR width
    EXPECT_EQ(be32(20), 48); // and height
    // Compares addresses, not contents: the window options have to refer to the same stored bytes
    // and not to a copy.
    EXPECT_EQ(app::window_options().icon_png.data(), png.data());
}

} // namespace

namespace {

// A new run starts its columns' widths over from its own rows, even where its columns are
// those of the run before.
TEST(ResultsTable, ANewRunMeasuresItsOwnRows) {
    app_test::set_language_environment(nullptr, "C");
    app_test::Scratch folder;
    folder.container("first/alpha.qbox", "title = \"A\"");
    folder.container("chosen/bravo.qbox", "title = \"B\"");
    folder.container("chosen/charlie-has-a-longer-name.qbox", "title = \"C\"");
    app_test::Window window((folder.path() / "first").string());
    // The first run has to have drawn its columns, with the short name alpha.qbox, or there would
    // be no earlier widths that could wrongly be kept.
    app_test::finish_run(window);
    app::set_folder(window.app->state, folder.path() / "chosen", window.ui.gui());
    app_test::finish_run(window);
    const auto* path = window.ui.find("charlie-has-a-longer-name.qbox", WidgetKind::Selectable);
    ASSERT_NE(path, nullptr);
    for (const auto& r : window.ui.widgets()) {
        // Cells of the same row share their top edge, so this picks those to the right of the long
        // path. With the first run's width they would begin inside its text.
        if (r.kind == WidgetKind::Selectable && r.min.y == path->min.y && r.min.x > path->min.x) {
            EXPECT_GT(r.min.x, path->max.x) << r.text << " starts inside the path's text";
        }
    }
}

} // namespace

namespace {

TEST(ResultsTable, ATypedQueryMeasuresItsRows) {
    app_test::set_language_environment(nullptr, "C");
    app_test::Scratch folder;
    folder.container("a.qbox", "title = \"Annual report 2025\"\npages = 48");
    folder.container("b.qbox", "title = \"Lease contract\"\npages = 12");
    app_test::Window window(folder.path().string());
    app_test::finish_run(window);
    auto draw = [&] { window.draw(); };
    // The field starts with the query of the first run; it is emptied so that the typed text does
    // not join it.
    window.app->state.query.clear();
    ASSERT_TRUE(window.ui.type_into("query", "select title, pages where pages > 10", draw));
    window.ui.press_key(ImGuiKey_Enter, draw);
    app_test::finish_run(window);
    const auto* title = window.ui.find("Annual report 2025", WidgetKind::Selectable);
    const auto* pages = window.ui.find("48", WidgetKind::Selectable);
    ASSERT_NE(title, nullptr);
    ASSERT_NE(pages, nullptr);
    // The query brings in columns that the first run's widths do not fit, so the page count has to
    // begin behind the end of the longest title.
    EXPECT_GT(pages->min.x, title->max.x);
}

} // namespace

namespace {

TEST(ResultsTable, AClippedCellEndsInAnEllipsisAndShowsItsWholeTextOnceThePointerRests) {
    Table table({"name", "note"});
    // Wide enough that no column in this window can show it whole.
    const std::string long_note(120, 'w');
    table.add("a.qbox", {{"name", CellValue("a")}, {"note", CellValue(long_note)}});
    table.add("b.qbox", {{"name", CellValue("b")}, {"note", CellValue("short")}});
    table.settle();
    // The record keeps the whole text although the drawn one is cut, so the cell can still be
    // found by it.
    const auto* clipped = table.ui.find(long_note, WidgetKind::Selectable);
    ASSERT_NE(clipped, nullptr);
    EXPECT_TRUE(clipped->clipped);
    EXPECT_FALSE(table.ui.find("short", WidgetKind::Selectable)->clipped);
    auto tooltip = [&] {
        for (const auto& r : table.ui.widgets()) {
            if (r.kind == WidgetKind::HoverText && r.text == long_note) {
                return true;
            }
        }
        return false;
    };
    table.ui.move_mouse(gui::testing::centre(*clipped));
    table.ui.frame(table.drawer());
    EXPECT_FALSE(tooltip()) << "not while the pointer moves";
    // A frame is asked for at the moment the rest is long enough, with no input to come.
    EXPECT_TRUE(table.ui.host().frame_due().has_value());
    // Forty frames of 1/60 s are two thirds of a second; the tooltip has to come within that time
    // while the pointer stays still.
    for (int i = 0; i < 40 && !tooltip(); ++i) {
        table.ui.frame(table.drawer()); // 1/60 s each
    }
    EXPECT_TRUE(tooltip());
    // Away from the cell, the tooltip goes.
    table.ui.move_mouse(gui::testing::centre(*table.ui.find("short", WidgetKind::Selectable)));
    table.ui.frame(table.drawer());
    EXPECT_FALSE(tooltip());
}

TEST(ResultsTable, ACappedRunShowsItsStopAsAWarningAndASortSaysOnlyTheFirstAreSorted) {
    Table table({"name"});
    for (const char* name : {"c", "a", "b"}) {
        table.add(std::string(name) + ".qbox", {{"name", CellValue(name)}});
    }
    // Marks the run as stopped at its limit, which is what brings up the warning and the hint on
    // the sorted column.
    table.state.run->summary->truncated = true;
    table.settle();
    const auto* stop =
        table.ui.find("stopped at 5000; narrow the query or add a limit", WidgetKind::Label);
    ASSERT_NE(stop, nullptr);
    EXPECT_TRUE(stop->warning);
    // The count carries the separator as part of its text, because the warning follows as a label
    // of its own; an uncapped run shows the plain "3 rows" checked at the end.
    EXPECT_TRUE(table.ui.find("3 rows · ", WidgetKind::Label) != nullptr);
    const std::string note = "Only the first 3 rows found are sorted: the run stopped there.";
    auto says_first_only = [&] {
        for (const auto& r : table.ui.widgets()) {
            // The hint has to belong to the header of the sorted column, so the record's label is
            // compared as well as its text.
            if (r.kind == WidgetKind::HoverText && r.label == "name" && r.text == note) {
                return true;
            }
        }
        return false;
    };
    EXPECT_FALSE(says_first_only()) << "unsorted, the rows are simply those found";
    ASSERT_TRUE(table.ui.click("name", table.drawer(), WidgetKind::Label));
    table.settle();
    EXPECT_EQ(table.column(0), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(says_first_only());

    // A run that was not capped says nothing of the kind.
    table.state.run->summary->truncated = false;
    table.settle();
    EXPECT_FALSE(says_first_only());
    EXPECT_NE(table.ui.find("3 rows", WidgetKind::Label), nullptr);
}

} // namespace
