// Every text the program and the tree view look up has its German translation in the built-in
// catalogues, the plural ones by count, and both catalogues declare the plural rule the lookups
// need. A typo in a msgid here means that text silently stays English in the window.
#include "app_text/app_text.hpp"

#include <gtest/gtest.h>

namespace app_text_test {
// Gives the PO text of the tree view's own German catalogue. It is separate from
// app_text::built_in(), whose size is checked below against the program's texts alone.
std::string_view tabulet_german_po();
}

namespace {

// One msgid and the exact translation expected for it. Both are compared as templates with the
// placeholders still in them, since tr does not fill them.
struct Singular {
    // The lookup key, which must match the msgid in the catalogue byte for byte, including the
    // single character … and the names in braces.
    std::string_view english;
    // Placeholders are named, so a translation may move them: "skipped {path}: {reason}" becomes
    // "{path} übersprungen: {reason}".
    std::string_view german;
};

// One text with a count. The two English forms go to trn together, and the catalogue's plural rule
// picks which German form comes back.
struct Plural {
    std::string_view singular;
    std::string_view plural;
    std::string_view german_one;
    // Expected for counts other than 1, zero included.
    std::string_view german_other;
};

// A new program text needs an entry here as well as in the German catalogue, because the length of
// this table goes into the size check in HoldsNothingBeyondTheListedTexts. An entry listed twice
// would break that sum too. Where both languages read the same, as with "live" or "{program}:
// {why}", a lookup cannot tell a translation from a miss that returns the English, so only the
// size check notices that such an entry is absent from the catalogue.
constexpr Singular PROGRAM_TEXTS[] = {
    {"{size} {unit} ({n} bytes)", "{size} {unit} ({n} Byte)"},
    {"{path} is not a folder.", "{path} ist kein Ordner."},
    {"Choose a folder", "Ordner wählen"},
    {"Cannot make somewhere to put the content file in {folder}: {why}",
     "Kann keinen Ort für die Inhaltsdatei in {folder} anlegen: {why}"},
    {"The private folder {folder} was changed by someone else; try again.",
     "Der private Ordner {folder} wurde von jemand anderem verändert; bitte noch einmal "
     "versuchen."},
    {"Nothing opened it: {why}", "Nichts hat sie geöffnet: {why}"},
    {"Cannot read the content file: {why}", "Kann die Inhaltsdatei nicht lesen: {why}"},
    {"Open folder…", "Ordner öffnen …"},
    {"recursive", "rekursiv"},
    {"Descend into subdirectories.", "Auch Unterordner einbeziehen."},
    {"No folder chosen.", "Kein Ordner gewählt."},
    {"Run", "Ausführen"},
    {"No query has been run.", "Es wurde noch keine Abfrage ausgeführt."},
    {"What the scan noticed", "Was beim Durchsuchen auffiel"},
    {"Choose a folder, then run a query.", "Einen Ordner wählen, dann eine Abfrage ausführen."},
    {"Scanning…", "Wird durchsucht …"},
    {"Nothing matched.", "Keine Treffer."},
    {"Select a row.", "Eine Zeile auswählen."},
    {"Content file", "Inhaltsdatei"},
    {"This build cannot decode it: {why}", "Diese Fassung kann sie nicht dekodieren: {why}"},
    {"Open content file", "Inhaltsdatei öffnen"},
    {"Opens a read-only copy; the copy is removed when the program closes.",
     "Öffnet eine schreibgeschützte Kopie; die Kopie wird beim Beenden des Programms entfernt."},
    {"Tabulet", "Tabulet"},
    {"{rows} so far…", "{rows} bisher …"},
    {"stopped at {most}; narrow the query or add a limit",
     "bei {most} angehalten; die Abfrage eingrenzen oder ein Limit setzen"},
    {"stopped: the results hold more than {size}; narrow the query or add a limit",
     "angehalten: die Ergebnisse belegen mehr als {size}; die Abfrage eingrenzen oder ein Limit "
     "setzen"},
    {"skipped {path}: {reason}", "{path} übersprungen: {reason}"},
    {"skipped {path}: a link back into a folder it lies in; not followed",
     "{path} übersprungen: ein Verweis zurück in einen Ordner, in dem er liegt; nicht gefolgt"},
    {"{column}: {found} in {rows}, {against} in the query; not matched",
     "{column}: {found} in {rows}, {against} in der Abfrage; nicht verglichen"},
    {"No folder chooser could be shown: {why}",
     "Es konnte keine Ordnerauswahl angezeigt werden: {why}"},
    {",", "."},
    {"{kind} ×{n}", "{kind} ×{n}"},
    {"{path} — {kinds}", "{path} — {kinds}"},
    {"only the first {most} key paths are listed; longer keys and deeper tables are left out",
     "nur die ersten {most} Schlüsselpfade sind aufgeführt; längere Schlüssel und tiefere "
     "Tabellen fehlen"},
    {"Copy cell", "Wert kopieren"},
    {"Copy row", "Zeile kopieren"},
    {"Copy all rows", "Alle Zeilen kopieren"},
    {"Copy path", "Pfad kopieren"},
    {"Copy all notices", "Alle Hinweise kopieren"},
    {"Reading…", "Wird gelesen…"},
    {"Extracting… {written} of {size}", "Wird entpackt… {written} von {size}"},
    {"Cancel", "Abbrechen"},
    {"Show in folder", "Im Ordner zeigen"},
    {"Cannot show it in its folder: {why}", "Kann sie nicht in ihrem Ordner zeigen: {why}"},
    {"Open with…", "Öffnen mit …"},
    {"Asks which application opens the read-only copy.",
     "Fragt, welche Anwendung die schreibgeschützte Kopie öffnet."},
    {"No desktop portal could ask which application to use; opened with the default one.",
     "Kein Desktop-Portal konnte nach der Anwendung fragen; mit der Standardanwendung geöffnet."},
    {"Type or paste a folder's path into the folder field and press Enter.",
     "Geben Sie den Pfad eines Ordners in das Ordnerfeld ein oder fügen Sie ihn ein und drücken "
     "Sie die Eingabetaste."},
    {"Only the first {most} rows found are sorted: the run stopped there.",
     "Nur die ersten {most} gefundenen Zeilen sind sortiert: die Suche hielt dort an."},
    {"the desktop portal: {why}", "das Desktop-Portal: {why}"},
    {"no desktop portal on the session bus", "kein Desktop-Portal auf dem Sitzungsbus"},
    {"the folder chooser was closed", "die Ordnerauswahl wurde geschlossen"},
    {"the desktop portal went away", "das Desktop-Portal ist verschwunden"},
    {"the desktop portal answered no local folder",
     "das Desktop-Portal nannte keinen lokalen Ordner"},
    {"{program}: not installed", "{program}: nicht installiert"},
    {"{program}: {why}", "{program}: {why}"},
    {"{program}: ended by signal {n}", "{program}: durch Signal {n} beendet"},
    {"{program}: ended with status {n}", "{program}: mit Status {n} beendet"},
    {"live", "live"},
    {"live, updated {time}", "live, aktualisiert {time}"},
    {"updating…", "wird aktualisiert…"},
    {"updating {done} of {total}…", "wird aktualisiert: {done} von {total}…"},
    {"not live: {fs} file systems do not report changes; press F5 or Run to refresh",
     "nicht live: {fs}-Dateisysteme melden keine Änderungen; zum Auffrischen F5 oder „Ausführen“"},
    {"not live: the folder was removed or unmounted",
     "nicht live: der Ordner wurde entfernt oder ausgehängt"},
    {"not live: cannot watch the folder: {why}",
     "nicht live: der Ordner kann nicht beobachtet werden: {why}"},
    {"This container was removed.", "Dieser Container wurde entfernt."},
    {"This container no longer matches the query.",
     "Dieser Container passt nicht mehr zur Abfrage."},
};

// Some entries have the same German form twice, such as "{n} Byte", and cannot show that the wrong
// form was picked. Others can: "{n} row" must give "{n} Zeile" for 1 and "{n} Zeilen" for 2. Texts
// whose English forms are equal, like "{n} skipped", still belong here because they are looked up
// with a count.
constexpr Plural PROGRAM_PLURALS[] = {
    {"{n} byte", "{n} bytes", "{n} Byte", "{n} Byte"},
    {"{n} row", "{n} rows", "{n} Zeile", "{n} Zeilen"},
    {"{n} skipped", "{n} skipped", "{n} übersprungen", "{n} übersprungen"},
    {"{n} comparison across types", "{n} comparisons across types", "{n} Vergleich über Typgrenzen",
     "{n} Vergleiche über Typgrenzen"},
    {"{n} Tabulet read", "{n} Tabulets read", "{n} Tabulet gelesen", "{n} Tabulets gelesen"},
    {"{n} folder not watched (the system's limit of watches)",
     "{n} folders not watched (the system's limit of watches)",
     "{n} Ordner nicht beobachtet (Grenze des Systems)",
     "{n} Ordner nicht beobachtet (Grenze des Systems)"},
    {"{n} folder on a network file system not watched",
     "{n} folders on network file systems not watched",
     "{n} Ordner auf einem Netzwerk-Dateisystem nicht beobachtet",
     "{n} Ordner auf Netzwerk-Dateisystemen nicht beobachtet"},
};

// These are looked up in a slot of their own and are not part of the size check, so the test finds
// a missing translation but not a surplus one.
constexpr Singular TABULET_TEXTS[] = {
    {"add a comment at the end", "einen Kommentar am Ende hinzufügen"},
    {"text", "Text"},
    {"integer", "Ganzzahl"},
    {"float", "Kommazahl"},
    {"boolean", "Wahrheitswert"},
    {"offset date-time", "Datum und Zeit mit Zone"},
    {"local date-time", "Datum und Zeit"},
    {"local date", "Datum"},
    {"local time", "Zeit"},
    {"array", "Liste"},
    {"inline table", "Inline-Tabelle"},
    {"table", "Tabelle"},
    {"array of tables", "Liste von Tabellen"},
    {"Add", "Hinzufügen"},
    {"Remove this element", "Dieses Element entfernen"},
    {"Add comment above", "Kommentar darüber hinzufügen"},
    {"Add comment beside", "Kommentar daneben hinzufügen"},
    {"not a date or time; not saved", "kein Datum und keine Zeit; nicht gespeichert"},
    {"name taken", "Name vergeben"},
    {"Remove this key", "Diesen Schlüssel entfernen"},
    {"add a key", "neuer Schlüssel"},
};

// Called by each test that needs the program's catalogue, so that none depends on another having
// run first. It returns void because ASSERT_EQ requires that. A failed assertion leaves only this
// helper, and the calling test goes on.
void install_german() {
    // The locale name is matched to the language "de" of the built-in table, and the name of the
    // installed language is returned.
    ASSERT_EQ(glossa::install_catalogue(app_text::slot(), app_text::built_in(), "de_DE.UTF-8"),
              "de");
}

TEST(ProgramCatalogue, LooksUpEnglishBeforeInstallation) {
    // Runs in its own process under CTest; only meaningful before anything is installed.
    if (app_text::slot().catalogue() != nullptr) {
        // The slot is set once, so a test that ran earlier in the same process cannot be undone
        // here; skipping is the only choice left.
        GTEST_SKIP() << "catalogue already installed in this process";
    }
    EXPECT_EQ(app_text::tr("Run"), "Run");
    // With no catalogue the English forms are chosen by count, so 2 gives the plural. The
    // placeholder stays in the text.
    EXPECT_EQ(app_text::trn("{n} row", "{n} rows", 2), "{n} rows");
}

TEST(ProgramCatalogue, TranslatesEveryText) {
    install_german();
    for (const auto& text : PROGRAM_TEXTS) {
        // EXPECT_EQ keeps the loop going, so one run shows all the texts whose translation is
        // missing or different.
        EXPECT_EQ(app_text::tr(text.english), text.german);
    }
}

TEST(ProgramCatalogue, TranslatesEveryPluralTextByCount) {
    install_german();
    for (const auto& text : PROGRAM_PLURALS) {
        EXPECT_EQ(app_text::trn(text.singular, text.plural, 1), text.german_one);
        // Zero is checked apart from 2 because plural rules differ on it: a rule that takes the
        // plural only above 1 would pass for 1 and 2 but give the singular form here.
        EXPECT_EQ(app_text::trn(text.singular, text.plural, 0), text.german_other);
        EXPECT_EQ(app_text::trn(text.singular, text.plural, 2), text.german_other);
    }
}

// The two tests before this one show that each listed text is in the catalogue. Equal numbers then
// mean that it holds nothing else, so a translation left behind after its text was dropped from
// the tables is noticed.
TEST(ProgramCatalogue, HoldsNothingBeyondTheListedTexts) {
    install_german();
    const auto* catalogue = app_text::slot().catalogue();
    // The pointer is used below, and a failed installation in install_german does not end this
    // test by itself.
    ASSERT_NE(catalogue, nullptr);
    EXPECT_TRUE(catalogue->plural_rule_known());
    // A plural text counts as one entry however many forms it has, so the seven in PROGRAM_PLURALS
    // add 7 to the sum, not 14.
    EXPECT_EQ(catalogue->size(), std::size(PROGRAM_TEXTS) + std::size(PROGRAM_PLURALS));
}

TEST(TabuletCatalogue, TranslatesEveryTreeViewText) {
    // A local slot keeps this test apart from the program's set-once slot, whichever catalogue
    // that one holds.
    glossa::CatalogueSlot slot;
    const glossa::CatalogueEntry table[] = {{"de", app_text_test::tabulet_german_po()}};
    ASSERT_EQ(glossa::install_catalogue(slot, table, "de"), "de");
    // Checked although the texts below have no plural forms, because a catalogue can translate
    // them all and still lack a usable plural rule.
    ASSERT_TRUE(slot.catalogue()->plural_rule_known());
    for (const auto& text : TABULET_TEXTS) {
        // Calls glossa directly, since app_text::tr is tied to the program's own slot.
        EXPECT_EQ(glossa::gettext(slot, text.english), text.german);
    }
}

} // namespace
