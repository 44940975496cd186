// The text a results-table cell shows for a cell value.
#pragma once

#include <string>
#include <string_view>

namespace app {

// The table's form of a cell's text (row_format::table_text): one line, with format characters
// such as U+202E written visibly as "\u{202E}" and backslashes doubled, so that
// "harmless\u{202E}fdp.exe" cannot pass for a PDF.
std::string table_cell_text(std::string_view value);

} // namespace app
