#include "tabulet/catalogue.hpp"
#include "tabulet_core/kind.hpp"

#include <gtest/gtest.h>

namespace {

// Installs into the process-wide slot, so this runs in a binary of its own.
TEST(TabuletCatalogue, GermanIsBuiltInAndTranslatesTheTreeTexts) {
    EXPECT_EQ(tabulet_core::kind_label(tabulet_core::KIND_TABLE), "table");
    auto tag = glossa::install_catalogue(tabulet_core::catalogue_slot(),
                                         tabulet::built_in_catalogues(), "de_AT.UTF-8");
    ASSERT_EQ(tag, "de");
    EXPECT_EQ(tabulet_core::kind_label(tabulet_core::KIND_TABLE), "Tabelle");
    EXPECT_EQ(tabulet_core::kind_label(tabulet_core::KIND_OFFSET_DATE_TIME),
              "Datum und Zeit mit Zone");
    EXPECT_EQ(tabulet_core::kind_label(200), "Text");
    EXPECT_EQ(tabulet_core::tr("add a comment at the end"), "einen Kommentar am Ende hinzufügen");
    EXPECT_EQ(tabulet_core::tr("not a date or time; not saved"),
              "kein Datum und keine Zeit; nicht gespeichert");
    // tabulet-edit's window texts live in the same domain
    EXPECT_EQ(tabulet_core::tr("Save changes to {file} before closing?"),
              "Änderungen an {file} vor dem Schließen speichern?");
    EXPECT_EQ(tabulet_core::tr("Discard"), "Verwerfen");
}

} // namespace
