// The "tabulet" text domain's slot and its lookup.
#include "tabulet_core/text.hpp"

namespace tabulet_core {

glossa::CatalogueSlot& catalogue_slot() {
    static glossa::CatalogueSlot slot;
    return slot;
}

std::string_view tr(std::string_view msgid) {
    return glossa::gettext(catalogue_slot(), msgid);
}

} // namespace tabulet_core
