// The "tabulet" text domain's built-in catalogues, for the host to install at start-up:
//     if (auto language = glossa::detect_language())
//         glossa::install_catalogue(tabulet_core::catalogue_slot(), tabulet::built_in_catalogues(),
//                                   *language);
#pragma once

#include "glossa/glossa.hpp"
#include "tabulet_core/text.hpp"

namespace tabulet {

// { {"de", <the tree's German PO text>} }
glossa::CatalogueTable built_in_catalogues();

} // namespace tabulet
