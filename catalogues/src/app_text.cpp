// The program's catalogue slot and its built-in German catalogue, compiled in from de.po.
#include "app_text/app_text.hpp"

namespace app_text {
namespace detail {
std::string_view german_po();
}

glossa::CatalogueSlot& slot() {
    // Every thread that looks texts up is joined before main returns, so the slot can go with
    // the other statics.
    static glossa::CatalogueSlot instance;
    return instance;
}

glossa::CatalogueTable built_in() {
    static const glossa::CatalogueEntry table[] = {{"de", detail::german_po()}};
    return table;
}

std::string_view tr(std::string_view msgid) {
    return glossa::gettext(slot(), msgid);
}

std::string_view trn(std::string_view msgid, std::string_view plural, std::uint64_t n) {
    return glossa::ngettext(slot(), msgid, plural, n);
}

} // namespace app_text
