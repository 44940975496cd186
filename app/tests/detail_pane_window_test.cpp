// The pane inside the whole window: a row clicked in the results, its content file opened,
// and the private directory gone once the window closes.
#include "run_fixture.hpp"

#include "content_file_testing/support.hpp"

#include <gtest/gtest.h>

namespace {

TEST(DetailPaneInWindow, AClickedRowIsShownAndItsContentFileOpenedUntilTheWindowCloses) {
    app_test::Scratch boxes;
    boxes.container("a.qbox", "title = \"Q3\"");
    content_file_testing::ScratchFolder scratch;
    content_file_testing::ScopedEnv tmpdir("TMPDIR", scratch.path().string());
    content_file_testing::write_script(scratch.path() / "bin", "xdg-open",
                                       "cp \"$1\" '" + (scratch.path() / "opened").string() + "'");
    content_file_testing::ScopedEnv path("PATH",
                                         content_file_testing::path_with(scratch.path() / "bin"));

    app_test::Window window(boxes.path().string());
    app_test::finish_run(window);
    auto draw = [&] { window.draw(); };
    ASSERT_TRUE(window.ui.click("a.qbox", draw, gui::WidgetKind::Selectable));
    app_test::finish_work(window);
    EXPECT_TRUE(window.ui.shows("Content file"));
    EXPECT_TRUE(window.ui.shows("13 bytes"));

    ASSERT_TRUE(window.ui.click("Open content file", draw, gui::WidgetKind::Button));
    app_test::finish_work(window);
    EXPECT_FALSE(window.app->state.open_message);
    EXPECT_EQ(content_file_testing::read_text(scratch.path() / "opened"), "%PDF-1.4 test");
    std::size_t made = 0;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
        made += entry.path().filename().string().starts_with("quirebox-query-");
    }
    EXPECT_EQ(made, 1u);

    window.app.reset(); // the toolkit drops the application object when the window closes
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("quirebox-query-"))
            << entry.path();
    }
}

} // namespace
