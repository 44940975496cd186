// libFuzzer over the PO parser, the plural rules, the language-tag rules and the placeholder
// filler. Beyond "no crash, no undefined behaviour", it checks the promises the window relies
// on: a lookup never yields an empty text for a non-empty msgid, a plural rule never names a
// form beyond its nplurals, and a template without pairs comes back unchanged.
#include "glossa/glossa.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first line doubles as the looked-up key and as a language request.
    const std::string_view key = input.substr(0, input.find('\n'));

    glossa::CatalogueSlot slot;
    slot.install(glossa::parse_catalogue(input));
    if (!key.empty()) {
        if (glossa::gettext(slot, key).empty()) {
            std::abort();
        }
        for (std::uint64_t n : {0, 1, 2, 5, 11, 22, 101, 1000001}) {
            if (glossa::ngettext(slot, key, "plural", n).empty()) {
                std::abort();
            }
        }
    }

    // The first line read as a Plural-Forms value on its own.
    if (const auto rule = glossa::PluralRule::parse(key)) {
        for (std::uint64_t n = 0; n < 300; n += 7) {
            if (const auto index = rule->index(n); index && *index >= rule->count()) {
                std::abort();
            }
        }
    }

    const glossa::CatalogueEntry table[] = {{"de", ""}, {key, input}};
    if (const auto* entry = glossa::select_catalogue(table, key)) {
        if (!glossa::normalise_tag(entry->tag)) {
            std::abort();
        }
    }

    if (glossa::format_named(input, {}) != input) {
        std::abort();
    }
    glossa::format_named(input, {{key, input}, {"", "x"}});
    return 0;
}
