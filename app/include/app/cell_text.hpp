// The text a results-table cell shows for a cell.
#pragma once

#include <string>
#include <string_view>

namespace query {
struct Cell;
}

namespace app {

// The table's form of a cell's text (row_format::table_cell): one line, with format characters
// such as U+202E written visibly as "\u{202E}" and backslashes doubled, so that
// "harmless\u{202E}fdp.exe" cannot pass for a PDF. The text form is for column names and
// paths, and writes what a cell holding that string shows.
std::string table_cell_text(const query::Cell& cell);
std::string table_cell_text(std::string_view value);

} // namespace app
