// The detail pane drawn headless from a selection read from containers made in the test.
#include "app/detail_pane.hpp"

#include "slow_io.hpp"

#include "content_file_testing/support.hpp"
#include "portal_fakes/portal_fakes.hpp"

#include "gui/panels.hpp"
#include "gui/testing.hpp"
#include "qbox/container.hpp"
#include "qbox_testing/zip_builder.hpp"

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using content_file_testing::ScopedEnv;
using content_file_testing::ScratchFolder;
using gui::WidgetKind;

// The pane in its panel, over a state whose selection a test sets; TMPDIR points into the
// scratch folder so the open action's directory can be watched.
struct Pane {
    // Members are destroyed in reverse order, so the state goes first, then the environment is
    // restored, and this folder is removed last. Moving it down would also break the next member,
    // which uses its path.
    ScratchFolder scratch;
    ScopedEnv tmpdir{"TMPDIR", (scratch.path() / "tmp").string()};
    gui::testing::Harness ui;
    // The open action asks the portal first: never the session bus of whoever runs the tests.
    ScopedEnv no_bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qq-no-bus"};
    // Optional, so that a test can destroy the state as a closing window does and then still look
    // at what is left in the scratch folder.
    std::optional<app::AppState> state{std::in_place};

    // The open action needs a TMPDIR that exists, and tmp_entries() would throw on a missing
    // directory.
    Pane() { std::filesystem::create_directories(scratch.path() / "tmp"); }

    void draw() {
        app::take_worker_answers(*state); // as the frame does first
        gui::right_side_panel("detail", 480, 96, [&] { app::show_detail_pane(*state); });
    }
    // Draws until the workers are done.
    void finish() {
        // The deadline keeps a stuck worker from hanging the test run: after ten seconds the loop
        // ends and the caller's own expectations report what is missing.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (app::work_pending(*state) && std::chrono::steady_clock::now() < until) {
            settle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The work may end after the loop's last frame was drawn, so one more pass takes the last
        // answers and shows them.
        settle();
    }
    void settle() {
        ui.settle([this] { draw(); });
    }
    bool click(std::string_view label) {
        return ui.click(
            label, [this] { draw(); }, WidgetKind::Button);
    }
    // Reads the container on the calling thread, so the detail is already filled when this returns
    // and no finish() is needed after it.
    void select(const std::string& file) {
        state->selection = app::describe_container(scratch.path(), file);
        settle();
    }
    // The order of a directory listing is unspecified, so comparing two results is only meaningful
    // while there is at most one entry, as in the tests here.
    std::vector<std::filesystem::path> tmp_entries() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path() / "tmp")) {
            found.push_back(entry.path());
        }
        return found;
    }
};

TEST(DetailPane, ShowsTheContentFileItsSizeWhetherItDecodesAndTheTabulet) {
    // A problem that is not set means the content decodes: the same field then decides which texts
    // are expected and whether the open button is enabled.
    struct Case {
        const char* file;
        std::string tabulet;
        std::uint16_t method;
        const char* size;
        std::optional<std::string> problem;
    };
    // The content "%PDF-1.7 content" has 8 + 1 + 7 = 16 bytes. With method 12 the size is still
    // known though the content cannot be decoded, while an unimplemented version gives 0 bytes
    // because the content is not looked at.
    const Case cases[] = {
        {"good.qbox", qbox_testing::tabulet_text("report.pdf", "title = \"Q3\"\n"),
         qbox_testing::STORED, "16 bytes", std::nullopt},
        {"newer.qbox", qbox_testing::tabulet_text("report.pdf", "title = \"Q3\"\n", "1.2"),
         qbox_testing::STORED, "0 bytes",
         "This build cannot decode it: quirebox_version \"1.2\" is not one this build implements "
         "(SPEC 3)"},
        {"method12.qbox", qbox_testing::tabulet_text("report.pdf", "title = \"Q3\"\n"), 12,
         "16 bytes",
         "This build cannot decode it: compression method 12 is not compiled into this "
         "build (SPEC 2.5)"},
    };
    for (const Case& c : cases) {
        // A new pane for each case, so that a message or directory left by one container cannot
        // satisfy or spoil the checks on the next.
        Pane pane;
        qbox_testing::write_container(pane.scratch.path() / c.file, c.tabulet, "report.pdf",
                                      "%PDF-1.7 content", {.content_method = c.method});
        pane.select(c.file);
        const auto& ui = pane.ui;

        const gui::WidgetRecord* path = ui.find(c.file, WidgetKind::Label);
        ASSERT_NE(path, nullptr) << c.file;
        EXPECT_TRUE(path->strong);
        EXPECT_EQ(path->panel, "detail");
        EXPECT_TRUE(ui.shows("Content file")) << c.file;
        EXPECT_TRUE(ui.shows("report.pdf")) << c.file;
        const gui::WidgetRecord* size = ui.find(c.size, WidgetKind::Label);
        ASSERT_NE(size, nullptr) << c.file;
        EXPECT_TRUE(size->weak);
        if (c.problem) {
            const gui::WidgetRecord* problem = ui.find(*c.problem, WidgetKind::Label);
            ASSERT_NE(problem, nullptr) << c.file;
            EXPECT_TRUE(problem->weak);
        } else {
            EXPECT_FALSE(ui.shows("This build cannot decode it: ")) << c.file;
        }
        const gui::WidgetRecord* open = ui.find("Open content file", WidgetKind::Button);
        ASSERT_NE(open, nullptr) << c.file;
        // The button stays visible for content that cannot be decoded, but disabled, with the
        // reason shown as a label.
        EXPECT_EQ(open->enabled, !c.problem) << c.file;
        // Its hover text says that what opens is a copy that will not stay.
        bool says_copy = false;
        // A hover text is recorded as a widget of its own, with the button's label in label and
        // the words in text, so both must match on the same record.
        for (const gui::WidgetRecord& r : ui.widgets()) {
            says_copy |= r.kind == WidgetKind::HoverText && r.label == "Open content file" &&
                         r.text == "Opens a read-only copy; the copy is removed when the "
                                   "program closes.";
        }
        EXPECT_TRUE(says_copy) << c.file;
        // The tree is there in every case, with its values locked.
        EXPECT_TRUE(ui.shows("Tabulet")) << c.file;
        const gui::WidgetRecord* title = ui.find("title", WidgetKind::TextField);
        ASSERT_NE(title, nullptr) << c.file;
        EXPECT_EQ(title->text, "Q3");
        EXPECT_FALSE(title->enabled);
        // Nothing can be renamed, retyped, added or removed: the buttons are the pane's own,
        // and no field takes typing, not even a comment line.
        std::size_t fields = 0;
        for (const gui::WidgetRecord& r : ui.widgets()) {
            if (r.kind == WidgetKind::Button) {
                // With no extraction running, Cancel is not among the allowed buttons either, so a
                // new button in the pane or its tree fails here until it is listed.
                EXPECT_TRUE(r.label == "Open content file" || r.label == "Open with…" ||
                            r.label == "Show in folder")
                    << c.file << ": " << r.label;
            }
            if (r.kind == WidgetKind::TextField) {
                ++fields;
                EXPECT_FALSE(r.enabled) << c.file << ": " << r.label;
            }
        }
        EXPECT_GE(fields, 3u) << c.file; // version, file and title at least

        if (c.problem) {
            // The click's result is not asserted, only its effects: no message appears and no
            // private directory is made, which shows that the open action did not even start.
            pane.click("Open content file"); // disabled: nothing happens
            EXPECT_FALSE(pane.state->open_message) << c.file;
            EXPECT_FALSE(pane.state->content_dir) << c.file;
        }
    }
}

TEST(DetailPane, AnUnreadableContainerShowsOnlyItsErrorText) {
    Pane pane;
    content_file_testing::write_text(pane.scratch.path() / "broken.qbox",
                                     "not a zip archive at all");
    pane.select("broken.qbox");
    // Only the start of the message is fixed by this test. The whole text is taken from the state
    // and then looked for in the pane, so the pane must show it uncut whatever follows the prefix.
    const auto& error = pane.state->selection->detail->error().text();
    ASSERT_TRUE(error.starts_with("not a readable ZIP archive: ")) << error;

    const gui::WidgetRecord* shown = pane.ui.find(error, WidgetKind::Label);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->error);
    EXPECT_TRUE(pane.ui.shows("broken.qbox"));
    EXPECT_FALSE(pane.ui.shows("Content file"));
    EXPECT_FALSE(pane.ui.shows("Open content file"));
    EXPECT_FALSE(pane.ui.shows("Tabulet"));
}

// U+202E makes the text after it run right to left, so "invoice", the control and "fdp.exe" would
// be displayed as "invoiceexe.pdf". The escape has to appear in the field as plain characters for
// the real ending to be visible.
TEST(DetailPane, TextsWithDirectionControlsShowThemEscaped) {
    Pane pane;
    qbox_testing::write_container(
        pane.scratch.path() / "rtl.qbox",
        qbox_testing::tabulet_text("report.pdf", "title = \"invoice\u202Efdp.exe\"\n"),
        "report.pdf", "x");
    pane.select("rtl.qbox");
    const gui::WidgetRecord* title = pane.ui.find("title", WidgetKind::TextField);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text, "invoice\\u{202E}fdp.exe");
}

// Every text of the pane follows the table's rule: the heading (the row's path), the tree's keys,
// section titles and values show each format character as an escape, not only direction
// controls, and none of them reaches the window as it is.
TEST(DetailPane, TheHeadingAndTheTreeShowFormatCharactersEscaped) {
    Pane pane;
    // The control character is in the real file name on disk. The selection must go on using that
    // name to find the file, and only the drawn heading is escaped.
    const std::string file = "evil\u202Etxt.qbox";
    qbox_testing::write_container(
        pane.scratch.path() / file,
        qbox_testing::tabulet_text("report.pdf", "\"zero\u200Bwidth\" = \"a\u200Db\\\\c\"\n"
                                                 "[\"sec\u2066tion\"]\nx = 1\n"),
        "report.pdf", "x");
    pane.select(file);
    ASSERT_TRUE(pane.state->selection->detail.has_value());

    // Labels are searched by what is drawn, hence the escaped form here, while the text field
    // below is found by its raw key, which is its identifier.
    const gui::WidgetRecord* heading = pane.ui.find("evil\\u{202E}txt.qbox", WidgetKind::Label);
    ASSERT_NE(heading, nullptr);
    EXPECT_TRUE(heading->strong);
    EXPECT_TRUE(pane.ui.shows("zero\\u{200B}width"));
    EXPECT_TRUE(pane.ui.shows("sec\\u{2066}tion"));
    const gui::WidgetRecord* value = pane.ui.find("zero\u200Bwidth", WidgetKind::TextField);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text, "a\\u{200D}b\\\\c");
    // A sweep over all recorded widgets, so a text drawn raw somewhere not named above is caught
    // as well.
    for (const gui::WidgetRecord& r : pane.ui.widgets()) {
        for (std::string_view hidden : {"\u202E", "\u200B", "\u200D", "\u2066"}) {
            EXPECT_EQ(r.text.find(hidden), std::string::npos) << r.text;
            if (r.kind != WidgetKind::TextField) { // a field's label is only its identifier
                EXPECT_EQ(r.label.find(hidden), std::string::npos) << r.label;
            }
        }
    }
}

TEST(DetailPane, TheTreeFollowsThePanesWidthAndWrapsALongBesideCommentUnderItsValue) {
    Pane pane;
    // Long enough that it cannot fit to the right of the title field in a pane 480 points wide,
    // which forces the wrapped layout checked below.
    const std::string comment =
        "a beside comment long enough to run well past the right edge of the pane, ending here";
    qbox_testing::write_container(
        pane.scratch.path() / "wide.qbox",
        qbox_testing::tabulet_text("report.pdf",
                                   "title = \"Q3\" # " + comment + "\nratio = 1e-7 # small\n"),
        "report.pdf", "x");
    pane.select("wide.qbox");
    // A comment's field is found by this identifier, which names the key, the place and an index.
    // The comment itself is the field's text.
    const std::string id = "comment/title/beside/0";
    const gui::WidgetRecord* title = pane.ui.find("title", WidgetKind::TextField);
    ASSERT_NE(title, nullptr);
    // The field takes the room its row has, at most its own 320 points.
    const float width = title->max.x - title->min.x;
    EXPECT_GE(width, 120.0f);
    EXPECT_LE(width, 320.0f);
    EXPECT_LE(title->max.x, 1040.0f);
    const gui::WidgetRecord* field = pane.ui.find(id, WidgetKind::TextField);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text, comment);
    EXPECT_FALSE(field->enabled) << "a container's comment is read-only like its values";
    // No room beside the value: under it, inside the pane.
    EXPECT_GE(field->min.y, title->max.y);
    EXPECT_LE(field->max.x, 1040.0f);
    EXPECT_GE(field->min.x, 1040.0f - 480.0f);
    // A short comment fits beside its value, on the same line.
    const gui::WidgetRecord* ratio = pane.ui.find("ratio", WidgetKind::TextField);
    const gui::WidgetRecord* small = pane.ui.find("comment/ratio/beside/0", WidgetKind::TextField);
    ASSERT_NE(ratio, nullptr);
    ASSERT_NE(small, nullptr);
    // The same top edge means the same line, and a left edge beyond the value's right edge means
    // the two do not overlap.
    EXPECT_FLOAT_EQ(small->min.y, ratio->min.y);
    EXPECT_GT(small->min.x, ratio->max.x);
    // The same float as the table writes it: the shortest decimal, with no exponent.
    EXPECT_EQ(ratio->text, "0.0000001");
}

TEST(DetailPane, TheTreesScrollBarComesInTheFramesItsContentNeedsIt) {
    Pane pane;
    std::string many;
    // Eighty rows are more than the tree's window can show at once, so it must scroll.
    for (int i = 0; i < 80; ++i) {
        many += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    }
    qbox_testing::write_container(pane.scratch.path() / "long.qbox",
                                  qbox_testing::tabulet_text("report.pdf", many), "report.pdf",
                                  "x");
    // One selection, then frames only while the host asks for them: no input follows.
    pane.select("long.qbox");
    bool bar = false;
    // Dear ImGui works out a window's scroll bar when the window begins, from the content size
    // measured in the frame before. The first frame of a new tree therefore has no bar yet, and
    // one more frame must be asked for without waiting for input.
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        // The name of a child window is built from its parent's and its own, so only a part of it
        // is compared. Windows no longer drawn stay in the context's list, which is why Active is
        // checked too.
        if (std::string_view(window->Name).find("tabulet-tree") != std::string_view::npos &&
            window->Active) {
            bar = window->ScrollbarY;
        }
    }
    EXPECT_TRUE(bar) << "the tree's scroll bar waits for the next input";
}

// Both containers have a section with the same name, "content". If its open state were kept by
// that name alone, the second container would inherit what the first one showed.
TEST(DetailPane, EachContainerStartsWithItsOwnDefaultOpenSections) {
    Pane pane;
    std::string many;
    for (int i = 0; i < 250; ++i) {
        many += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    }
    qbox_testing::write_container(pane.scratch.path() / "big.qbox",
                                  qbox_testing::tabulet_text("a.pdf", many), "a.pdf", "a");
    qbox_testing::write_container(pane.scratch.path() / "small.qbox",
                                  qbox_testing::tabulet_text("b.pdf"), "b.pdf", "b");
    auto content_open = [&] {
        const gui::WidgetRecord* section = pane.ui.find("content", WidgetKind::Collapsing);
        // An ASSERT cannot be used in a function that returns a value, and EXPECT goes on after a
        // failure, so the null case is tested again before the pointer is used.
        EXPECT_NE(section, nullptr);
        return section != nullptr && section->checked;
    };
    pane.select("big.qbox"); // 250 rows and more: sections start closed
    EXPECT_FALSE(content_open());
    pane.select("small.qbox"); // a few rows: open, whatever the big one's section did
    EXPECT_TRUE(content_open());
    // Going back checks the other direction: the section seen open in the small container must not
    // make the big one start open.
    pane.select("big.qbox");
    EXPECT_FALSE(content_open());
}

TEST(DetailPane, OpenContentFileUsesOnePrivateDirectoryAndKeepsAFailureUntilReplaced) {
    Pane pane;
    qbox_testing::write_container(pane.scratch.path() / "good.qbox",
                                  qbox_testing::tabulet_text("report.pdf"), "report.pdf",
                                  "%PDF-1.7 content");
    std::filesystem::path bin = pane.scratch.path() / "bin";
    // The opener is found through PATH, so the scripts written into this folder stand in for the
    // desktop's own xdg-open.
    ScopedEnv path("PATH", content_file_testing::path_with(bin));
    pane.select("good.qbox");

    // The status is chosen so that it can be recognised: the 3 has to come back in the message
    // below.
    content_file_testing::write_script(bin, "xdg-open", "exit 3");
    ASSERT_TRUE(pane.click("Open content file"));
    pane.finish();
    const std::string failure = "Nothing opened it: xdg-open exited with status 3";
    EXPECT_EQ(pane.state->open_message, failure);
    // The copy stays after a failed open, and its directory is remembered here so that the second
    // open can be compared with it.
    auto made = pane.tmp_entries();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(content_file_testing::read_text(made[0] / "report.pdf"), "%PDF-1.7 content");

    // A successful open leaves the earlier failure standing and reuses the directory.
    content_file_testing::write_script(
        bin, "xdg-open", "cat \"$1\" > '" + (pane.scratch.path() / "seen").string() + "'");
    ASSERT_TRUE(pane.click("Open content file"));
    pane.finish();
    EXPECT_EQ(pane.state->open_message, failure);
    // Equal paths, not just an equal count: a directory deleted and made again under another name
    // would fail here.
    EXPECT_EQ(pane.tmp_entries(), made);
    EXPECT_EQ(content_file_testing::read_text(pane.scratch.path() / "seen"), "%PDF-1.7 content");

    // Destroying the state is what removes the private directory. The scratch folder still exists
    // at this point, so the empty listing is not merely the effect of its removal.
    pane.state.reset(); // the window closes
    EXPECT_TRUE(pane.tmp_entries().empty());
}

TEST(DetailPane, ShowInFolderAsksTheFileManagerElseTheOpenerAndShowsItsFailure) {
    // Declared first, so its destructor runs last and puts the variable back after both the pane
    // and the private bus have changed it.
    ScopedEnv restored("DBUS_SESSION_BUS_ADDRESS", std::nullopt); // the private bus sets it
    Pane pane;
    qbox_testing::write_container(pane.scratch.path() / "a #1.qbox",
                                  qbox_testing::tabulet_text("report.pdf"), "report.pdf", "x");
    std::filesystem::path bin = pane.scratch.path() / "bin";
    ScopedEnv path("PATH", content_file_testing::path_with(bin));
    content_file_testing::write_script(bin, "xdg-open", "exit 3");
    // Started after the pane on purpose: the pane's constructor points the session bus at an
    // address that does not exist and would otherwise overwrite this one.
    portal_fakes::PrivateBus bus(""); // neither a file manager nor a portal to start
    ASSERT_FALSE(bus.address().empty());
    pane.select("a #1.qbox");
    // A message put there by hand, so that the checks can tell a success, which must leave it
    // alone, from a failure, which must replace it.
    pane.state->open_message = "an earlier failure";
    {
        // The fake exists only inside this block. Once it is gone nothing on the bus answers for a
        // file manager, and the same button has to fall back to xdg-open.
        portal_fakes::FakeFileManager manager;
        ASSERT_TRUE(pane.click("Show in folder"));
        pane.finish();
        ASSERT_EQ(manager.uris().size(), 1u);
        // In a URI the space becomes %20 and the # becomes %23. An unescaped # would begin a
        // fragment, and the file manager would look for a file named "a ".
        EXPECT_TRUE(manager.uris()[0].ends_with("/a%20%231.qbox")) << manager.uris()[0];
        // A success leaves an earlier failure standing, as the open action does.
        EXPECT_EQ(pane.state->open_message, "an earlier failure");
    }
    // The fallback script exits with 3, so this time the earlier message is replaced, and the text
    // says which action failed.
    ASSERT_TRUE(pane.click("Show in folder"));
    pane.finish();
    EXPECT_EQ(pane.state->open_message,
              "Cannot show it in its folder: xdg-open exited with status 3");
}

TEST(DetailPane, OpeningAsksThePortalFirstAndOpenWithSaysWhenItFellBack) {
    ScopedEnv restored("DBUS_SESSION_BUS_ADDRESS", std::nullopt); // the private bus sets it
    Pane pane;
    // The portal needs the window's handle to place its dialog over it. The test only requires
    // that it arrives unchanged.
    pane.state->parent_window = "x11:4a";
    qbox_testing::write_container(pane.scratch.path() / "good.qbox",
                                  qbox_testing::tabulet_text("report.pdf"), "report.pdf", "x");
    std::filesystem::path bin = pane.scratch.path() / "bin";
    std::filesystem::path seen = pane.scratch.path() / "seen";
    ScopedEnv path("PATH", content_file_testing::path_with(bin));
    // The script writes down the path it gets. As long as this file does not exist, the opener has
    // not been run.
    content_file_testing::write_script(bin, "xdg-open",
                                       "printf '%s' \"$1\" > '" + seen.string() + "'");
    portal_fakes::PrivateBus bus("");
    ASSERT_FALSE(bus.address().empty());
    pane.select("good.qbox");
    {
        portal_fakes::FakeOpenUri portal;
        // Both buttons make the same portal call and differ only in the ask flag. The portal does
        // the opening here, so neither may leave a message or run xdg-open.
        for (const bool ask : {false, true}) {
            ASSERT_TRUE(pane.click(ask ? "Open with…" : "Open content file"));
            pane.finish();
            auto call = portal.last();
            ASSERT_TRUE(call) << ask;
            EXPECT_EQ(call->method, "OpenFile");
            EXPECT_EQ(call->ask, ask);
            EXPECT_EQ(call->parent, "x11:4a");
            EXPECT_TRUE(call->read_only);
            struct stat info {};
            // OpenFile is given an open file descriptor and not a path, so the inode is compared
            // to show that it refers to the copy in the private directory.
            ASSERT_EQ(::stat((pane.state->content_dir->path() / "report.pdf").c_str(), &info), 0);
            EXPECT_EQ(call->inode, info.st_ino);
            EXPECT_FALSE(pane.state->open_message) << ask;
            EXPECT_FALSE(std::filesystem::exists(seen)) << ask;
        }
    }
    // No portal any more: the default opener, and "Open with…" says so.
    ASSERT_TRUE(pane.click("Open content file"));
    pane.finish();
    EXPECT_FALSE(pane.state->open_message);
    ASSERT_TRUE(pane.click("Open with…"));
    pane.finish();
    // Both fallback clicks write to this file and the second replaces the first one's text, so
    // exactly one path is expected.
    EXPECT_EQ(content_file_testing::read_text(seen),
              (pane.state->content_dir->path() / "report.pdf").string());
    // This is a message although the file was opened: the choice of application that the button
    // offers could not be made.
    EXPECT_EQ(pane.state->open_message, "No desktop portal could ask which application to use; "
                                        "opened with the default one.");
}

TEST(DetailPaneOpening, ShowsBytesWrittenOfTheSizeAndCancelLeavesNothingBehind) {
    Pane pane;
    // Set before the click, as the extraction would otherwise run to its end and there would be no
    // progress to look at.
    pane.state->files.extract = app_test::held_extractor();
    qbox_testing::write_container(pane.scratch.path() / "big.qbox",
                                  qbox_testing::tabulet_text("report.pdf"), "report.pdf",
                                  std::string(200000, 'x'));
    std::filesystem::path bin = pane.scratch.path() / "bin";
    std::filesystem::path opened = pane.scratch.path() / "opened";
    // The script leaves an empty file behind as the only trace of having run, which is checked
    // after the cancel.
    content_file_testing::write_script(bin, "xdg-open", ": > '" + opened.string() + "'");
    ScopedEnv path("PATH", content_file_testing::path_with(bin));
    pane.select("big.qbox");

    ASSERT_TRUE(pane.click("Open content file"));
    // 200000 / 1024 is 195.31, shown as 195.3 KiB with the exact count beside it.
    const std::string held = "Extracting… 8.0 KiB (8192 bytes) of 195.3 KiB (200000 bytes)";
    // Progress is written by the worker but only drawn in a frame, so each try draws again. The
    // limit turns an extraction that never starts into a failure instead of a hang.
    for (int i = 0; i < 2000 && !pane.ui.shows(held); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        pane.settle();
    }
    ASSERT_TRUE(pane.ui.shows(held));
    EXPECT_TRUE(pane.ui.find(held, WidgetKind::Label)->weak);
    EXPECT_FALSE(pane.ui.shows("Open content file"));
    ASSERT_NE(pane.ui.find("Cancel", WidgetKind::Button), nullptr);
    auto dirs = pane.tmp_entries();
    ASSERT_EQ(dirs.size(), 1u);
    std::vector<std::string> partial;
    // Until the extraction is complete the content has only a temporary name, so nothing called
    // report.pdf can be found half written.
    for (const auto& entry : std::filesystem::directory_iterator(dirs[0])) {
        partial.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_TRUE(partial[0].starts_with(".tmp")) << partial[0];

    ASSERT_TRUE(pane.click("Cancel"));
    // Checked straight after the click, without finish(): by the time the click's frames are drawn
    // the extraction must be stopped and its partial file gone. The directory itself stays, empty,
    // for the next open.
    EXPECT_FALSE(pane.state->opening);
    EXPECT_TRUE(std::filesystem::is_empty(dirs[0])) << "the partial file is gone";
    EXPECT_FALSE(pane.state->open_message);
    EXPECT_FALSE(std::filesystem::exists(opened)) << "nothing was opened";
    pane.settle();
    EXPECT_TRUE(pane.ui.shows("Open content file"));
    EXPECT_FALSE(pane.ui.shows(held));
}

TEST(DetailPaneOpening, DroppingTheStateWithWorkPendingJoinsEveryThreadItStarted) {
    Pane pane;
    app_test::GatedReader reader;
    pane.state->files.extract = app_test::held_extractor();
    qbox_testing::write_container(pane.scratch.path() / "big.qbox",
                                  qbox_testing::tabulet_text("report.pdf"), "report.pdf",
                                  std::string(100000, 'x'));
    pane.select("big.qbox");
    // Taken after the selection and just before the click, so the difference counts only what the
    // next steps start: one thread for the extraction and one for the detail reader.
    const std::size_t before = app_test::thread_count();

    ASSERT_TRUE(pane.click("Open content file"));
    pane.state->detail_reader.emplace(reader.read(), [] {});
    pane.state->detail_reader->request(1, pane.scratch.path() / "big.qbox");
    // The reader must be inside its read before the state goes. Otherwise the test could pass
    // without ever joining a busy thread.
    ASSERT_TRUE(reader.wait_for_asks(1));
    EXPECT_EQ(app_test::thread_count(), before + 2);

    // The read under way ends on its own; the held extraction only once it is stopped.
    std::jthread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        reader.open();
    });
    pane.state.reset(); // the window closes
    opener.join();
    // A joined thread leaves the task list a moment after its join returns.
    for (int i = 0; i < 1000 && app_test::thread_count() != before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(app_test::thread_count(), before);
    EXPECT_TRUE(pane.tmp_entries().empty());
}

} // namespace
