// The "tabulet" text domain: the tree's labels are looked up here. The slot is empty (English)
// until the host installs a catalogue into it at start-up; the built-in table lives with the
// tree view (tabulet/catalogue.hpp).
#pragma once

#include "glossa/glossa.hpp"

#include <string_view>

namespace tabulet_core {

glossa::CatalogueSlot& catalogue_slot();

// gettext in the "tabulet" domain; the result lives as long as the program.
std::string_view tr(std::string_view msgid);

} // namespace tabulet_core
