// tabulet-edit's save question and messages in German. Installs into the process-wide tabulet
// text domain, so it runs in a binary of its own.
#include "tabulet-edit.cpp"

#include "gui/testing.hpp"
#include "scratch/scratch.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using gui::WidgetKind;

TEST(EditorWindowGerman, TheSaveQuestionAndItsAnswersAreGerman) {
    ASSERT_EQ(glossa::install_catalogue(tabulet_core::catalogue_slot(),
                                        tabulet::built_in_catalogues(), "de"),
              "de");
    scratch::Folder dir{"tabulet-edit-german"};
    fs::path file = dir.write("a.toml", "a = 1\n");
    tabulet_edit::Editor editor = tabulet_edit::open_editor(file);
    editor.document = tomldoc::parse("a = 2\n").value();
    std::ofstream(file, std::ios::app) << "b = 1\n";
    gui::testing::Harness ui{ImVec2(900, 700)};
    auto draw = [&] { tabulet_edit::draw_editor(editor); };
    ui.settle(draw);
    ASSERT_TRUE(ui.click("Speichern", draw, WidgetKind::Button));
    ui.frame(draw);
    EXPECT_TRUE(ui.shows(file.string() + " wurde von einem anderen Programm geändert."));
    EXPECT_NE(ui.find("Neu laden", WidgetKind::Button), nullptr);
    EXPECT_NE(ui.find("Abbrechen", WidgetKind::Button), nullptr);
    ASSERT_TRUE(ui.click("Überschreiben", draw, WidgetKind::Button));
    EXPECT_EQ(editor.message, file.string() + " gespeichert.");

    // what now stands at the name is named in German too
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_FALSE(tabulet_edit::save(editor));
    EXPECT_EQ(editor.message, file.string() +
                                  " kann nicht gespeichert werden: der Name verweist jetzt auf "
                                  "einen Ordner; nichts wurde gespeichert");
}

} // namespace
