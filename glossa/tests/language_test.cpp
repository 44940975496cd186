// Language choice from the environment, tag normalisation and catalogue selection.
#include "glossa/glossa.hpp"
#include "sample.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using glossa::CatalogueEntry;
using glossa_test::NONE;
using glossa_test::view;

// --- language choice -------------------------------------------------------------------------

constexpr const char* LANGUAGE_VARIABLES[] = {"GLOSSA_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES",
                                              "LANG"};

// Clears the language variables for a test and puts the original values back afterwards.
class LanguageEnvironment : public ::testing::Test {
  protected:
    // Runs before each test of the fixture on a new object, so saved_ starts empty and gets one
    // entry per name, in the order of LANGUAGE_VARIABLES.
    void SetUp() override {
        for (const char* name : LANGUAGE_VARIABLES) {
            const char* value = std::getenv(name);
            // The value is copied before unsetenv, because the pointer from getenv may no longer
            // be valid once the environment changes. nullopt records "was unset", which differs
            // from "was set to an empty text"; TearDown restores each as it was.
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    void TearDown() override {
        // Index i pairs a saved value with its name. The bound is saved_.size(), so only variables
        // that SetUp got round to saving are touched.
        for (std::size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i]) {
                // The last argument asks setenv to overwrite; with 0, a value left behind by the
                // test would stay.
                setenv(LANGUAGE_VARIABLES[i], saved_[i]->c_str(), 1);
            } else {
                unsetenv(LANGUAGE_VARIABLES[i]);
            }
        }
    }

  private:
    // Parallel to LANGUAGE_VARIABLES: entry i belongs to name i.
    std::vector<std::optional<std::string>> saved_;
};

struct EnvCase {
    // Values for GLOSSA_LANG, LANGUAGE, LC_ALL, LC_MESSAGES, LANG; nullptr leaves it unset.
    const char* values[5];
    // The expected tag in normalised form, or NONE when no language comes out.
    std::optional<std::string_view> language;
};

// In the ":de" row LANGUAGE is not empty, so it decides; the element before its colon is empty, so
// the result is NONE and LANG with "de_DE.UTF-8" is never used.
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

// All rows run inside one test, so SetUp clears the variables only once, before the first row.
TEST_F(LanguageEnvironment, FirstNonEmptyVariableDecides) {
    for (const auto& c : ENV_CASES) {
        for (std::size_t i = 0; i < 5; ++i) {
            if (c.values[i]) {
                setenv(LANGUAGE_VARIABLES[i], c.values[i], 1);
            } else {
                // Needed on every row: a value set by an earlier row would otherwise still be
                // there and could decide this one.
                unsetenv(LANGUAGE_VARIABLES[i]);
            }
        }
        const auto detected = glossa::detect_language();
        EXPECT_EQ(view(detected), c.language)
            << "GLOSSA_LANG=" << (c.values[0] ? c.values[0] : "(unset)")
            << " LANGUAGE=" << (c.values[1] ? c.values[1] : "(unset)")
            << " LC_ALL=" << (c.values[2] ? c.values[2] : "(unset)")
            << " LC_MESSAGES=" << (c.values[3] ? c.values[3] : "(unset)")
            << " LANG=" << (c.values[4] ? c.values[4] : "(unset)");
    }
}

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
        // The view borrows from the returned optional, a temporary that lives until the comparison
        // is done.
        EXPECT_EQ(view(glossa::normalise_tag(c.raw)), c.tag) << "'" << c.raw << "'";
    }
}

struct SelectCase {
    // Order matters: the entries go into the table as listed.
    std::vector<std::string_view> tags;
    std::string_view requested;
    // The tag as the table spells it, so "de_DE" and not "de-de".
    std::optional<std::string_view> selected;
};

// With "pt_BR" and "pt" in the table, "pt_PT" has no exact match, so its primary subtag "pt" picks
// the second entry; "pt_BR" is passed over although it comes first.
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
            // The catalogue text stays empty because only tags are compared here.
            table.push_back({tag, ""});
        }
        const auto* entry = glossa::select_catalogue(table, c.requested);
        // A null entry means that nothing matched, as with the empty table; it becomes nullopt so
        // that it compares equal to NONE.
        const auto selected = entry ? std::optional(entry->tag) : std::nullopt;
        EXPECT_EQ(selected, c.selected) << "request '" << c.requested << "'";
    }
}

} // namespace
