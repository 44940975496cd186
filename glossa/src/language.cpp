// Choosing the language: the environment's request, tags in one normal form, and the built-in
// catalogue that serves a request.
#include "glossa/glossa.hpp"

#include "textkit/space.hpp"
#include "textkit/utf8.hpp"

#include <algorithm>
#include <cstdlib>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace glossa {
namespace {

// Full Unicode lower case; tags are nearly always ASCII, which skips ICU altogether.
std::string to_lower(const std::string& text) {
    // Bytes below 0x80 are whole characters and can be lowered one by one. A single byte outside
    // that range sends the entire text to ICU, because a character may then span several bytes.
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
    // The root locale keeps the result independent of the user's language: Turkish rules would
    // turn "I" into a dotless i, and tags would no longer match.
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

} // namespace

std::optional<std::string> detect_language() {
    static constexpr const char* VARIABLES[] = {"GLOSSA_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES",
                                                "LANG"};
    for (const char* name : VARIABLES) {
        const char* raw = std::getenv(name);
        if (raw == nullptr || *raw == '\0') {
            continue;
        }
        // Owns the text that view points into, so it has to live until normalise_tag has returned.
        const auto value = textkit::lossy(raw);
        const std::string_view view = value;
        // Returns even if no tag comes out, so LC_ALL=C is final and LANG is not consulted.
        return normalise_tag(view.substr(0, view.find(':')));
    }
    return std::nullopt;
}

std::optional<std::string> normalise_tag(std::string_view tag) {
    // Cutting comes before trimming, so a space in front of the dot goes too: "de .UTF-8" gives
    // "de".
    tag = textkit::trim_unicode(tag.substr(0, tag.find_first_of("@.")));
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
    const std::string_view primary = std::string_view(*wanted).substr(0, wanted->find('-'));
    for (const auto& entry : table) {
        // Table tags are normalised as well, so an entry written "de_DE" serves the request
        // "de-DE". An entry whose tag normalises to nothing never compares equal.
        if (normalise_tag(entry.tag) == *wanted) {
            return &entry;
        }
    }
    for (const auto& entry : table) {
        if (normalise_tag(entry.tag) == primary) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace glossa
