// Translations for the program and its libraries: the language is chosen from the environment,
// a built-in PO catalogue is picked and parsed once per text domain at start-up, and lookups
// answer with borrowed text. Without a matching catalogue every text stays in its English
// source form; nothing here ever reports an error.
#pragma once

#include "glossa/plural.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace glossa {

// One built-in catalogue: a language tag and the complete UTF-8 text of its PO file.
struct CatalogueEntry {
    std::string_view tag;
    std::string_view po_text;
};

// The built-in catalogues of one text domain, in order of preference.
using CatalogueTable = std::span<const CatalogueEntry>;

// A parsed PO file. Keys are the msgid, or the msgctxt, "\x04" and the msgid for an entry with
// a context. A translation is a single text or the plural forms in the order of their indices.
class Catalogue {
  public:
    using Plurals = std::vector<std::string>;
    using Translation = std::variant<std::string, Plurals>;

    // One hash probe; nullptr when there is no entry for `key`.
    const Translation* find(std::string_view key) const;

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    // The rule of the header's Plural-Forms line, when it has one that can be used; plural
    // lookups use the catalogue only then.
    bool plural_rule_known() const { return plural_rule_.has_value(); }
    const PluralRule* plural_rule() const { return plural_rule_ ? &*plural_rule_ : nullptr; }

    // Why the header's Plural-Forms line cannot be used ("Plural-Forms \"…\": why"), for a
    // notice at start-up; nothing when it can, or when there is none.
    const std::optional<std::string>& plural_problem() const { return plural_problem_; }

  private:
    friend Catalogue parse_catalogue(std::string_view po_text);

    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const {
            return std::hash<std::string_view>{}(key);
        }
    };

    void set_plural_forms(const std::optional<std::string>& value);

    std::unordered_map<std::string, Translation, KeyHash, std::equal_to<>> entries_;
    std::optional<PluralRule> plural_rule_;
    std::optional<std::string> plural_problem_;
};

// A set-once holder for one domain's catalogue. The first `install` wins and later ones are
// discarded; once set it never changes, so reads take no lock. Constant-initialisable, so a
// slot can be a global without start-up order concerns.
class CatalogueSlot {
  public:
    constexpr CatalogueSlot() = default;
    CatalogueSlot(const CatalogueSlot&) = delete;
    CatalogueSlot& operator=(const CatalogueSlot&) = delete;

    // Returns false (and drops `catalogue`) when the slot was already filled.
    bool install(Catalogue catalogue);

    // The installed catalogue, or nullptr while the slot is empty.
    const Catalogue* catalogue() const { return current_.load(std::memory_order_acquire); }

  private:
    std::once_flag once_;
    std::unique_ptr<const Catalogue> owned_;
    std::atomic<const Catalogue*> current_{nullptr};
};

// The language asked for by the environment: the first of GLOSSA_LANG, LANGUAGE, LC_ALL,
// LC_MESSAGES and LANG that is set and not empty decides alone (LANGUAGE contributes only its
// first ":"-separated element). Nothing for C, POSIX or an empty choice.
std::optional<std::string> detect_language();

// "de_DE.UTF-8@euro" -> "de-de": encoding and modifier dropped, trimmed, "_" -> "-", lower case.
// Nothing when the result is empty, "c" or "posix".
std::optional<std::string> normalise_tag(std::string_view tag);

// The entry for `requested`: an exact tag match first, then an entry tagged with the request's
// primary subtag ("de" serves "de_AT", but "de_DE" does not serve "de"). nullptr when none fits.
const CatalogueEntry* select_catalogue(CatalogueTable table, std::string_view requested);

// Parses PO text. Never fails: malformed lines are skipped and unusable entries dropped
// (fuzzy, obsolete, untranslated); an unusable Plural-Forms line leaves plural texts in English
// and is told by plural_problem().
Catalogue parse_catalogue(std::string_view po_text);

// Selects the entry for `language`, parses it and installs it into `slot` if the slot is still
// empty. Returns the selected entry's tag, or nothing (slot untouched) when no entry fits.
std::optional<std::string> install_catalogue(CatalogueSlot& slot, CatalogueTable table,
                                             std::string_view language);

// The start-up notice for a slot whose catalogue has an unusable Plural-Forms line:
// "DOMAIN catalogue: Plural-Forms "…": why; its plural texts stay in English". Nothing when the
// slot is empty or its rule is usable.
std::optional<std::string> plural_notice(const CatalogueSlot& slot, std::string_view domain);

// The translation of `msgid`, or `msgid` itself. The result borrows either the caller's text or
// the installed catalogue, so it lives as long as both do; no copy is made.
std::string_view gettext(const CatalogueSlot& slot, std::string_view msgid);

// The plural form for `n`: the catalogue's, when its header has a usable plural rule, the rule
// gives a form for `n` and the entry has all nplurals forms; otherwise the English source form
// (singular only for n == 1).
std::string_view ngettext(const CatalogueSlot& slot, std::string_view msgid,
                          std::string_view msgid_plural, std::uint64_t n);

// Replaces every "{name}" whose name has a pair (first match wins) by its value; unknown names
// and an unclosed "{" stay as written. Values are inserted verbatim, never scanned again.
std::string
format_named(std::string_view tmpl,
             std::initializer_list<std::pair<std::string_view, std::string_view>> pairs);

} // namespace glossa
