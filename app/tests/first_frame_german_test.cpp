// With GLOSSA_LANG=de every text of the first frame is German (the query stays as typed).
#include "first_frame_checks.hpp"

namespace {

// Checks the German texts in three places: the first frame, the messages after a run or a failed
// folder choice, and the labels of query completion. Each test sets the environment, then calls
// choose_language, and only then builds a window or asks for completions, since the texts come out
// in the language chosen by that time. Expected strings are written out in full, so a changed
// translation has to be changed here too.
TEST(FirstFrame, ShowsTheGermanTextsWithGlossaLangDe) {
    app_test::set_language_environment("de", "C");
    app::choose_language();
    app_test::expect_first_frame({
        .open_folder = "Ordner öffnen …",
        .recursive = "rekursiv",
        .recursive_hover = "Auch Unterordner einbeziehen.",
        .no_folder = "Kein Ordner gewählt.",
        .run = "Ausführen",
        .no_query = "Es wurde noch keine Abfrage ausgeführt.",
        .select_row = "Eine Zeile auswählen.",
        .choose_folder = "Einen Ordner wählen, dann eine Abfrage ausführen.",
    });
}

TEST(FirstFrame, GermanNotFolderMessageNamesThePathAsTyped) {
    app_test::set_language_environment("de", nullptr);
    app::choose_language();
    app_test::Window window(std::string("/nowhere/at all"));
    // The path contains a space and stands in the message without quotes or escapes.
    const gui::WidgetRecord* message = window.find("/nowhere/at all ist kein Ordner.");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->error);
}

} // namespace

#include "chooser_fixture.hpp"

namespace {

TEST(MainWindowGerman, RunTextsAndTheChooserMessageAreGerman) {
    app_test::set_language_environment("de", nullptr);
    app::choose_language();
    app_test::Scratch folder;
    // A container that cannot be opened gives no row, so the run shows both the text for no
    // results and the section for what was noticed.
    folder.write("kaputt.qbox", "not a zip");
    app_test::Window window(folder.path().string());
    app_test::finish_run(window);
    EXPECT_TRUE(window.ui.shows("Keine Treffer."));
    EXPECT_NE(window.ui.find("Was beim Durchsuchen auffiel", gui::WidgetKind::Collapsing), nullptr);

    app_test::FakeChooser none(false);
    ASSERT_TRUE(window.ui.click(
        "Ordner öffnen …", [&] { window.draw(); }, gui::WidgetKind::Button));
    // The failure arrives after the click, so it has to be taken into the window before
    // query_message is read.
    ASSERT_TRUE(app_test::take_chooser_answer(window));
    ASSERT_TRUE(window.app->state.query_message.has_value());
    const std::string& message = *window.app->state.query_message;
    EXPECT_TRUE(message.starts_with("Es konnte keine Ordnerauswahl angezeigt werden: ")) << message;
    // The parts the program writes itself are German too, and the way in is named.
    EXPECT_NE(message.find("zenity: nicht installiert; kdialog: nicht installiert"),
              std::string::npos)
        << message;
    // Guards against a German sentence wrapped around English reasons.
    EXPECT_EQ(message.find("not installed"), std::string::npos) << message;
    EXPECT_TRUE(message.ends_with(" Geben Sie den Pfad eines Ordners in das Ordnerfeld ein oder "
                                  "fügen Sie ihn ein und drücken Sie die Eingabetaste."))
        << message;
}

} // namespace

#include "app/query_row.hpp"

namespace {

TEST(MainWindowGerman, CompletionCountsAreGroupedTheGermanWayAndKindsStayEnglish) {
    app_test::set_language_environment("de", nullptr);
    app::choose_language();
    query::KeyCatalog catalog;
    query::KeyPath path;
    path.keys = {"content", "pages"};
    path.text = "content.pages";
    // Counts are kept per type class, indexed by the enum's value. 4210 needs a thousands
    // separator and 3 does not, so the label must read 4.210 and 3.
    path.kinds[static_cast<std::size_t>(query::TypeClass::Integer)] = 4210;
    path.kinds[static_cast<std::size_t>(query::TypeClass::String)] = 3;
    catalog.paths.push_back(path);
    // 18 is the length of the text, which puts the cursor right behind "con", the start of
    // content.pages.
    auto completion = app::complete_query("select * where con", 18, &catalog);
    ASSERT_TRUE(completion.has_value());
    ASSERT_EQ(completion->items.size(), 1u);
    EXPECT_EQ(completion->items[0].label, "content.pages — integer ×4.210, string ×3");
}

} // namespace
