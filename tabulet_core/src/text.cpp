// The "tabulet" text domain's slot and its lookup.
#include "tabulet_core/text.hpp"

namespace tabulet_core {

glossa::CatalogueSlot& catalogue_slot() {
    // Never destroyed, like the program's own slot, so a lookup during exit stays valid.
    static glossa::CatalogueSlot* const slot = new glossa::CatalogueSlot;
    return *slot;
}

std::string_view tr(std::string_view msgid) {
    return glossa::gettext(catalogue_slot(), msgid);
}

} // namespace tabulet_core
