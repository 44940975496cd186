// The program's own texts (domain "quirebox-query"): its catalogue slot, its built-in catalogue
// table and the two lookups every window and worker text goes through.
//
// Start-up installs the catalogue once, on the main thread, before other threads exist:
//     if (auto language = glossa::detect_language())
//         glossa::install_catalogue(app_text::slot(), app_text::built_in(), *language);
// Afterwards tr/trn may be called from any thread; before that they return the English text.
#pragma once

#include "glossa/glossa.hpp"

#include <cstdint>
#include <string_view>

namespace app_text {

// The program's set-once slot. It is never destroyed, so lookups stay valid even while the
// process exits with worker threads still running.
glossa::CatalogueSlot& slot();

// { {"de", <the German catalogue's PO text>}, … } for every language the build lists
glossa::CatalogueTable built_in();

// gettext / ngettext in this domain. The result lives as long as the program when `msgid` and
// `plural` are string literals; fill placeholders with glossa::format_named.
std::string_view tr(std::string_view msgid);
std::string_view trn(std::string_view msgid, std::string_view plural, std::uint64_t n);

} // namespace app_text
