// Language choice from the environment, catalogue selection and installation, the PO dialect's
// quirks, plural lookups and placeholder filling.
#include "glossa/glossa.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using glossa::Catalogue;
using glossa::CatalogueEntry;
using glossa::CatalogueSlot;

// Typed as the optional used in the tables, so it can stand in a row for "no value".
constexpr std::optional<std::string_view> NONE = std::nullopt;

// Lets an optional string be compared with the string_view optionals of the tables. The view
// borrows from s, so it is good only while s lives; a temporary passed inside EXPECT_EQ lasts
// until the comparison is done.
std::optional<std::string_view> view(const std::optional<std::string>& s) {
    if (!s) {
        return std::nullopt;
    }
    return std::string_view(*s);
}

// --- language choice -------------------------------------------------------------------------

constexpr const char* LANGUAGE_VARIABLES[] = {"GLOSSA_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES",
                                              "LANG"};

// Clears the language variables for a test and puts the original values back afterwards.
class LanguageEnvironment : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : LANGUAGE_VARIABLES) {
            // The value is copied into saved_ before unsetenv, which may invalidate the pointer
            // getenv returned.
            const char* value = std::getenv(name);
            // Nothing stands for a variable that was not set, which is kept apart from one set to
            // the empty string.
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    // Runs after a failed expectation too, so later tests in the process get the original
    // environment back.
    void TearDown() override {
        // Position i in saved_ belongs to name i in LANGUAGE_VARIABLES, because SetUp walks the
        // same array in order.
        for (std::size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i]) {
                setenv(LANGUAGE_VARIABLES[i], saved_[i]->c_str(), 1);
            } else {
                unsetenv(LANGUAGE_VARIABLES[i]);
            }
        }
    }

  private:
    // One element for each language variable, in the order of LANGUAGE_VARIABLES.
    std::vector<std::optional<std::string>> saved_;
};

struct EnvCase {
    // Values for GLOSSA_LANG, LANGUAGE, LC_ALL, LC_MESSAGES, LANG; nullptr leaves it unset.
    const char* values[5];
    // The normalised tag that detect_language should give, or NONE.
    std::optional<std::string_view> language;
};

// The rows vary which variable is set and what it holds. With LC_ALL "de_AT", LC_MESSAGES "fr_FR"
// and LANG "en_GB" the answer is "de-at", since LC_ALL comes first of the three. "C.UTF-8" in
// LC_MESSAGES gives no language although LANG names one.
constexpr EnvCase ENV_CASES[] = {
    {{nullptr, nullptr, nullptr, nullptr, nullptr}, NONE},
    {{nullptr, nullptr, nullptr, nullptr, "de_DE.UTF-8"}, "de-de"},
    {{nullptr, nullptr, nullptr, nullptr, "C"}, NONE},
    {{nullptr, nullptr, nullptr, nullptr, "POSIX"}, NONE},
    // Only the first element of a LANGUAGE list is tried.
    {{nullptr, "fr:de", nullptr, nullptr, nullptr}, "fr"},
    {{nullptr, ":de", nullptr, nullptr, "de_DE.UTF-8"}, NONE},
    // Empty variables are skipped; the first non-empty one decides even if it yields nothing.
    {{"", nullptr, nullptr, nullptr, "de_DE.UTF-8"}, "de-de"},
    {{"en", nullptr, nullptr, nullptr, "de_DE.UTF-8"}, "en"},
    {{nullptr, nullptr, "de_AT", "fr_FR", "en_GB"}, "de-at"},
    {{nullptr, nullptr, nullptr, "C.UTF-8", "de_DE.UTF-8"}, NONE},
    {{nullptr, "", "", "", "de"}, "de"},
    // Bytes that are not UTF-8 are replaced, not dropped.
    {{"\xff", nullptr, nullptr, nullptr, "de"}, "\xEF\xBF\xBD"},
};

TEST_F(LanguageEnvironment, FirstNonEmptyVariableDecides) {
    for (const auto& c : ENV_CASES) {
        // All five variables are set or cleared for every row, so nothing remains from the row
        // before.
        for (std::size_t i = 0; i < 5; ++i) {
            if (c.values[i]) {
                setenv(LANGUAGE_VARIABLES[i], c.values[i], 1);
            } else {
                unsetenv(LANGUAGE_VARIABLES[i]);
            }
        }
        // Kept in a variable because view borrows from it.
        const auto detected = glossa::detect_language();
        // The message lists all five values and writes "(unset)" for a missing one, which tells it
        // from an empty one.
        EXPECT_EQ(view(detected), c.language)
            << "GLOSSA_LANG=" << (c.values[0] ? c.values[0] : "(unset)")
            << " LANGUAGE=" << (c.values[1] ? c.values[1] : "(unset)")
            << " LC_ALL=" << (c.values[2] ? c.values[2] : "(unset)")
            << " LC_MESSAGES=" << (c.values[3] ? c.values[3] : "(unset)")
            << " LANG=" << (c.values[4] ? c.values[4] : "(unset)");
    }
}

// A locale name as the environment might hold it, and its normal form.
struct TagCase {
    std::string_view raw;
    std::optional<std::string_view> tag;
};

constexpr TagCase TAG_CASES[] = {
    {"de_DE.UTF-8", "de-de"},
    {"de_DE@euro", "de-de"},
    {"sr_RS@latin.UTF-8", "sr-rs"},
    {"en_US.ISO-8859-1@x", "en-us"},
    {"  de_AT\t", "de-at"},
    {"PT_br", "pt-br"},
    {"C", NONE},
    {"c.UTF-8", NONE},
    {"POSIX", NONE},
    {"", NONE},
    {" .UTF-8", NONE},
    {"@euro", NONE},
};

TEST(NormaliseTag, DropsEncodingAndModifierAndLowersCase) {
    for (const auto& c : TAG_CASES) {
        // Quote marks around the input make leading and trailing spaces visible in a failure.
        EXPECT_EQ(view(glossa::normalise_tag(c.raw)), c.tag) << "'" << c.raw << "'";
    }
}

// The tags of a table in order, a request, and the tag of the entry it should find.
struct SelectCase {
    std::vector<std::string_view> tags;
    std::string_view requested;
    // Spelled as in the table, since the entry is returned unchanged: "de-DE" selects "de_DE".
    std::optional<std::string_view> selected;
};

// Order matters in the rows with two tags. For "pt_PT" the entry "pt_BR" comes first but is passed
// over, as neither "pt-pt" nor "pt" equals "pt-br"; "pt" then serves the request.
TEST(SelectCatalogue, ExactTagFirstThenPrimarySubtag) {
    const SelectCase cases[] = {
        {{"de"}, "de", "de"},
        {{"de"}, "de_DE", "de"},
        {{"de"}, "de_AT", "de"},
        {{"de"}, "de_CH.UTF-8", "de"},
        {{"de"}, "fr_FR", NONE},
        {{"de"}, "C", NONE},
        {{"de"}, "", NONE},
        // A regional entry serves only its region.
        {{"de_DE"}, "de", NONE},
        {{"de_DE"}, "de-DE", "de_DE"},
        {{"de_DE"}, "de_AT", NONE},
        // The exact match wins over an earlier primary-subtag match.
        {{"pt", "pt_BR"}, "pt_BR.UTF-8", "pt_BR"},
        {{"pt_BR", "pt"}, "pt_PT", "pt"},
        {{}, "de", NONE},
    };
    for (const auto& c : cases) {
        std::vector<CatalogueEntry> table;
        for (auto tag : c.tags) {
            // The PO text can be empty because selection looks at tags alone.
            table.push_back({tag, ""});
        }
        // The entry points into table, so it is read before the table goes out of scope at the end
        // of the round.
        const auto* entry = glossa::select_catalogue(table, c.requested);
        const auto selected = entry ? std::optional(entry->tag) : std::nullopt;
        EXPECT_EQ(selected, c.selected) << "request '" << c.requested << "'";
    }
}

// --- installation and slots ------------------------------------------------------------------

constexpr std::string_view GERMAN_PO = R"(msgid ""
msgstr ""
"Language: de\n"
"Content-Type: text/plain; charset=UTF-8\n"
"Plural-Forms: nplurals=2; plural=(n != 1);\n"

msgid "Run"
msgstr "Ausführen"

msgid "{n} row"
msgid_plural "{n} rows"
msgstr[0] "{n} Zeile"
msgstr[1] "{n} Zeilen"
)";

// A table with German alone: "de_AT" is served through its primary part and "fr" finds nothing.
constexpr CatalogueEntry TABLE[] = {{"de", GERMAN_PO}};

TEST(InstallCatalogue, InstallsTheSelectedEntryAndReturnsItsTag) {
    CatalogueSlot slot;
    // Before installation the slot holds no catalogue and the source text comes back.
    EXPECT_EQ(glossa::gettext(slot, "Run"), "Run");
    // "de_AT.UTF-8" becomes "de-at", which has no entry of its own, so the answer is the entry
    // "de" and its tag.
    EXPECT_EQ(view(glossa::install_catalogue(slot, TABLE, "de_AT.UTF-8")), "de");
    EXPECT_EQ(glossa::gettext(slot, "Run"), "Ausführen");
}

TEST(InstallCatalogue, UnknownLanguageLeavesTheSlotEmpty) {
    CatalogueSlot slot;
    EXPECT_EQ(glossa::install_catalogue(slot, TABLE, "fr"), std::nullopt);
    // Null shows that nothing was installed, not even an empty catalogue.
    EXPECT_EQ(slot.catalogue(), nullptr);
    EXPECT_EQ(glossa::gettext(slot, "Run"), "Run");
}

TEST(InstallCatalogue, FilledSlotKeepsItsFirstCatalogue) {
    // The differing text "Los" would reveal a second install that took effect.
    constexpr CatalogueEntry other[] = {{"de", "msgid \"Run\"\nmsgstr \"Los\"\n"}};
    CatalogueSlot slot;
    ASSERT_TRUE(glossa::install_catalogue(slot, TABLE, "de"));
    const auto* first = slot.catalogue();
    // Selection succeeds and names its tag although the slot refuses the new catalogue.
    EXPECT_EQ(view(glossa::install_catalogue(slot, other, "de")), "de");
    // Comparing addresses proves that the catalogue was not swapped for an equal one; texts
    // already handed out stay valid for that reason.
    EXPECT_EQ(slot.catalogue(), first);
    EXPECT_EQ(glossa::gettext(slot, "Run"), "Ausführen");
}

TEST(CatalogueSlot, ConcurrentInstallsLetExactlyOneWin) {
    CatalogueSlot slot;
    std::vector<std::thread> threads;
    std::atomic<int> wins{0};
    for (int i = 0; i < 8; ++i) {
        // The number is copied into the thread, as the loop goes on changing it; the slot and the
        // counter are shared by reference.
        threads.emplace_back([&, i] {
            // Each thread brings a different translation, "0" to "7", none of which equals the key
            // "k" checked below.
            const std::string po = "msgid \"k\"\nmsgstr \"" + std::to_string(i) + "\"\n";
            // The threads that lose wait in install until the winner is done, so the lookup that
            // follows finds a catalogue in every thread.
            if (slot.install(glossa::parse_catalogue(po))) {
                ++wins;
            }
            // Every reader sees a complete catalogue once the slot is set.
            EXPECT_NE(glossa::gettext(slot, "k"), "k");
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // Read after all joins, so the count is final.
    EXPECT_EQ(wins.load(), 1);
}

// Compares addresses, not texts, to show that gettext copies nothing.
TEST(Gettext, ReturnsTextBorrowedFromTheCatalogue) {
    CatalogueSlot slot;
    glossa::install_catalogue(slot, TABLE, "de");
    const auto first = glossa::gettext(slot, "Run");
    // The key is a temporary string here, yet the address is the same as before, so the result
    // belongs to the catalogue and not to the key.
    EXPECT_EQ(first.data(), glossa::gettext(slot, std::string("Run")).data());
    const std::string_view source = "Not translated";
    // On a miss the caller's own view comes back, with its lifetime tied to the caller's text.
    EXPECT_EQ(glossa::gettext(slot, source).data(), source.data());
}

// --- PO parsing ------------------------------------------------------------------------------

struct PoCase {
    // Printed when the row fails.
    std::string_view what;
    std::string_view po;
    // Unescaped, as it is stored: the PO text writes a line break as \n, the key holds the
    // character itself. An entry with a context has context, byte 0x04 and msgid.
    std::string_view key;
    std::optional<std::string_view> translation; // nothing: the source text is shown
};

// Where a row has two entries, the key tells which is examined. In "CR LF line ends" the second is
// looked up, which works only if "\r\n" alone counts as an empty line. In the continuation row,
// msgid starts empty and grows to "Hello" before the entry is finished, so it is not mistaken for
// the header. The raw strings end without a line break, which also has the final entry closed by
// the end of the text.
const PoCase PO_CASES[] = {
    {"plain entry", "msgid \"a\"\nmsgstr \"A\"\n", "a", "A"},
    {"last line without newline", "msgid \"a\"\nmsgstr \"A\"", "a", "A"},
    {"CR LF line ends", "msgid \"a\"\r\nmsgstr \"A\"\r\n\r\nmsgid \"b\"\r\nmsgstr \"B\"\r\n", "b",
     "B"},
    {"indented lines", "   msgid \"a\"\n\tmsgstr \"A\"  \n", "a", "A"},
    {"fuzzy entry", "#, fuzzy\nmsgid \"a\"\nmsgstr \"A\"\n", "a", NONE},
    {"fuzzy among flags", "#, c-format,  fuzzy \nmsgid \"a\"\nmsgstr \"A\"\n", "a", NONE},
    {"other flags only", "#, c-format, fuzzy-ish\nmsgid \"a\"\nmsgstr \"A\"\n", "a", "A"},
    {"fuzzy flag ends with the entry",
     "#, fuzzy\nmsgid \"x\"\nmsgstr \"X\"\n\nmsgid \"a\"\nmsgstr \"A\"\n", "a", "A"},
    {"comments ignored",
     "# translator\n#. extracted\n#: src/main.cpp:1\n#\nmsgid \"a\"\nmsgstr \"A\"\n", "a", "A"},
    {"empty msgstr", "msgid \"a\"\nmsgstr \"\"\n", "a", NONE},
    {"no msgstr", "msgid \"a\"\n", "a", NONE},
    {"msgstr without two quote marks", "msgid \"a\"\nmsgstr \"A\n", "a", NONE},
    {"obsolete entry", "#~ msgid \"a\"\n#~ msgstr \"A\"\n", "a", NONE},
    {"obsolete marker inside an entry", "msgid \"a\"\n#~ old\nmsgstr \"A\"\n", "a", NONE},
    {"continuation lines", "msgid \"\"\n\"He\"\n\"llo\"\nmsgstr \"\"\n\"Hal\"\n\"lo\"\n", "Hello",
     "Hallo"},
    {"continuation before any keyword", "\"stray\"\nmsgid \"a\"\nmsgstr \"A\"\n", "a", "A"},
    {"escapes", R"(msgid "q\"\\\t\n"
msgstr "Q\"\\\t\r\n")",
     "q\"\\\t\n", "Q\"\\\t\r\n"},
    {"unknown escape and trailing backslash kept", R"(msgid "a\z\"
msgstr "b\z\")",
     "a\\z\\", "b\\z\\"},
    {"value runs to the last quote mark", "msgid \"a\"\nmsgstr \"x\" junk \"y\"\n", "a",
     "x\" junk \"y"},
    {"keyword needs a space", "msgid\"a\"\nmsgstr \"A\"\n", "a", NONE},
    {"unknown keyword ignored", "msgid \"a\"\nmsgfoo \"F\"\nmsgstr \"A\"\n", "a", "A"},
    // Without an empty line both belong to one entry: the second msgid replaces the first and
    // its msgstr becomes a second part with index 0, so the first msgstr wins.
    {"two entries run together: second msgid",
     "msgid \"a\"\nmsgstr \"A\"\nmsgid \"b\"\nmsgstr \"B\"\n", "b", "A"},
    {"two entries run together: first msgid",
     "msgid \"a\"\nmsgstr \"A\"\nmsgid \"b\"\nmsgstr \"B\"\n", "a", NONE},
    {"later duplicate replaces earlier", "msgid \"a\"\nmsgstr \"1\"\n\nmsgid \"a\"\nmsgstr \"2\"\n",
     "a", "2"},
    {"context joins the key", "msgctxt \"menu\"\nmsgid \"a\"\nmsgstr \"A\"\n",
     "menu\x04"
     "a",
     "A"},
    {"context entry is not the plain key", "msgctxt \"menu\"\nmsgid \"a\"\nmsgstr \"A\"\n", "a",
     NONE},
    {"empty msgid with context is an entry", "msgctxt \"c\"\nmsgid \"\"\nmsgstr \"E\"\n", "c\x04",
     "E"},
};

TEST(ParseCatalogue, HandlesTheDialectsQuirks) {
    for (const auto& c : PO_CASES) {
        // Slots accept one catalogue, so each row needs its own.
        CatalogueSlot slot;
        slot.install(glossa::parse_catalogue(c.po));
        // Has to outlive shown, which refers to it whenever there is no translation.
        const std::string key(c.key);
        const auto shown = glossa::gettext(slot, key);
        // NONE turns into the key, the text that gettext gives back for a dropped entry.
        EXPECT_EQ(shown, c.translation.value_or(key)) << c.what;
    }
}

// --- plural lookups --------------------------------------------------------------------------

std::string with_header(std::string_view plural_forms, std::string_view body) {
    // Begins with an empty msgid, which makes this the header entry. The doubled backslash puts
    // the PO escape \n into the text, and unquote later turns it into the line break that
    // separates header fields.
    std::string po = "msgid \"\"\nmsgstr \"\"\n\"Language: de\\n\"\n";
    // An empty argument leaves the field out, for rows about a header without a plural rule.
    if (!plural_forms.empty()) {
        po += "\"Plural-Forms: " + std::string(plural_forms) + "\\n\"\n";
    }
    // The empty line ends the header; without it the body's msgid would replace the header's empty
    // one.
    return po + "\n" + std::string(body);
}

// A regular plural entry with both forms, shared by the rows where just the header changes.
constexpr std::string_view ROWS = "msgid \"{n} row\"\nmsgid_plural \"{n} rows\"\n"
                                  "msgstr[0] \"{n} Zeile\"\nmsgstr[1] \"{n} Zeilen\"\n";

struct PluralCase {
    std::string_view what;
    // An owned string, as most rows build it with with_header. Empty means that no catalogue is
    // installed at all.
    std::string po;
    // What ngettext("{n} row", "{n} rows", n) gives for n = 0, 1, 2.
    std::string_view for0, for1, for2;
};

// The rows fall into three groups. Some vary the header, and any other rule than n != 1 brings
// back the source texts. Some vary the indices: 99999999999999999999 does not fit in 64 bits and
// counts as 0, so its "a" sorts ahead of msgstr[1]. The rest damage the entry, and a missing or
// empty form drops it, since half a plural would be wrong for some counts.
TEST(Ngettext, UsesTheCatalogueOnlyUnderTheNNotOneRule) {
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
    for (const auto& c : cases) {
        CatalogueSlot slot;
        // Leaves the slot truly empty for the first row, where ngettext meets a null catalogue and
        // not one without entries.
        if (!c.po.empty()) {
            slot.install(glossa::parse_catalogue(c.po));
        }
        // Counts 0, 1 and 2 cover both sides of the rule: 1 takes form 0, while 0 and 2 take form
        // 1.
        EXPECT_EQ(glossa::ngettext(slot, "{n} row", "{n} rows", 0), c.for0) << c.what;
        EXPECT_EQ(glossa::ngettext(slot, "{n} row", "{n} rows", 1), c.for1) << c.what;
        EXPECT_EQ(glossa::ngettext(slot, "{n} row", "{n} rows", 2), c.for2) << c.what;
    }
}

TEST(Ngettext, HugeCountsArePlural) {
    CatalogueSlot slot;
    slot.install(glossa::parse_catalogue(GERMAN_PO));
    // The largest 64-bit count must still be compared at full width and come out as different from
    // 1.
    EXPECT_EQ(
        glossa::ngettext(slot, "{n} row", "{n} rows", std::numeric_limits<std::uint64_t>::max()),
        "{n} Zeilen");
}

// Without a plural rule plain entries go on working, while plural ones give the source text
// through either lookup.
TEST(Gettext, PluralEntryAndMissingRuleAnswerSingularLookupsOnly) {
    CatalogueSlot slot;
    slot.install(glossa::parse_catalogue(
        with_header("", "msgid \"Run\"\nmsgstr \"Los\"\n\n" + std::string(ROWS))));
    EXPECT_EQ(glossa::gettext(slot, "Run"), "Los");
    // The key exists but holds a list of forms, so gettext does not pick one and returns msgid.
    EXPECT_EQ(glossa::gettext(slot, "{n} row"), "{n} row");
    // Here the forms are present, and "{n} Zeile" would fit, but the header names no rule and they
    // are not used.
    EXPECT_EQ(glossa::ngettext(slot, "{n} row", "{n} rows", 1), "{n} row");
}

// --- placeholders ----------------------------------------------------------------------------

struct FormatCase {
    // Filled with the values that the loop below gives for "path" and "why".
    std::string_view tmpl;
    std::string_view expected;
};

TEST(FormatNamed, FillsKnownNamesAndKeepsEverythingElse) {
    // "{{path}}" stays whole because the name runs from the first opening brace to the first
    // closing one and is read as "{path", which is unknown. In "a}b{" the closing brace comes too
    // early to end anything, and the open one has no partner. Names are compared by exact case, so
    // "{PATH}" is unknown as well.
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
        // The value for "why" contains its own placeholder, so filling it a second time would show
        // in the result.
        EXPECT_EQ(glossa::format_named(c.tmpl, {{"path", "/tmp/x"}, {"why", "it said {why}"}}),
                  c.expected)
            << c.tmpl;
    }
}

TEST(FormatNamed, FirstPairWinsAndNoPairsKeepTheTemplate) {
    // With two values for "n" the search stops at the first, giving 3 and not 4.
    EXPECT_EQ(glossa::format_named("{n} rows", {{"n", "3"}, {"n", "4"}}), "3 rows");
    // An empty list of pairs is allowed and makes every name unknown.
    EXPECT_EQ(glossa::format_named("{path} is not a folder.", {}), "{path} is not a folder.");
}

} // namespace
