// tabulet-edit's saving and its frame, headless. The real window is tried by
// tabulet-edit_test.sh.
#include "tabulet-edit.cpp"

#include "gui/testing.hpp"
#include "scratch/scratch.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;
using gui::WidgetKind;

struct TempDir {
    scratch::Folder folder{"tabulet-edit-test"};
    fs::path path = folder.path();
    fs::path write(const std::string& name, std::string_view text) const {
        std::ofstream(path / name, std::ios::binary) << text;
        return path / name;
    }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(path), {}));
    }
};

std::string contents(const fs::path& path) {
    return tabulet_edit::read_file(path).value_or("<unreadable>");
}

// An editor over `path` whose document is replaced by `text`, as edits would.
tabulet_edit::Editor edited(const fs::path& path, std::string_view text) {
    tabulet_edit::Editor editor = tabulet_edit::open_editor(path);
    editor.document = tomldoc::parse(text).value();
    return editor;
}

TEST(SaveFile, ReplacesTheFileWholeKeepingItsModeAndLinks) {
    TempDir dir;
    fs::path file = dir.write("a.toml", "old = 1\n");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(file, dir.path / "link.toml");

    auto editor = edited(dir.path / "link.toml", "new = 2\n");
    ASSERT_TRUE(tabulet_edit::save(editor)) << editor.message;
    EXPECT_EQ(contents(file), "new = 2\n");
    EXPECT_TRUE(fs::is_symlink(dir.path / "link.toml")) << "the link still points at the file";
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(dir.entries(), 2u) << "no temporary file is left";
}

TEST(SaveFile, AFailureSaysSoAndLeavesNothingBehind) {
    // the file's folder removed under the editor: written anew when asked, and that fails
    TempDir dir;
    fs::path gone = dir.path / "gone" / "a.toml";
    fs::create_directory(dir.path / "gone");
    std::ofstream(gone) << "x = 1\n";
    auto editor = edited(gone, "x = 2\n");
    fs::remove_all(dir.path / "gone");
    EXPECT_FALSE(tabulet_edit::save(editor));
    ASSERT_EQ(editor.question, file_save::ErrorKind::Deleted);
    tabulet_edit::answer_save_question(editor, tabulet_edit::Answer::WriteAnew);
    EXPECT_EQ(editor.message, "cannot save " + gone.string() + ": No such file or directory");
    EXPECT_TRUE(editor.message_is_error);
    EXPECT_EQ(dir.entries(), 0u);

    // a directory in the file's place: refused, the directory untouched
    fs::path taken = dir.write("taken.toml", "x = 1\n");
    auto over_folder = edited(taken, "x = 2\n");
    fs::remove(taken);
    fs::create_directory(taken);
    fs::create_directory(taken / "inside");
    EXPECT_FALSE(tabulet_edit::save(over_folder));
    EXPECT_EQ(over_folder.message, "cannot save " + taken.string() +
                                       ": the name now refers to a folder; nothing was saved");
    EXPECT_TRUE(fs::is_directory(taken / "inside"));
    EXPECT_EQ(dir.entries(), 1u);
}

struct Window {
    tabulet_edit::Editor editor;
    gui::testing::Harness ui{ImVec2(900, 700)};
    std::function<void()> draw() {
        return [this] { tabulet_edit::draw_editor(editor); };
    }
};

TEST(EditorWindow, AFileThatDoesNotParseShowsTheParseErrorAndCannotBeSaved) {
    TempDir dir;
    fs::path file = dir.write("bad.toml", "a = 1\nb = \n");
    Window window{tabulet_edit::open_editor(file)};
    window.ui.settle(window.draw());
    std::string expected = tomldoc::parse("a = 1\nb = \n").error().text();
    const auto* error = window.ui.find(expected, WidgetKind::Label);
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(window.ui.find("Save", WidgetKind::Button)->enabled);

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
    std::ofstream(file, std::ios::app) << "theirs = 1\n";
    const std::string question = file.string() + " was changed by another program.";

    ASSERT_TRUE(window.ui.click("Save", draw, WidgetKind::Button));
    window.ui.frame(draw);
    EXPECT_TRUE(window.ui.shows(question));
    ASSERT_TRUE(window.ui.click("Cancel", draw, WidgetKind::Button));
    window.ui.frame(draw);
    EXPECT_FALSE(window.ui.shows(question));
    EXPECT_EQ(contents(file), "name = 'box'\ntheirs = 1\n");

    ASSERT_TRUE(window.ui.click("Save", draw, WidgetKind::Button));
    window.ui.frame(draw);
    ASSERT_TRUE(window.ui.click("Overwrite", draw, WidgetKind::Button));
    window.ui.frame(draw);
    EXPECT_EQ(contents(file), "name = \"boxes\"\n");
    EXPECT_TRUE(window.ui.shows("Saved " + file.string() + "."));
    EXPECT_FALSE(window.ui.shows(question));

    // Reload drops the edits for the other program's text
    ASSERT_TRUE(window.ui.type_into("name", "!", draw));
    std::ofstream(file, std::ios::binary) << "other = 2\n";
    ASSERT_TRUE(window.ui.click("Save", draw, WidgetKind::Button));
    window.ui.frame(draw);
    ASSERT_TRUE(window.ui.click("Reload", draw, WidgetKind::Button));
    window.ui.settle(draw);
    EXPECT_EQ(contents(file), "other = 2\n");
    EXPECT_EQ(tomldoc::to_string(*window.editor.document), "other = 2\n");
    EXPECT_TRUE(window.ui.shows("Reloaded " + file.string() + "."));
}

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
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write |
                                  fs::perms::group_read | fs::perms::others_read);
        Window window{edited(file, "a = 2\n")};
        auto draw = window.draw();
        c.prepare(file);
        const auto mode = fs::exists(file) ? fs::status(file).permissions()
                                           : fs::perms::owner_read | fs::perms::owner_write |
                                                 fs::perms::group_read | fs::perms::others_read;
        window.ui.settle(draw);
        ASSERT_TRUE(window.ui.click("Save", draw, WidgetKind::Button)) << c.what;
        window.ui.frame(draw);
        EXPECT_TRUE(window.ui.shows(file.string() + c.question)) << c.what;
        EXPECT_NE(contents(file), "a = 2\n") << c.what;
        ASSERT_TRUE(window.ui.click(c.answer, draw, WidgetKind::Button)) << c.what;
        EXPECT_EQ(contents(file), "a = 2\n") << c.what;
        EXPECT_EQ(fs::status(file).permissions(), mode) << c.what;
        EXPECT_TRUE(window.editor.message == "Saved " + file.string() + ".") << c.what;
    }
}

} // namespace
