// Lookups in an installed catalogue and the filling of named placeholders.
#include "glossa/glossa.hpp"

#include <algorithm>

namespace glossa {

std::string_view gettext(const CatalogueSlot& slot, std::string_view msgid) {
    const auto* catalogue = slot.catalogue();
    if (catalogue == nullptr) {
        return msgid;
    }
    const auto* found = catalogue->find(msgid);
    if (found == nullptr) {
        return msgid;
    }
    // An entry with plural forms holds a vector instead of a single text, so a plain lookup of its
    // msgid comes back as the caller's own text.
    const auto* text = std::get_if<std::string>(found);
    return text == nullptr ? msgid : std::string_view(*text);
}

std::string_view ngettext(const CatalogueSlot& slot, std::string_view msgid,
                          std::string_view msgid_plural, std::uint64_t n) {
    const auto* catalogue = slot.catalogue();
    const auto* rule = catalogue == nullptr ? nullptr : catalogue->plural_rule();
    if (rule != nullptr && !catalogue->empty()) {
        const auto index = rule->index(n);
        // Without a form index the catalogue is not searched at all, and the English fallback
        // below answers.
        const auto* found = index ? catalogue->find(msgid) : nullptr;
        const auto* forms = found ? std::get_if<Catalogue::Plurals>(found) : nullptr;
        // index() only returns values below count(), so requiring count() forms keeps the
        // subscript in range. With nplurals=3, an entry that has just two forms is passed over for
        // each n, even where form 0 or 1 would do.
        if (forms != nullptr && forms->size() >= rule->count()) {
            return (*forms)[*index];
        }
    }
    return n == 1 ? msgid : msgid_plural;
}

std::string
format_named(std::string_view tmpl,
             std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
    std::string out;
    out.reserve(tmpl.size());
    while (!tmpl.empty()) {
        const auto open = tmpl.find('{');
        // When no "{" is left, open is npos and this appends the whole remaining text.
        out.append(tmpl.substr(0, open));
        if (open == std::string_view::npos) {
            break;
        }
        const auto close = tmpl.find('}', open + 1);
        if (close == std::string_view::npos) {
            out.append(tmpl.substr(open));
            break;
        }
        const auto name = tmpl.substr(open + 1, close - open - 1);
        const auto pair = std::find_if(pairs.begin(), pairs.end(),
                                       [&](const auto& p) { return p.first == name; });
        if (pair != pairs.end()) {
            out.append(pair->second);
        } else {
            out.append(tmpl.substr(open, close - open + 1));
        }
        // Scanning resumes after the "}" in the template, not in the output: with a = "{b}" and b
        // = "x", "{a}-{b}" becomes "{b}-x".
        tmpl.remove_prefix(close + 1);
    }
    return out;
}

} // namespace glossa
