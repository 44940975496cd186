// The pane's own texts in German; the container's texts inside them stay English.
#include "app/detail_pane.hpp"

#include "content_file_testing/support.hpp"

#include "app_text/app_text.hpp"
#include "glossa/glossa.hpp"
#include "gui/panels.hpp"
#include "gui/testing.hpp"
#include "qbox/container.hpp"
#include "qbox_testing/zip_builder.hpp"

#include <gtest/gtest.h>

namespace {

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
}

} // namespace
