// tabulet-edit's saving and its frame, headless. The real window is tried by
// tabulet-edit_test.sh.
#include "tabulet-edit.cpp"

#include "gui/testing.hpp"
#include "scratch/scratch.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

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

TEST(SaveFile, ReplacesTheFileWholeKeepingItsModeAndLinks) {
    TempDir dir;
    fs::path file = dir.write("a.toml", "old = 1\n");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(file, dir.path / "link.toml");

    ASSERT_TRUE(tabulet_edit::save_file(dir.path / "link.toml", "new = 2\n"));
    EXPECT_EQ(contents(file), "new = 2\n");
    EXPECT_TRUE(fs::is_symlink(dir.path / "link.toml")) << "the link still points at the file";
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(dir.entries(), 2u) << "no temporary file is left";
}

TEST(SaveFile, AFailureSaysSoAndLeavesNothingBehind) {
    TempDir dir;
    fs::path gone = dir.path / "gone" / "a.toml";
    auto saved = tabulet_edit::save_file(gone, "x = 1\n");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "cannot save " + gone.string() + ": No such file or directory");
    EXPECT_EQ(dir.entries(), 0u);

    // a directory in the file's place: the rename fails, the temporary file goes
    fs::create_directory(dir.path / "taken.toml");
    fs::create_directory(dir.path / "taken.toml" / "inside");
    EXPECT_FALSE(tabulet_edit::save_file(dir.path / "taken.toml", "x = 1\n"));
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
