// Lookups (gettext, ngettext with its plural rule) and placeholder filling.
#include "glossa/glossa.hpp"
#include "sample.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace {

using glossa::CatalogueSlot;
using glossa_test::GERMAN_PO;
using glossa_test::TABLE;

// Pointers are compared instead of text, because the lookup must hand out a view and not a copy.
// The second key is a temporary std::string, so a result that pointed into the key would have
// another address and fail here.
TEST(Gettext, ReturnsTextBorrowedFromTheCatalogue) {
    CatalogueSlot slot;
    glossa::install_catalogue(slot, TABLE, "de");
    const auto first = glossa::gettext(slot, "Run");
    EXPECT_EQ(first.data(), glossa::gettext(slot, std::string("Run")).data());
    // On a miss the very view that was passed in comes back, so a caller must keep its source text
    // alive as long as it uses the result.
    const std::string_view source = "Not translated";
    EXPECT_EQ(glossa::gettext(slot, source).data(), source.data());
}

// --- plural lookups --------------------------------------------------------------------------

std::string with_header(std::string_view plural_forms, std::string_view body) {
    // The doubled backslash leaves a literal backslash and n inside the PO string, while the plain
    // newline ends the PO line itself. Both are needed for a header entry that the parser can
    // read.
    std::string po = "msgid \"\"\nmsgstr \"\"\n\"Language: de\\n\"\n";
    // An empty argument leaves the field out altogether, so the case tested is a missing
    // Plural-Forms and not one with an empty value.
    if (!plural_forms.empty()) {
        po += "\"Plural-Forms: " + std::string(plural_forms) + "\\n\"\n";
    }
    // The blank line keeps the header entry apart from the first entry of the body.
    return po + "\n" + std::string(body);
}

// The German forms differ from the English source in every position, so a result shows at once
// whether it came from the catalogue or from the fallback.
constexpr std::string_view ROWS = "msgid \"{n} row\"\nmsgid_plural \"{n} rows\"\n"
                                  "msgstr[0] \"{n} Zeile\"\nmsgstr[1] \"{n} Zeilen\"\n";

struct PluralCase {
    std::string_view what;
    // Empty means that nothing is installed in the slot, which is a different state from an
    // installed catalogue without a header.
    std::string po;
    // What ngettext("{n} row", "{n} rows", n) gives for n = 0, 1, 2.
    std::string_view for0, for1, for2;
};

TEST(Ngettext, UsesTheCatalogueOnlyUnderTheNNotOneRule) {
    // Forms are put in order of index and then used by position. With [1] "b" and an index too
    // large for 64 bits, the latter counts as 0 and sorts first: n = 1 takes position 0, "a", and
    // n = 0 or 2 takes position 1, "b". In the same way [0] and [7] become positions 0 and 1, so
    // the 7 is never compared with nplurals.
    const PluralCase cases[] = {
        {"no catalogue", "", "{n} rows", "{n} row", "{n} rows"},
        {"rule with parentheses", with_header("nplurals=2; plural=(n != 1);", ROWS), "{n} Zeilen",
         "{n} Zeile", "{n} Zeilen"},
        {"rule without parentheses", with_header("nplurals=2;plural=n!=1;", ROWS), "{n} Zeilen",
         "{n} Zeile", "{n} Zeilen"},
        {"rule spread with spaces", with_header(" nplurals = 2 ;  plural = ( n != 1 ) ;", ROWS),
         "{n} Zeilen", "{n} Zeile", "{n} Zeilen"},
        {"no Plural-Forms header", with_header("", ROWS), "{n} rows", "{n} row", "{n} rows"},
        {"no header at all", std::string(ROWS), "{n} rows", "{n} row", "{n} rows"},
        {"another rule", with_header("nplurals=3; plural=(n==1 ? 0 : n%10>=2 ? 1 : 2);", ROWS),
         "{n} rows", "{n} row", "{n} rows"},
        {"fuzzy header still counts",
         "#, fuzzy\n" + with_header("nplurals=2; plural=(n != 1);", ROWS), "{n} Zeilen",
         "{n} Zeile", "{n} Zeilen"},
        {"a later header without the rule resets it",
         with_header("nplurals=2; plural=(n != 1);", ROWS) + "\nmsgid \"\"\nmsgstr \"X: y\\n\"\n",
         "{n} rows", "{n} row", "{n} rows"},
        {"forms sorted by index",
         with_header("nplurals=2; plural=(n != 1);",
                     "msgid \"{n} row\"\nmsgid_plural \"{n} rows\"\n"
                     "msgstr[1] \"{n} Zeilen\"\nmsgstr[ +0 ] \"{n} Zeile\"\n"),
         "{n} Zeilen", "{n} Zeile", "{n} Zeilen"},
        // "-1" is unreadable and counts as index 0, ahead of the later [0] (stable order).
        {"unreadable index is 0",
         with_header("nplurals=2; plural=(n != 1);",
                     "msgid \"{n} row\"\nmsgid_plural \"{n} rows\"\n"
                     "msgstr[-1] \"one\"\nmsgstr[0] \"other\"\n"),
         "other", "one", "other"},
        {"overflowing index is 0",
         with_header("nplurals=2; plural=(n != 1);",
                     "msgid \"{n} row\"\nmsgid_plural \"{n} rows\"\n"
                     "msgstr[1] \"b\"\nmsgstr[99999999999999999999] \"a\"\n"),
         "b", "a", "b"},
        {"gaps in indices are not checked",
         with_header("nplurals=2; plural=(n != 1);",
                     "msgid \"{n} row\"\nmsgid_plural \"{n} rows\"\n"
                     "msgstr[0] \"a\"\nmsgstr[7] \"b\"\n"),
         "b", "a", "b"},
        {"index without closing bracket is 0",
         with_header("nplurals=2; plural=(n != 1);",
                     "msgid \"{n} row\"\nmsgid_plural \"{n} rows\"\n"
                     "msgstr[1] \"b\"\nmsgstr[\"a\"\n"),
         "b", "a", "b"},
        {"continuation extends the last indexed form",
         with_header("nplurals=2; plural=(n != 1);",
                     "msgid \"{n} row\"\nmsgid_plural \"{n} rows\"\n"
                     "msgstr[0] \"a\"\nmsgstr[1] \"b\"\n\"c\"\n"),
         "bc", "a", "bc"},
        {"a single form is dropped",
         with_header("nplurals=2; plural=(n != 1);",
                     "msgid \"{n} row\"\nmsgid_plural \"{n} rows\"\nmsgstr[0] \"eine\"\n"),
         "{n} rows", "{n} row", "{n} rows"},
        {"an empty form drops the entry",
         with_header("nplurals=2; plural=(n != 1);",
                     "msgid \"{n} row\"\nmsgid_plural \"{n} rows\"\n"
                     "msgstr[0] \"a\"\nmsgstr[1] \"\"\n"),
         "{n} rows", "{n} row", "{n} rows"},
        {"singular entry is not a plural one",
         with_header("nplurals=2; plural=(n != 1);", "msgid \"{n} row\"\nmsgstr \"Zeile\"\n"),
         "{n} rows", "{n} row", "{n} rows"},
    };
    // A new slot for each case keeps one catalogue from answering for the next. The case name is
    // streamed into each check because a failed EXPECT_EQ goes on with the loop.
    for (const auto& c : cases) {
        CatalogueSlot slot;
        if (!c.po.empty()) {
            slot.install(glossa::parse_catalogue(c.po));
        }
        EXPECT_EQ(glossa::ngettext(slot, "{n} row", "{n} rows", 0), c.for0) << c.what;
        EXPECT_EQ(glossa::ngettext(slot, "{n} row", "{n} rows", 1), c.for1) << c.what;
        EXPECT_EQ(glossa::ngettext(slot, "{n} row", "{n} rows", 2), c.for2) << c.what;
    }
}

// A catalogue in a language with three forms, as a translator writes it.
constexpr std::string_view POLISH_FILES = R"(msgid ""
msgstr ""
"Language: pl\n"
"Plural-Forms: nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);\n"

msgid "{n} file"
msgid_plural "{n} files"
msgstr[0] "{n} plik"
msgstr[1] "{n} pliki"
msgstr[2] "{n} plików"

msgid "{n} row"
msgid_plural "{n} rows"
msgstr[0] "{n} wiersz"
msgstr[1] "{n} wiersze"
)";

// One catalogue holds a complete entry with three forms and one with only two, so the same usable
// rule is seen both choosing a form and being refused an incomplete entry.
TEST(Ngettext, PolishCatalogueChoosesAmongThreeForms) {
    CatalogueSlot slot;
    slot.install(glossa::parse_catalogue(POLISH_FILES));
    ASSERT_TRUE(slot.catalogue()->plural_rule_known());
    EXPECT_EQ(slot.catalogue()->plural_problem(), std::nullopt);
    // The counts sit on the edges of the rule. 12 ends in 2, but 12 % 100 is neither below 10 nor
    // at least 20, so it takes form 2. 22 passes that test and takes form 1, as does 104, where
    // 104 % 100 is 4.
    const std::pair<std::uint64_t, std::string_view> cases[] = {
        {1, "1 plik"},      {2, "2 pliki"},      {4, "4 pliki"},  {5, "5 plików"},
        {12, "12 plików"},  {22, "22 pliki"},    {0, "0 plików"}, {101, "101 plików"},
        {104, "104 pliki"}, {111, "111 plików"},
    };
    for (const auto& [n, expected] : cases) {
        // The named string keeps the digits alive until the comparison is done, whether or not the
        // pairs given to format_named borrow them.
        const auto count = std::to_string(n);
        // ngettext only chooses the form and leaves {n} in it; the number gets in through
        // format_named.
        EXPECT_EQ(glossa::format_named(glossa::ngettext(slot, "{n} file", "{n} files", n),
                                       {{"n", count}}),
                  expected);
    }
    // An entry with fewer forms than nplurals is not used for any count.
    EXPECT_EQ(glossa::ngettext(slot, "{n} row", "{n} rows", 1), "{n} row");
    // Here the rule asks for form 2, which the entry lacks. The check above asks for form 0, which
    // it has, and still gets English: the entry is dropped as a whole, not form by form.
    EXPECT_EQ(glossa::ngettext(slot, "{n} row", "{n} rows", 5), "{n} rows");
}

// A bad header costs only the plural texts. The catalogue still installs, plain lookups still
// translate, and the reason can be read from the catalogue or as a notice for the user.
TEST(Ngettext, UnusablePluralFormsFallBackToTheSourceTextsAndSayWhy) {
    const std::string_view broken[] = {
        "nplurals=3; plural=(n==1 ? 0 : n%10>=2 ? 1 : 2;", // unclosed parenthesis
        "nplurals=2; plural=n % (n - n);",                 // division by zero
        "nplurals=2; plural=n;",                           // index beyond nplurals
        "nplurals=x; plural=n != 1;",
        "plural=n != 1;",
    };
    for (const auto header : broken) {
        CatalogueSlot slot;
        // The extra "Run" entry has no plural, so it can show that singular lookups survive the
        // unusable rule.
        slot.install(glossa::parse_catalogue(
            with_header(header, std::string(ROWS) + "\nmsgid \"Run\"\nmsgstr \"Los\"\n")));
        const auto* catalogue = slot.catalogue();
        EXPECT_FALSE(catalogue->plural_rule_known()) << header;
        // This must be an ASSERT, since the next check dereferences the optional.
        ASSERT_TRUE(catalogue->plural_problem()) << header;
        EXPECT_TRUE(catalogue->plural_problem()->starts_with("Plural-Forms \"")) << header;
        const auto notice = glossa::plural_notice(slot, "quirebox-query");
        ASSERT_TRUE(notice) << header;
        // The notice is the given program name, then the catalogue's own problem text, then a
        // fixed ending. Only the two ends are checked, so the reason in the middle may be reworded
        // freely.
        EXPECT_TRUE(notice->starts_with("quirebox-query catalogue: Plural-Forms \"")) << *notice;
        EXPECT_TRUE(notice->ends_with("; its plural texts stay in English")) << *notice;
        EXPECT_EQ(glossa::gettext(slot, "Run"), "Los") << header;
        // The fallback is the English choice by n == 1 for every count, even where the broken rule
        // gives a form within range. With plural=n, a count of 0 would give form 0, the singular,
        // yet the plural source text is expected.
        for (const std::uint64_t n : {0, 1, 2, 5, 7}) {
            EXPECT_EQ(glossa::ngettext(slot, "{n} row", "{n} rows", n),
                      n == 1 ? "{n} row" : "{n} rows")
                << header << " n = " << n;
        }
    }
}

// An optional without a value means there is nothing to tell the user, both when no catalogue is
// installed and when its rule works.
TEST(PluralNotice, NothingForAnEmptySlotOrAUsableRule) {
    CatalogueSlot empty;
    EXPECT_EQ(glossa::plural_notice(empty, "quirebox-query"), std::nullopt);
    CatalogueSlot german;
    german.install(glossa::parse_catalogue(GERMAN_PO));
    EXPECT_EQ(glossa::plural_notice(german, "quirebox-query"), std::nullopt);
}

// The rule gives 2 for n = 123456 although nplurals = 2 allows only 0 and 1. Parsing does not
// notice, so the lookup itself has to cope: that one count falls back to English while its
// neighbour 123455 still gets the German plural.
TEST(Ngettext, AFaultOnlyAtRunTimeGivesTheSourceTextForThatCount) {
    CatalogueSlot slot;
    slot.install(
        glossa::parse_catalogue(with_header("nplurals=2; plural=n == 123456 ? 2 : n != 1;", ROWS)));
    EXPECT_EQ(slot.catalogue()->plural_problem(), std::nullopt);
    EXPECT_EQ(glossa::ngettext(slot, "{n} row", "{n} rows", 123455), "{n} Zeilen");
    EXPECT_EQ(glossa::ngettext(slot, "{n} row", "{n} rows", 123456), "{n} rows");
}

// The largest 64-bit count is not 1, so the rule gives form 1 for it like for any other plural.
TEST(Ngettext, HugeCountsArePlural) {
    CatalogueSlot slot;
    slot.install(glossa::parse_catalogue(GERMAN_PO));
    EXPECT_EQ(
        glossa::ngettext(slot, "{n} row", "{n} rows", std::numeric_limits<std::uint64_t>::max()),
        "{n} Zeilen");
}

// An entry with plural forms does not answer gettext, even though its msgid matches, so the source
// text comes back. The plural lookup falls back too, because the header names no rule.
TEST(Gettext, PluralEntryAndMissingRuleAnswerSingularLookupsOnly) {
    CatalogueSlot slot;
    slot.install(glossa::parse_catalogue(
        with_header("", "msgid \"Run\"\nmsgstr \"Los\"\n\n" + std::string(ROWS))));
    EXPECT_EQ(glossa::gettext(slot, "Run"), "Los");
    EXPECT_EQ(glossa::gettext(slot, "{n} row"), "{n} row");
    EXPECT_EQ(glossa::ngettext(slot, "{n} row", "{n} rows", 1), "{n} row");
}

// --- placeholders ----------------------------------------------------------------------------

struct FormatCase {
    std::string_view tmpl;
    std::string_view expected;
};

TEST(FormatNamed, FillsKnownNamesAndKeepsEverythingElse) {
    // Names are matched exactly, so {PATH} is not {path}. Doubled braces are no escape: {{path}}
    // comes back unchanged, neither filled nor reduced to single braces. An opening brace without
    // a closing one is kept as plain text.
    const FormatCase cases[] = {
        {"{path} is not a folder.", "/tmp/x is not a folder."},
        {"{path}: {why}", "/tmp/x: it said {why}"},
        {"{path}{path}", "/tmp/x/tmp/x"},
        {"no placeholders", "no placeholders"},
        {"{unknown} stays", "{unknown} stays"},
        {"{} empty name", "{} empty name"},
        {"unclosed {path", "unclosed {path"},
        {"closed {path} then {open", "closed /tmp/x then {open"},
        {"{{path}}", "{{path}}"},
        {"a}b{", "a}b{"},
        {"{PATH}", "{PATH}"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // The value of "why" contains its own placeholder on purpose. If filled text were scanned
        // again, the "{path}: {why}" case would not end in a literal {why}.
        EXPECT_EQ(glossa::format_named(c.tmpl, {{"path", "/tmp/x"}, {"why", "it said {why}"}}),
                  c.expected)
            << c.tmpl;
    }
}

TEST(FormatNamed, FirstPairWinsAndNoPairsKeepTheTemplate) {
    EXPECT_EQ(glossa::format_named("{n} rows", {{"n", "3"}, {"n", "4"}}), "3 rows");
    // An empty list of pairs is allowed and leaves the placeholder visible.
    EXPECT_EQ(glossa::format_named("{path} is not a folder.", {}), "{path} is not a folder.");
}

} // namespace
