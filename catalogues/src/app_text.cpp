// The program's catalogue slot and its built-in catalogues, compiled in from the LANG.po files
// that catalogues/CMakeLists.txt lists.
#include "app_text/app_text.hpp"

namespace app_text {
namespace detail {
glossa::CatalogueTable catalogues();
}

glossa::CatalogueSlot& slot() {
    // Every thread that looks texts up is joined before main returns, so the slot can go with
    // the other statics.
    static glossa::CatalogueSlot instance;
    return instance;
}

glossa::CatalogueTable built_in() {
    return detail::catalogues();
}

std::string_view tr(std::string_view msgid) {
    return glossa::gettext(slot(), msgid);
}

std::string_view trn(std::string_view msgid, std::string_view plural, std::uint64_t n) {
    return glossa::ngettext(slot(), msgid, plural, n);
}

} // namespace app_text
