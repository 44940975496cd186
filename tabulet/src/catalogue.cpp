// The tree's built-in catalogues, compiled in from the catalogues/LANG.po files that
// tabulet/CMakeLists.txt lists.
#include "tabulet/catalogue.hpp"

namespace tabulet {
namespace detail {
glossa::CatalogueTable catalogues();
}

glossa::CatalogueTable built_in_catalogues() {
    return detail::catalogues();
}

} // namespace tabulet
