// What the glossa tests share: a German sample catalogue and a view of optional texts.
#pragma once

#include "glossa/glossa.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace glossa_test {

inline constexpr std::optional<std::string_view> NONE = std::nullopt;

inline std::optional<std::string_view> view(const std::optional<std::string>& s) {
    if (!s) {
        return std::nullopt;
    }
    return std::string_view(*s);
}

inline constexpr std::string_view GERMAN_PO = R"(msgid ""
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

inline constexpr glossa::CatalogueEntry TABLE[] = {{"de", GERMAN_PO}};

} // namespace glossa_test
