// The pane's own texts in German; the container's texts inside them stay English.
#include "app/detail_pane.hpp"

#include "slow_io.hpp"

#include "content_file_testing/support.hpp"

#include "app_text/app_text.hpp"
#include "glossa/glossa.hpp"
#include "gui/panels.hpp"
#include "gui/testing.hpp"
#include "qbox/container.hpp"
#include "qbox_testing/zip_builder.hpp"

#include <gtest/gtest.h>

namespace {

// The container's version 1.2 is one this build does not implement, so its content stays unread:
// one byte is stored, yet the pane must say 0 Byte. The sentence after the colon is the
// container's own error text and is expected in English.
TEST(DetailPaneGerman, LabelsSizeAndReasonAreTranslated) {
    ASSERT_EQ(glossa::install_catalogue(app_text::slot(), app_text::built_in(), "de"), "de");
    content_file_testing::ScratchFolder scratch;
    qbox_testing::write_container(scratch.path() / "newer.qbox",
                                  qbox_testing::tabulet_text("report.pdf", {}, "1.2"), "report.pdf",
                                  "x");
    app::AppState state;
    state.selection = app::describe_container(scratch.path(), "newer.qbox");
    gui::testing::Harness ui;
    ui.settle(
        [&] { gui::right_side_panel("detail", 480, 96, [&] { app::show_detail_pane(state); }); });

    for (const char* text : {"Inhaltsdatei", "0 Byte", "Inhaltsdatei öffnen", "Tabulet",
                             "Diese Fassung kann sie nicht dekodieren: quirebox_version \"1.2\" "
                             "is not one this build implements (SPEC 3)"}) {
        EXPECT_TRUE(ui.shows(text)) << text;
    }

    // While the container is read.
    state.selection->detail.reset();
    ui.settle(
        [&] { gui::right_side_panel("detail", 480, 96, [&] { app::show_detail_pane(state); }); });
    EXPECT_TRUE(ui.shows("Wird gelesen…"));
    EXPECT_FALSE(ui.shows("Inhaltsdatei"));
}

TEST(DetailPaneGerman, TheExtractionsProgressAndCancelAreTranslated) {
    ASSERT_EQ(glossa::install_catalogue(app_text::slot(), app_text::built_in(), "de"), "de");
    content_file_testing::ScratchFolder scratch;
    content_file_testing::ScopedEnv tmpdir("TMPDIR", scratch.path().string());
    qbox_testing::write_container(scratch.path() / "big.qbox",
                                  qbox_testing::tabulet_text("report.pdf"), "report.pdf",
                                  std::string(3000000, 'x'));
    // Declared after the scratch folder and TMPDIR, so the state is destroyed before both, while
    // the directory its open action made can still be cleaned up.
    auto state = std::make_unique<app::AppState>();
    state->files.extract = app_test::held_extractor();
    state->selection = app::describe_container(scratch.path(), "big.qbox");
    gui::testing::Harness ui;
    auto draw = [&] {
        app::take_worker_answers(*state);
        gui::right_side_panel("detail", 480, 96, [&] { app::show_detail_pane(*state); });
    };
    ui.settle(draw);
    ASSERT_TRUE(ui.click("Inhaltsdatei öffnen", draw, gui::WidgetKind::Button));
    // 8192 / 1024 gives 8.0 KiB and 3000000 / 1048576 gives 2.86, shown as 2.9 MiB. The held
    // extractor stops after the first 8192 bytes, which keeps this text on screen.
    const std::string held = "Wird entpackt… 8.0 KiB (8192 Byte) von 2.9 MiB (3000000 Byte)";
    // The extraction runs on another thread, so frames are drawn until its progress shows. After
    // 2000 tries of 2 ms the loop gives up and the next check fails.
    for (int i = 0; i < 2000 && !ui.shows(held); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ui.settle(draw);
    }
    EXPECT_TRUE(ui.shows(held));
    EXPECT_TRUE(ui.click("Abbrechen", draw, gui::WidgetKind::Button));
    EXPECT_FALSE(state->opening);
}

} // namespace
