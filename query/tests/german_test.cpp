// The run's texts with the German catalogue installed. A separate binary, because a catalogue
// slot is set once per process.
#include "query/scan.hpp"

#include "app_text/app_text.hpp"

#include <gtest/gtest.h>

namespace query {
namespace {

TEST(RunTexts, AreGermanWithClassNamesAndReasonsKeptEnglish) {
    // Comes before any text is built, and the test stops here if it fails, since the comparisons
    // below expect German.
    ASSERT_TRUE(glossa::install_catalogue(app_text::slot(), app_text::built_in(), "de_DE.UTF-8"));
    MismatchTally tally;
    tally[{"price", TypeClass::String, TypeClass::Integer}] = 2;
    // The first skip brings its own reason, which stays English; the second has an empty one, and
    // its kind chooses a text from the catalogue. The final true leads to the stop at 5000 in the
    // status line.
    Summary summary = build_summary(
        {{"old/gone.qbox", "cannot read"}, {"a/up", "", SkipNotice::Kind::LinkLoop}}, tally, true);
    EXPECT_EQ(summary.skipped,
              (std::vector<std::string>{"old/gone.qbox übersprungen: cannot read",
                                        "a/up übersprungen: ein Verweis zurück in einen Ordner, "
                                        "in dem er liegt; nicht gefolgt"}));
    EXPECT_EQ(summary.mismatches,
              std::vector<std::string>{
                  "price: string in 2 Zeilen, integer in der Abfrage; nicht verglichen"});
    query::Run run;
    // One row, to get the singular "1 Zeile". The single comparison counts the tally's one entry,
    // not its 2 rows.
    run.rows.resize(1);
    run.summary = summary;
    EXPECT_EQ(status_line(run), "1 Zeile \u00B7 bei 5000 angehalten; die Abfrage eingrenzen oder "
                                "ein Limit setzen \u00B7 2 übersprungen \u00B7 1 Vergleich über "
                                "Typgrenzen");
    // 256 shifted by 20 bits is 256 MiB in bytes; once set, this reason replaces the stop at 5000.
    run.summary->held_more_than = std::uint64_t{256} << 20;
    EXPECT_EQ(status_line(run), "1 Zeile \u00B7 angehalten: die Ergebnisse belegen mehr als "
                                "256 MiB; die Abfrage eingrenzen oder ein Limit setzen \u00B7 2 "
                                "übersprungen \u00B7 1 Vergleich über Typgrenzen");
}

} // namespace
} // namespace query
