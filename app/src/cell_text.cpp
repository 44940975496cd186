// Results-table cell text: the table's form from row_format, which boxql's forms sit beside.
#include "app/cell_text.hpp"

#include "row_format/cell.hpp"

namespace app {

std::string table_cell_text(const query::Cell& cell) {
    return row_format::table_cell(cell.value);
}

std::string table_cell_text(std::string_view value) {
    return row_format::table_text(value);
}

} // namespace app
