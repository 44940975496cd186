// PO catalogues: reading the PO text into a Catalogue, and the set-once slot that holds one.
// The PO dialect is the small subset the built-in catalogues use; anything else is skipped
// rather than reported, so a damaged catalogue can only ever make texts fall back to English.
//
// A PO text is read line by line into a pending entry; an empty line (or the end) finishes the
// entry, which then either sets the header's plural rule, adds one translation, or is dropped.
#include "glossa/glossa.hpp"

#include "textkit/space.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

namespace glossa {
namespace {

using textkit::trim_unicode;

// The text between the first and the last quote mark, with the PO escapes resolved.
std::string unquote(std::string_view text) {
    const auto first = text.find('"');
    const auto last = text.rfind('"');
    if (first == std::string_view::npos || first == last) {
        return {};
    }
    const auto value = text.substr(first + 1, last - first - 1);
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[i + 1];
        switch (next) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case '"':
            out += '"';
            break;
        default:
            out += '\\';
            out += next;
            break;
        }
        ++i;
    }
    return out;
}

// "3", " +3 " -> 3; anything unreadable (empty, lone sign, "-", non-digit, overflow) -> 0.
std::uint64_t plural_index(std::string_view text) {
    text = trim_unicode(text);
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    std::uint64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end) {
        return 0;
    }
    return value;
}

// The value of the header's first "Plural-Forms:" line, if it has one.
std::optional<std::string_view> plural_forms_field(std::string_view header) {
    while (!header.empty()) {
        const auto nl = header.find('\n');
        const auto line = trim_unicode(header.substr(0, nl));
        header = nl == std::string_view::npos ? std::string_view{} : header.substr(nl + 1);
        static constexpr std::string_view FIELD = "Plural-Forms:";
        if (line.starts_with(FIELD)) {
            return line.substr(FIELD.size());
        }
    }
    return std::nullopt;
}

struct Part {
    std::uint64_t index;
    std::string text;
};

enum class Keyword { None, Msgctxt, Msgid, MsgidPlural, Msgstr };

struct PendingEntry {
    std::optional<std::string> msgctxt;
    std::optional<std::string> msgid;
    std::optional<std::string> msgid_plural;
    std::vector<Part> parts;
    bool fuzzy = false;
    bool obsolete = false;
    Keyword last = Keyword::None; // what a continuation line extends
    std::uint64_t last_index = 0; // the msgstr part a continuation line extends
};

// What a finished entry gives the catalogue.
struct Dropped {};
struct HeaderRule {
    std::optional<std::string> plural_forms; // nothing: the header has no Plural-Forms line
};
struct Addition {
    std::string key;
    Catalogue::Translation translation;
};
using Outcome = std::variant<Dropped, HeaderRule, Addition>;

Outcome finish_entry(PendingEntry entry) {
    if (!entry.msgid || entry.obsolete) {
        return Dropped{};
    }
    std::stable_sort(entry.parts.begin(), entry.parts.end(),
                     [](const Part& a, const Part& b) { return a.index < b.index; });
    if (entry.msgid->empty() && !entry.msgctxt) {
        // The header: only its plural rule matters, and it counts even when fuzzy.
        if (entry.parts.empty()) {
            return HeaderRule{};
        }
        const auto field = plural_forms_field(entry.parts.front().text);
        return HeaderRule{field ? std::optional<std::string>(*field) : std::nullopt};
    }
    if (entry.fuzzy || entry.parts.empty()) {
        return Dropped{};
    }
    if (std::any_of(entry.parts.begin(), entry.parts.end(),
                    [](const Part& p) { return p.text.empty(); })) {
        return Dropped{};
    }
    std::string key = entry.msgctxt ? *entry.msgctxt + '\x04' + *entry.msgid : *entry.msgid;
    if (!entry.msgid_plural) {
        return Addition{std::move(key), std::move(entry.parts.front().text)};
    }
    // Whether there are enough forms depends on the header's nplurals, which may come later:
    // the lookup decides.
    Catalogue::Plurals forms;
    for (auto& part : entry.parts) {
        forms.push_back(std::move(part.text));
    }
    return Addition{std::move(key), std::move(forms)};
}

// A comment line: "#," carries flags (only "fuzzy" matters), "#~" marks an obsolete entry.
void read_comment(std::string_view line, PendingEntry& entry) {
    if (line.starts_with("#,")) {
        auto flags = line.substr(2);
        while (true) {
            const auto comma = flags.find(',');
            if (trim_unicode(flags.substr(0, comma)) == "fuzzy") {
                entry.fuzzy = true;
            }
            if (comma == std::string_view::npos) {
                break;
            }
            flags.remove_prefix(comma + 1);
        }
    } else if (line.starts_with("#~")) {
        entry.obsolete = true;
    }
}

// A line holding only a quoted text extends whatever the last keyword line started.
void read_continuation(std::string_view line, PendingEntry& entry) {
    const auto more = unquote(line);
    switch (entry.last) {
    case Keyword::None:
        break;
    case Keyword::Msgctxt:
        if (entry.msgctxt) {
            *entry.msgctxt += more;
        }
        break;
    case Keyword::Msgid:
        if (entry.msgid) {
            *entry.msgid += more;
        }
        break;
    case Keyword::MsgidPlural:
        if (entry.msgid_plural) {
            *entry.msgid_plural += more;
        }
        break;
    case Keyword::Msgstr: {
        const auto it = std::find_if(entry.parts.begin(), entry.parts.end(),
                                     [&](const Part& p) { return p.index == entry.last_index; });
        if (it != entry.parts.end()) {
            it->text += more;
        }
        break;
    }
    }
}

void add_part(PendingEntry& entry, std::uint64_t index, std::string text) {
    entry.parts.push_back({index, std::move(text)});
    entry.last = Keyword::Msgstr;
    entry.last_index = index;
}

// "msgctxt", "msgid", "msgid_plural", "msgstr" and "msgstr[N]" lines; others are ignored.
void read_keyword(std::string_view line, PendingEntry& entry) {
    if (line.size() > 7 && line.starts_with("msgctxt ")) {
        entry.msgctxt = unquote(line.substr(8));
        entry.last = Keyword::Msgctxt;
        return;
    }
    if (line.size() > 12 && line.starts_with("msgid_plural ")) {
        entry.msgid_plural = unquote(line.substr(13));
        entry.last = Keyword::MsgidPlural;
        return;
    }
    if (line.size() < 6) {
        return;
    }
    if (line.starts_with("msgid ")) {
        entry.msgid = unquote(line.substr(6));
        entry.last = Keyword::Msgid;
        return;
    }
    if (line.size() < 7) {
        return;
    }
    if (line.starts_with("msgstr[")) {
        auto rest = line.substr(7);
        const auto close = rest.find(']');
        std::uint64_t index = 0;
        if (close != std::string_view::npos) {
            index = plural_index(rest.substr(0, close));
            rest.remove_prefix(close + 1);
        }
        add_part(entry, index, unquote(rest));
        return;
    }
    if (line.starts_with("msgstr ")) {
        add_part(entry, 0, unquote(line.substr(7)));
    }
}

// One trimmed, non-empty line.
void read_line(std::string_view line, PendingEntry& entry) {
    if (line.starts_with('#')) {
        read_comment(line, entry);
    } else if (line.starts_with('"')) {
        read_continuation(line, entry);
    } else {
        read_keyword(line, entry);
    }
}

// The next line of `text` without its line end (LF or CR LF); `text` moves past it.
std::string_view take_line(std::string_view& text) {
    const auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    return line;
}

} // namespace

const Catalogue::Translation* Catalogue::find(std::string_view key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

void Catalogue::set_plural_forms(const std::optional<std::string>& value) {
    plural_rule_.reset();
    plural_problem_.reset();
    if (!value) {
        return;
    }
    auto rule = PluralRule::parse(*value);
    if (rule) {
        plural_rule_.emplace(std::move(*rule));
    } else {
        plural_problem_ =
            "Plural-Forms \"" + std::string(trim_unicode(*value)) + "\": " + rule.error().text();
    }
}

bool CatalogueSlot::install(Catalogue catalogue) {
    bool installed = false;
    std::call_once(once_, [&] {
        owned_ = std::make_unique<const Catalogue>(std::move(catalogue));
        current_.store(owned_.get(), std::memory_order_release);
        installed = true;
    });
    return installed;
}

Catalogue parse_catalogue(std::string_view po_text) {
    Catalogue catalogue;
    PendingEntry entry;
    const auto finish = [&] {
        Outcome outcome = finish_entry(std::exchange(entry, PendingEntry{}));
        if (const auto* header = std::get_if<HeaderRule>(&outcome)) {
            catalogue.set_plural_forms(header->plural_forms);
        } else if (auto* addition = std::get_if<Addition>(&outcome)) {
            catalogue.entries_.insert_or_assign(std::move(addition->key),
                                                std::move(addition->translation));
        }
    };
    while (!po_text.empty()) {
        const auto line = trim_unicode(take_line(po_text));
        if (line.empty()) {
            finish();
        } else {
            read_line(line, entry);
        }
    }
    finish();
    return catalogue;
}

std::optional<std::string> install_catalogue(CatalogueSlot& slot, CatalogueTable table,
                                             std::string_view language) {
    const auto* entry = select_catalogue(table, language);
    if (entry == nullptr) {
        return std::nullopt;
    }
    std::string tag(entry->tag);
    slot.install(parse_catalogue(entry->po_text));
    return tag;
}

std::optional<std::string> plural_notice(const CatalogueSlot& slot, std::string_view domain) {
    const auto* catalogue = slot.catalogue();
    if (catalogue == nullptr || !catalogue->plural_problem()) {
        return std::nullopt;
    }
    return std::string(domain) + " catalogue: " + *catalogue->plural_problem() +
           "; its plural texts stay in English";
}

} // namespace glossa
