// Live results through the frame function: rows appear and disappear in their place as the
// folder changes, the status line says the results are live, and the detail pane follows its
// container.
#include "run_fixture.hpp"

#include "app/live_results.hpp"
#include "app/query_row.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

using app_test::cells;
using app_test::finish_run;
using app_test::Scratch;
using app_test::Window;
using gui::WidgetKind;

// Draws frames (the watch sends from its own thread) until `done`, for at most ten seconds.
bool draw_until(Window& window, const std::function<bool()>& done) {
    // A steady clock keeps the limit at ten seconds even if the system time is changed meanwhile.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        // Frames are drawn before the question is asked, because the conditions look at the
        // widgets drawn last.
        window.settle();
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Running out of time is reported, not asserted, so callers wrap the call in ASSERT_TRUE to
    // stop there.
    return false;
}

bool shows_starting(const gui::testing::Harness& ui, std::string_view start) {
    for (const std::string& text : ui.texts()) {
        if (text.starts_with(start)) {
            return true;
        }
    }
    return false;
}

// Whether a panel (or a window inside it) shows `text`.
bool shows_in(const gui::testing::Harness& ui, std::string_view panel, std::string_view text) {
    for (const gui::WidgetRecord& r : ui.widgets()) {
        // A window inside a panel has a name that begins with the panel's, so comparing the start
        // finds both.
        if (r.panel.starts_with(panel) && r.text == text) {
            return true;
        }
    }
    return false;
}

// The titles alpha and gamma leave room between them, in file name as in title, so a container
// added as b.qbox has to be put in the middle and not at the end.
class LiveResults : public ::testing::Test {
  protected:
    void SetUp() override {
        app_test::set_language_environment(nullptr, "C");
        folder.container("a.qbox", "title = \"alpha\"");
        folder.container("c.qbox", "title = \"gamma\"");
    }
    Scratch folder;
};

TEST_F(LiveResults, ARowAppearsInItsPlaceAndDisappearsAgain) {
    Window window(folder.path().string());
    window.app->state.query = "select title";
    ASSERT_TRUE(window.ui.click(
        "Run", [&] { window.draw(); }, WidgetKind::Button));
    finish_run(window);
    // The folder is changed only after the status line says live: the run is over by then, and a
    // new row must come by way of the watch.
    ASSERT_TRUE(draw_until(window, [&] { return window.ui.shows("live"); }));
    EXPECT_EQ(window.ui.find("live")->panel, "bottom");
    EXPECT_TRUE(window.ui.shows("2 rows"));

    folder.container("b.qbox", "title = \"beta\"\nshelf = 4");
    ASSERT_TRUE(draw_until(window, [&] { return window.ui.shows("beta"); }));
    EXPECT_EQ(cells(window.ui), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    EXPECT_TRUE(window.ui.shows("3 rows"));
    EXPECT_TRUE(shows_starting(window.ui, "live, updated "));
    const auto& run = *window.app->state.run;
    // The mark depends on the time asked about, so the present time is passed in. The row just
    // added carries it; the one that was there from the start does not.
    EXPECT_TRUE(query::row_marked(run, run.rows[1], std::chrono::steady_clock::now()));
    EXPECT_FALSE(query::row_marked(run, run.rows[0], std::chrono::steady_clock::now()));
    // The key paths offered while a query is typed count the new container too.
    const query::KeyCatalog* keys = app::keys_of(window.app->state, folder.path().string());
    ASSERT_NE(keys, nullptr);
    // Three containers now, with shelf found in the new one only, so the catalog must have taken
    // in the addition and not merely kept what the first run gathered.
    EXPECT_EQ(keys->tabulets, 3u);
    EXPECT_TRUE(std::any_of(keys->paths.begin(), keys->paths.end(),
                            [](const query::KeyPath& path) { return path.text == "shelf"; }));

    std::filesystem::remove(folder.path() / "b.qbox");
    // The opposite wait: the row has to go without the query being run again.
    ASSERT_TRUE(draw_until(window, [&] { return !window.ui.shows("beta"); }));
    EXPECT_EQ(cells(window.ui), (std::vector<std::string>{"alpha", "gamma"}));
    EXPECT_TRUE(window.ui.shows("2 rows"));
}

TEST_F(LiveResults, ASortedTableTakesANewRowAtItsPlaceInTheSort) {
    Window window(folder.path().string());
    window.app->state.query = "select title";
    ASSERT_TRUE(window.ui.click(
        "Run", [&] { window.draw(); }, WidgetKind::Button));
    finish_run(window);
    ASSERT_TRUE(draw_until(window, [&] { return window.ui.shows("live"); }));
    // The sort is set in the state directly, without a click on a heading, so a frame has to be
    // drawn before the cells show it.
    window.app->state.results_order.set_key(app::SortKey{"title", app::SortDirection::Descending});
    window.settle();
    EXPECT_EQ(cells(window.ui), (std::vector<std::string>{"gamma", "alpha"}));

    // By file name z.qbox comes last, by title it belongs in the middle. Ending up between gamma
    // and alpha therefore shows that the sort decides, not the path or the time of arrival.
    folder.container("z.qbox", "title = \"beta\"");
    ASSERT_TRUE(draw_until(window, [&] { return window.ui.shows("beta"); }));
    EXPECT_EQ(cells(window.ui), (std::vector<std::string>{"gamma", "beta", "alpha"}));
}

TEST_F(LiveResults, TheDetailPaneFollowsItsContainerAndKeepsItGreyedOnceRemoved) {
    Window window(folder.path().string());
    finish_run(window);
    ASSERT_TRUE(draw_until(window, [&] { return window.ui.shows("live"); }));
    ASSERT_TRUE(window.ui.click(
        "gamma", [&] { window.draw(); }, WidgetKind::Selectable));
    // The pane's contents are loaded after the click, so its button is looked for only when that
    // work is done.
    app_test::finish_work(window);
    ASSERT_TRUE(window.ui.shows("Open content file"));

    folder.container("c.qbox", "title = \"gamma two\"");
    // Both places are asked about in the same frame, since one of them may be brought up to date
    // before the other.
    ASSERT_TRUE(draw_until(window, [&] {
        return shows_in(window.ui, "central", "gamma two") &&
               shows_in(window.ui, "detail", "gamma two");
    })) << "the table and the pane's Tabulet both show the new title";
    // The row is replaced in the table when its file changes; the selection must still name the
    // same container afterwards.
    EXPECT_EQ(window.app->state.selection->row_path, "c.qbox");

    std::filesystem::remove(folder.path() / "c.qbox");
    ASSERT_TRUE(draw_until(window, [&] { return window.ui.shows("This container was removed."); }));
    EXPECT_EQ(window.ui.find("This container was removed.")->panel, "detail");
    EXPECT_TRUE(window.ui.shows("Open content file")) << "what it showed stays";
    EXPECT_TRUE(shows_in(window.ui, "detail", "gamma two"));
    // Table and pane part ways here: the row goes while the pane keeps the last contents. That
    // alpha is still shown proves the table was drawn and not just empty.
    EXPECT_FALSE(shows_in(window.ui, "central", "gamma two"));
    EXPECT_TRUE(shows_in(window.ui, "central", "alpha"));
}

} // namespace
