// The selected row's container is read on the detail reader: the window draws on while it is
// read, shows what it found once read, and a selection moved quickly reads no queue of rows.
#include "run_fixture.hpp"
#include "slow_io.hpp"

#include "content_file_testing/support.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using gui::WidgetKind;

// Fills `folder` with `count` containers r00.qbox … whose titles are their names.
void add_rows(const app_test::Scratch& folder, int count) {
    // The number is padded to two digits, so for up to 100 rows the order by name is also the
    // order by number. The tests that count key presses from r00 rely on this.
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "r%02d", i);
        folder.container(std::string(name) + ".qbox", "title = \"" + std::string(name) + "\"");
    }
}

TEST(DetailReading, ThePaneSaysReadingWhileTheWindowDrawsOnThenShowsWhatWasFound) {
    app_test::Scratch folder;
    add_rows(folder, 2);
    app_test::GatedReader reader;
    app_test::Window window(folder.path().string());
    // Replaced before the run and the click, so that the first read already goes through the gate.
    window.app->state.files.read_detail = reader.read();
    app_test::finish_run(window);
    auto draw = [&] { window.draw(); };

    // The table's cell shows the title, "r01", while the pane's heading shows the path,
    // "r01.qbox". That is why the two can be told apart below.
    ASSERT_TRUE(window.ui.click("r01", draw, WidgetKind::Selectable));
    ASSERT_TRUE(reader.wait_for_asks(1));
    for (int i = 0; i < 3; ++i) {
        window.settle(); // frames go on while the read waits
    }
    EXPECT_TRUE(window.ui.shows("Reading…"));
    EXPECT_TRUE(window.ui.shows("r01.qbox")); // the heading is there at once
    EXPECT_FALSE(window.ui.shows("Content file"));
    EXPECT_FALSE(window.ui.shows("Open content file"));
    const gui::WidgetRecord* cell = window.ui.find("r01", WidgetKind::Selectable);
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->checked) << "the row shows selected while it is read";

    // Taken before the gate opens, so the wake that comes with the answer cannot slip in ahead of
    // the count.
    const auto repaints = window.ui.gui()->repaint_requests();
    reader.open();
    app_test::finish_work(window);
    // The wake follows the answer; a frame may have taken the answer before it.
    for (int i = 0; i < 1000 && window.ui.gui()->repaint_requests() == repaints; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(window.ui.gui()->repaint_requests(), repaints) << "the answer wakes the window";
    EXPECT_FALSE(window.ui.shows("Reading…"));
    for (const char* text : {"r01.qbox", "Content file", "c.pdf", "13 bytes", "Tabulet"}) {
        EXPECT_TRUE(window.ui.shows(text)) << text;
    }
    const gui::WidgetRecord* title = window.ui.find("title", WidgetKind::TextField);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text, "r01");
    // Many frames were drawn while the read waited, yet the file was asked for once: drawing a
    // pending selection must not request it again.
    EXPECT_EQ(reader.asked(), std::vector<std::filesystem::path>{folder.path() / "r01.qbox"});
}

TEST(DetailReading, KeysHeldDownOverTheTableReadOnlyTheRowTheSelectionEndsOn) {
    app_test::Scratch folder;
    add_rows(folder, 8);
    app_test::GatedReader reader;
    app_test::Window window(folder.path().string());
    window.app->state.files.read_detail = reader.read();
    app_test::finish_run(window);
    auto draw = [&] { window.draw(); };

    ASSERT_TRUE(window.ui.click("r00", draw, WidgetKind::Selectable));
    // Without this wait the key presses could replace the request for r00 before it was taken up,
    // and the list of reads below would vary from run to run.
    ASSERT_TRUE(reader.wait_for_asks(1)); // the first read has begun and waits
    // Each press moves the selection down one row, so five presses lead from r00 to r05. Only the
    // newest request is kept while the reader is busy, which skips r01 to r04.
    for (int i = 0; i < 5; ++i) {
        window.ui.press_key(ImGuiKey_DownArrow, draw);
    }
    window.settle();
    ASSERT_TRUE(window.app->state.selection);
    // The selection follows the keys at once, although the reader is still held on the first row.
    EXPECT_EQ(window.app->state.selection->row_path, "r05.qbox");
    EXPECT_TRUE(window.ui.shows("Reading…"));

    reader.open();
    app_test::finish_work(window);
    // The read under way when the keys went down, then the last row; none of those between.
    EXPECT_EQ(reader.asked(), (std::vector<std::filesystem::path>{folder.path() / "r00.qbox",
                                                                  folder.path() / "r05.qbox"}));
    const gui::WidgetRecord* title = window.ui.find("title", WidgetKind::TextField);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text, "r05") << "the answer for r00 came too late to be shown";
}

TEST(DetailReading, ANewRunDropsTheSelectionAndItsPendingRead) {
    app_test::Scratch folder;
    add_rows(folder, 2);
    app_test::GatedReader reader;
    app_test::Window window(folder.path().string());
    window.app->state.files.read_detail = reader.read();
    app_test::finish_run(window);
    auto draw = [&] { window.draw(); };
    ASSERT_TRUE(window.ui.click("r00", draw, WidgetKind::Selectable));
    ASSERT_TRUE(reader.wait_for_asks(1));

    // The new run starts while the read of r00 is still held, and the gate opens only afterwards.
    // The answer therefore arrives for a selection that no longer exists and must not bring it
    // back.
    ASSERT_TRUE(window.ui.click("Run", draw, WidgetKind::Button));
    reader.open();
    app_test::finish_run(window);
    app_test::finish_work(window);
    EXPECT_FALSE(window.app->state.selection);
    EXPECT_TRUE(window.ui.shows("Select a row."));
    // The one read is the one begun before the run. The run itself selects nothing and so asks for
    // nothing.
    EXPECT_EQ(reader.asked().size(), 1u);
}

TEST(DetailReading, SelectingAnotherRowCancelsTheOpenActionOfTheFirst) {
    app_test::Scratch folder;
    folder.container("big.qbox", "title = \"big\"");
    // Built by hand because the content must be larger than the part the held extractor lets
    // through: 100000 bytes cannot be finished before the hold, so the open action is still under
    // way when the row changes.
    qbox_testing::Archive archive;
    archive.members.push_back(
        {.name = "quirebox.tabulet.toml",
         .data = "quirebox_version = \"1.1\"\ntitle = \"huge\"\n[content]\nfile = \"h.bin\"\n"});
    archive.members.push_back({.name = "h.bin", .data = std::string(100000, 'h')});
    folder.write("huge.qbox", archive.bytes());
    content_file_testing::ScopedEnv tmpdir("TMPDIR", folder.path().string());
    app_test::Window window(folder.path().string());
    window.app->state.files.extract = app_test::held_extractor();
    app_test::finish_run(window);
    auto draw = [&] { window.draw(); };

    ASSERT_TRUE(window.ui.click("huge", draw, WidgetKind::Selectable));
    app_test::finish_work(window);
    ASSERT_TRUE(window.ui.click("Open content file", draw, WidgetKind::Button));
    ASSERT_TRUE(window.app->state.opening);
    // No frame is drawn in this loop, so the open action stays in the state while its progress is
    // polled. Waiting for the first bytes makes sure there is a partial file to clean up.
    for (int i = 0; i < 2000 && window.app->state.opening->progress().written == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(window.app->state.content_dir);
    EXPECT_FALSE(std::filesystem::is_empty(window.app->state.content_dir->path()))
        << "the partial file is there";

    ASSERT_TRUE(window.ui.click("big", draw, WidgetKind::Selectable));
    // Checked before finish_work(): the click on the other row has to stop the extraction and
    // remove its partial file itself, leaving the directory in place but empty.
    EXPECT_FALSE(window.app->state.opening);
    EXPECT_TRUE(std::filesystem::is_empty(window.app->state.content_dir->path()));
    app_test::finish_work(window);
    EXPECT_TRUE(window.ui.shows("Open content file"));
    // A cancelled open is not a failure, so the newly selected row starts without a message.
    EXPECT_FALSE(window.app->state.open_message);
}

} // namespace
