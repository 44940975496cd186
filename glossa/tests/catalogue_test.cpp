// Catalogue installation and slots, and the PO dialect's quirks.
#include "glossa/glossa.hpp"
#include "sample.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using glossa::CatalogueEntry;
using glossa::CatalogueSlot;
using glossa_test::NONE;
using glossa_test::TABLE;
using glossa_test::view;

// --- installation and slots ------------------------------------------------------------------

TEST(InstallCatalogue, InstallsTheSelectedEntryAndReturnsItsTag) {
    CatalogueSlot slot;
    EXPECT_EQ(glossa::gettext(slot, "Run"), "Run");
    // The request normalises to "de-at", finds no exact entry and falls back to "de"; the tag
    // returned is the table's own.
    EXPECT_EQ(view(glossa::install_catalogue(slot, TABLE, "de_AT.UTF-8")), "de");
    EXPECT_EQ(glossa::gettext(slot, "Run"), "Ausführen");
}

TEST(InstallCatalogue, UnknownLanguageLeavesTheSlotEmpty) {
    CatalogueSlot slot;
    EXPECT_EQ(glossa::install_catalogue(slot, TABLE, "fr"), std::nullopt);
    // A failed selection returns before the slot is touched, which leaves it free for a later
    // install.
    EXPECT_EQ(slot.catalogue(), nullptr);
    EXPECT_EQ(glossa::gettext(slot, "Run"), "Run");
}

TEST(InstallCatalogue, FilledSlotKeepsItsFirstCatalogue) {
    // Has the same tag but another text for "Run", so a replaced catalogue would show.
    constexpr CatalogueEntry other[] = {{"de", "msgid \"Run\"\nmsgstr \"Los\"\n"}};
    CatalogueSlot slot;
    ASSERT_TRUE(glossa::install_catalogue(slot, TABLE, "de"));
    const auto* first = slot.catalogue();
    // The tag reports which entry was selected, not whether it was installed, so it is "de" here
    // too.
    EXPECT_EQ(view(glossa::install_catalogue(slot, other, "de")), "de");
    EXPECT_EQ(slot.catalogue(), first);
    EXPECT_EQ(glossa::gettext(slot, "Run"), "Ausführen");
}

TEST(CatalogueSlot, ConcurrentInstallsLetExactlyOneWin) {
    CatalogueSlot slot;
    std::vector<std::thread> threads;
    std::atomic<int> wins{0};
    for (int i = 0; i < 8; ++i) {
        // The counter is captured by value because the loop changes it while the threads run; the
        // slot and the win count are shared.
        threads.emplace_back([&, i] {
            const std::string po = "msgid \"k\"\nmsgstr \"" + std::to_string(i) + "\"\n";
            if (slot.install(glossa::parse_catalogue(po))) {
                // Counted atomically, since several threads could get here at once if install let
                // more than one win.
                ++wins;
            }
            // Every reader sees a complete catalogue once the slot is set.
            EXPECT_NE(glossa::gettext(slot, "k"), "k");
        });
    }
    for (auto& t : threads) {
        // All threads must be finished before the count is read and before the slot they refer to
        // goes away.
        t.join();
    }
    EXPECT_EQ(wins.load(), 1);
}

// --- PO parsing ------------------------------------------------------------------------------

struct PoCase {
    std::string_view what;
    // Input for parse_catalogue, mostly one small entry without a header, since singular lookups
    // need no plural rule.
    std::string_view po;
    // The msgid to look up, or context, byte 0x04 and msgid for an entry with a context.
    std::string_view key;
    std::optional<std::string_view> translation; // nothing: the source text is shown
};

// Each row isolates one rule. Some show that a mark reaches just as far as its entry: "#, fuzzy"
// ends at the empty line, while "#~" spoils the entry even from its middle. Others fix what counts
// as a value: x" junk "y is kept whole because the text runs from the first to the last quote
// mark, and a msgstr with one quote mark is empty, so the entry is dropped.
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
        // A new slot for each row, since a slot keeps the first catalogue it is given.
        CatalogueSlot slot;
        slot.install(glossa::parse_catalogue(c.po));
        // gettext may return a view of this string, so it has to live until the comparison.
        const std::string key(c.key);
        const auto shown = glossa::gettext(slot, key);
        // A row without a translation expects the key itself, which is what gettext returns on a
        // miss.
        EXPECT_EQ(shown, c.translation.value_or(key)) << c.what;
    }
}

} // namespace
