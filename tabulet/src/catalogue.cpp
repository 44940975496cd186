// The tree's built-in German catalogue, compiled in from catalogues/de.po.
#include "tabulet/catalogue.hpp"

namespace tabulet {
namespace detail {
std::string_view german_po();
}

glossa::CatalogueTable built_in_catalogues() {
    static const glossa::CatalogueEntry table[] = {{"de", detail::german_po()}};
    return table;
}

} // namespace tabulet
