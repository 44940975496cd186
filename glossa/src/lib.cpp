// Language choice, PO parsing and lookups. The PO dialect is the small subset the built-in
// catalogues use; anything else is skipped rather than reported, so a damaged catalogue can
// only ever make texts fall back to English.
#include "glossa/glossa.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace glossa {
namespace {

// Bytes as UTF-8, every ill-formed sequence replaced by U+FFFD (one replacement per maximal
// ill-formed subpart, the usual convention).
std::string utf8_lossy(std::string_view bytes) {
    static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            out += static_cast<char>(b0);
            ++i;
            continue;
        }
        std::size_t need = 0;
        // Bounds for the second byte of a sequence; later bytes may be anything from 0x80 to 0xBF.
        // Narrowing this one byte is enough to shut out overlong forms, surrogates and values past
        // U+10FFFF.
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        // 0xC0 and 0xC1 could only begin overlong forms, so they fall to the last branch together
        // with stray continuation bytes and 0xF5 upwards.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            // After 0xE0 a second byte below 0xA0 would encode a value that fits in two bytes;
            // after 0xED one above 0x9F would encode a surrogate.
            lo = b0 == 0xE0 ? 0xA0 : 0x80;
            hi = b0 == 0xED ? 0x9F : 0xBF;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F
            // would pass U+10FFFF.
            lo = b0 == 0xF0 ? 0x90 : 0x80;
            hi = b0 == 0xF4 ? 0x8F : 0xBF;
        } else {
            out += REPLACEMENT;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool ok = true;
        for (std::size_t k = 0; k < need; ++k, ++j) {
            // A sequence cut off by the end of the input counts as one ill-formed piece and gives
            // one replacement.
            if (j >= bytes.size()) {
                ok = false;
                break;
            }
            const auto b = static_cast<unsigned char>(bytes[j]);
            const unsigned char min = k == 0 ? lo : 0x80;
            const unsigned char max = k == 0 ? hi : 0xBF;
            if (b < min || b > max) {
                ok = false;
                break;
            }
        }
        if (ok) {
            out.append(bytes.substr(i, j - i));
        } else {
            out += REPLACEMENT;
        }
        // After a failure j stands on the byte that broke the sequence, and that byte is read
        // again as a possible start: E2 82 41 gives one U+FFFD and then "A". Since j is at least i
        // + 1, the loop always advances.
        i = j;
    }
    return out;
}

// Length of the Unicode white space character at the start of `s`, or 0.
std::size_t space_at_start(std::string_view s) {
    if (s.empty()) {
        return 0;
    }
    const auto c = static_cast<unsigned char>(s[0]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
        return 1;
    }
    // White space outside ASCII, as UTF-8 bytes. Each entry is two or three bytes long, which is
    // why space_at_end looks back no further than three.
    static constexpr std::string_view WIDE[] = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
        "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
        "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
        "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    for (auto w : WIDE) {
        if (s.starts_with(w)) {
            return w.size();
        }
    }
    return 0;
}

std::size_t space_at_end(std::string_view s) {
    for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
        auto tail = s.substr(s.size() - len);
        // The lengths must be equal so that the space reaches the very end: for the tail " x" the
        // space takes one byte of two and does not count. A lone continuation byte such as 0x85 is
        // no match until its lead byte 0xC2 joins the tail.
        if (space_at_start(tail) == len) {
            return len;
        }
    }
    return 0;
}

// Each loop ends when its helper returns 0, which an empty view also gives, so text made of
// nothing but spaces comes out empty. The result still points into the caller's text.
std::string_view trim(std::string_view s) {
    while (std::size_t n = space_at_start(s)) {
        s.remove_prefix(n);
    }
    while (std::size_t n = space_at_end(s)) {
        s.remove_suffix(n);
    }
    return s;
}

std::string without_space(std::string_view s) {
    std::string out;
    while (!s.empty()) {
        if (std::size_t n = space_at_start(s)) {
            s.remove_prefix(n);
        } else {
            // Copying single bytes cannot split a character wrongly, since no continuation byte
            // can begin one of the white space sequences.
            out += s.front();
            s.remove_prefix(1);
        }
    }
    return out;
}

// Full Unicode lower case; tags are nearly always ASCII, which skips ICU altogether.
std::string to_lower(const std::string& text) {
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out = text;
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return out;
    }
    std::string out;
    // ICU's root locale avoids language-specific rules such as the Turkish dotless i, which would
    // make equal tags differ.
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

// The text between the first and the last quote mark, with the PO escapes resolved.
std::string unquote(std::string_view text) {
    const auto first = text.find('"');
    const auto last = text.rfind('"');
    // No quote mark at all, or just one, means there is no value, and the caller gets an empty
    // string. In parse_catalogue an empty msgstr then drops the entry.
    if (first == std::string_view::npos || first == last) {
        return {};
    }
    const auto value = text.substr(first + 1, last - first - 1);
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash in last place has nothing to escape and is kept as it is.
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
            // An unknown escape keeps its backslash, so \z stays two characters.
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
    text = trim(text);
    // from_chars accepts no plus sign, so one is taken off here. A second one, as in "++3", still
    // makes the text unreadable.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    std::uint64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Reaching the end is required, so "3x" gives 0 and not 3.
    if (text.empty() || ec != std::errc{} || ptr != end) {
        return 0;
    }
    return value;
}

// One msgstr of an entry with the index from its brackets; a plain msgstr has index 0. Indices may
// repeat.
struct Part {
    std::uint64_t index;
    std::string text;
};

enum class Keyword { None, Msgctxt, Msgid, MsgidPlural, Msgstr };

// What has been read of the current entry. An absent msgid differs from an empty one: without a
// msgid the entry is dropped, while an empty msgid with no context marks the header.
struct PendingEntry {
    std::optional<std::string> msgctxt;
    std::optional<std::string> msgid;
    std::optional<std::string> msgid_plural;
    std::vector<Part> parts;
    bool fuzzy = false;
    bool obsolete = false;
    // The field that a following line starting with a quote mark extends; for a msgstr, last_index
    // tells which form is meant.
    Keyword last = Keyword::None;
    std::uint64_t last_index = 0;
};

bool declares_n_not_one(std::string_view header) {
    while (!header.empty()) {
        const auto nl = header.find('\n');
        const auto line = trim(header.substr(0, nl));
        // The header moves on before the line is judged, so the continue below cannot loop on the
        // same line.
        header = nl == std::string_view::npos ? std::string_view{} : header.substr(nl + 1);
        static constexpr std::string_view FIELD = "Plural-Forms:";
        if (!line.starts_with(FIELD)) {
            continue;
        }
        const auto rule = without_space(line.substr(FIELD.size()));
        // Spaces are gone by now, so "nplurals=2; plural=(n != 1);" is compared as
        // "nplurals=2;plural=(n!=1);". Matching the beginning makes the closing semicolon
        // optional.
        if (rule.starts_with("nplurals=2;plural=(n!=1)") ||
            rule.starts_with("nplurals=2;plural=n!=1")) {
            return true;
        }
    }
    return false;
}

} // namespace

// The pointer leads into the catalogue's own entries and is valid only while the catalogue lives.
// Null means that no such key exists.
const Catalogue::Translation* Catalogue::find(std::string_view key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

// The first call fills the slot and returns true; later calls discard their catalogue and return
// false. Callers racing with the first wait inside call_once, so the slot is filled when they
// return. Should building the catalogue throw, the slot stays open to another attempt.
bool CatalogueSlot::install(Catalogue catalogue) {
    bool installed = false;
    std::call_once(once_, [&] {
        owned_ = std::make_unique<const Catalogue>(std::move(catalogue));
        // Stored last and with release order, so a thread that loads the pointer with acquire
        // order sees the finished catalogue behind it.
        current_.store(owned_.get(), std::memory_order_release);
        installed = true;
    });
    return installed;
}

std::optional<std::string> detect_language() {
    static constexpr const char* VARIABLES[] = {"GLOSSA_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES",
                                                "LANG"};
    for (const char* name : VARIABLES) {
        const char* raw = std::getenv(name);
        if (raw == nullptr || *raw == '\0') {
            continue;
        }
        // Must outlive view, which points into it.
        const auto value = utf8_lossy(raw);
        const std::string_view view = value;
        // The first non-empty variable settles the matter. LANGUAGE="fr:de" yields "fr", and
        // LANGUAGE=":de" yields nothing without a look at LANG.
        return normalise_tag(view.substr(0, view.find(':')));
    }
    return std::nullopt;
}

std::optional<std::string> normalise_tag(std::string_view tag) {
    // The encoding and modifier go first, then the space around what remains: " .UTF-8" becomes "
    // " and then empty, which counts as no language.
    tag = trim(tag.substr(0, tag.find_first_of("@.")));
    std::string out(tag);
    std::replace(out.begin(), out.end(), '_', '-');
    out = to_lower(out);
    if (out.empty() || out == "c" || out == "posix") {
        return std::nullopt;
    }
    return out;
}

const CatalogueEntry* select_catalogue(CatalogueTable table, std::string_view requested) {
    const auto wanted = normalise_tag(requested);
    if (!wanted) {
        return nullptr;
    }
    // A view into wanted, which therefore has to stay alive through the second loop. For "de-at"
    // it is "de"; a tag without a hyphen is its own primary part.
    const std::string_view primary = std::string_view(*wanted).substr(0, wanted->find('-'));
    for (const auto& entry : table) {
        if (normalise_tag(entry.tag) == *wanted) {
            return &entry;
        }
    }
    // Runs after the whole table was tried for an exact match, so "pt_BR" finds its own entry even
    // behind "pt". An entry "de_DE" does not serve "de_AT", because "de-de" is not "de".
    for (const auto& entry : table) {
        if (normalise_tag(entry.tag) == primary) {
            return &entry;
        }
    }
    return nullptr;
}

Catalogue parse_catalogue(std::string_view po_text) {
    Catalogue catalogue;
    PendingEntry entry;

    const auto finish = [&] {
        // The pending entry is emptied before any early return, so flags such as fuzzy cannot leak
        // into the next entry.
        PendingEntry done = std::move(entry);
        entry = PendingEntry{};
        if (!done.msgid || done.obsolete) {
            return;
        }
        // Forms may come in any order in the file. Stability matters for equal indices: the one
        // written first stays in front, and a singular entry takes just the front one.
        std::stable_sort(done.parts.begin(), done.parts.end(),
                         [](const Part& a, const Part& b) { return a.index < b.index; });
        if (done.msgid->empty() && !done.msgctxt) {
            // The header: only its plural rule matters, and it counts even when fuzzy.
            catalogue.plural_rule_known_ =
                !done.parts.empty() && declares_n_not_one(done.parts.front().text);
            return;
        }
        if (done.fuzzy || done.parts.empty()) {
            return;
        }
        // One empty form drops the whole entry, so the user never sees a blank text; lookups fall
        // back to the source text.
        if (std::any_of(done.parts.begin(), done.parts.end(),
                        [](const Part& p) { return p.text.empty(); })) {
            return;
        }
        // Context and msgid are joined with the byte 0x04, gettext's own separator, so "menu" and
        // "a" cannot collide with the plain key "a".
        std::string key = done.msgctxt ? *done.msgctxt + '\x04' + *done.msgid : *done.msgid;
        Catalogue::Translation translation;
        if (!done.msgid_plural) {
            translation = std::move(done.parts.front().text);
        } else {
            if (done.parts.size() < 2) {
                return;
            }
            Catalogue::Plurals forms;
            // Forms are stored by position and their indices are forgotten: msgstr[0] and
            // msgstr[7] become forms 0 and 1.
            for (auto& part : done.parts) {
                forms.push_back(std::move(part.text));
            }
            translation = std::move(forms);
        }
        // With duplicate keys the later entry replaces the earlier.
        catalogue.entries_.insert_or_assign(std::move(key), std::move(translation));
    };

    // Expects a trimmed line, so a line of nothing but spaces also ends the entry. Keywords and
    // quoted lines merely collect; finish decides what is kept.
    const auto handle_line = [&](std::string_view line) {
        if (line.empty()) {
            finish();
            return;
        }
        if (line.starts_with('#')) {
            if (line.starts_with("#,")) {
                auto flags = line.substr(2);
                while (true) {
                    const auto comma = flags.find(',');
                    // Each flag is compared as a whole after trimming, so "fuzzy-ish" does not
                    // count.
                    if (trim(flags.substr(0, comma)) == "fuzzy") {
                        entry.fuzzy = true;
                    }
                    if (comma == std::string_view::npos) {
                        break;
                    }
                    flags.remove_prefix(comma + 1);
                }
            } else if (line.starts_with("#~")) {
                // Marks the whole pending entry, wherever in it the line stands.
                entry.obsolete = true;
            }
            return;
        }
        if (line.starts_with('"')) {
            // Each quoted line is unescaped on its own before it is joined on, so an escape cannot
            // span two lines.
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
                const auto it =
                    std::find_if(entry.parts.begin(), entry.parts.end(),
                                 [&](const Part& p) { return p.index == entry.last_index; });
                if (it != entry.parts.end()) {
                    it->text += more;
                }
                break;
            }
            }
            return;
        }
        if (line.size() > 7 && line.starts_with("msgctxt ")) {
            entry.msgctxt = unquote(line.substr(8));
            entry.last = Keyword::Msgctxt;
            return;
        }
        // The keyword includes its space, which keeps "msgid_plural" and "msgid" apart.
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
            // Without a closing bracket the index stays 0 and the value is sought in all that
            // follows the opening one.
            if (close != std::string_view::npos) {
                index = plural_index(rest.substr(0, close));
                rest.remove_prefix(close + 1);
            }
            entry.parts.push_back({index, unquote(rest)});
            entry.last = Keyword::Msgstr;
            entry.last_index = index;
            return;
        }
        if (line.starts_with("msgstr ")) {
            entry.parts.push_back({0, unquote(line.substr(7))});
            entry.last = Keyword::Msgstr;
            entry.last_index = 0;
        }
    };

    while (!po_text.empty()) {
        const auto nl = po_text.find('\n');
        auto line = po_text.substr(0, nl);
        po_text = nl == std::string_view::npos ? std::string_view{} : po_text.substr(nl + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        handle_line(trim(line));
    }
    // Closes an entry that no empty line ended. After an empty line there is no msgid pending and
    // this does nothing.
    finish();
    return catalogue;
}

std::optional<std::string> install_catalogue(CatalogueSlot& slot, CatalogueTable table,
                                             std::string_view language) {
    const auto* entry = select_catalogue(table, language);
    if (entry == nullptr) {
        return std::nullopt;
    }
    // The tag is the table's spelling, not the request's. It is returned even when the slot was
    // already filled and keeps its earlier catalogue.
    std::string tag(entry->tag);
    slot.install(parse_catalogue(entry->po_text));
    return tag;
}

// The result points either into the catalogue or at the caller's msgid, so it must not outlive
// either. A plural entry holds no single string and also gives msgid back.
std::string_view gettext(const CatalogueSlot& slot, std::string_view msgid) {
    const auto* catalogue = slot.catalogue();
    if (catalogue == nullptr) {
        return msgid;
    }
    const auto* found = catalogue->find(msgid);
    if (found == nullptr) {
        return msgid;
    }
    const auto* text = std::get_if<std::string>(found);
    return text == nullptr ? msgid : std::string_view(*text);
}

std::string_view ngettext(const CatalogueSlot& slot, std::string_view msgid,
                          std::string_view msgid_plural, std::uint64_t n) {
    // Zero takes the plural form, as the rule n != 1 demands.
    const std::size_t index = n == 1 ? 0 : 1;
    const auto* catalogue = slot.catalogue();
    // Without that rule in the header the order of the forms is unknown, so the source texts are
    // used even if the entry exists.
    if (catalogue != nullptr && !catalogue->empty() && catalogue->plural_rule_known()) {
        if (const auto* found = catalogue->find(msgid)) {
            const auto* forms = std::get_if<Catalogue::Plurals>(found);
            if (forms != nullptr && forms->size() > index) {
                return (*forms)[index];
            }
        }
    }
    return index == 0 ? msgid : msgid_plural;
}

std::string
format_named(std::string_view tmpl,
             std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
    std::string out;
    out.reserve(tmpl.size());
    while (!tmpl.empty()) {
        const auto open = tmpl.find('{');
        out.append(tmpl.substr(0, open));
        if (open == std::string_view::npos) {
            break;
        }
        const auto close = tmpl.find('}', open + 1);
        // An opening brace that is never closed is plain text, and so is everything after it.
        if (close == std::string_view::npos) {
            out.append(tmpl.substr(open));
            break;
        }
        const auto name = tmpl.substr(open + 1, close - open - 1);
        const auto pair = std::find_if(pairs.begin(), pairs.end(),
                                       [&](const auto& p) { return p.first == name; });
        // Values go straight to the output and are not scanned again, so braces inside a value
        // stay as they are.
        if (pair != pairs.end()) {
            out.append(pair->second);
        } else {
            out.append(tmpl.substr(open, close - open + 1));
        }
        tmpl.remove_prefix(close + 1);
    }
    return out;
}

} // namespace glossa
