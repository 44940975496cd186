// The text a results-table cell shows for a cell value.
#pragma once

#include <string>
#include <string_view>

namespace app {

// One line, nothing hidden: line breaks and tabs become spaces (every row keeps one line's
// height; the detail pane shows the whole value), backslashes are doubled, and invisible format
// characters (direction controls such as U+202E, zero-width spaces and joiners, the byte-order
// mark, soft hyphens: Unicode's category Cf) are written visibly as "\u{202E}", the way the
// detail pane writes them. So "harmless\u{202E}fdp.exe" cannot pass for a PDF. Bytes that are
// not UTF-8 are kept as they are (the font shows U+FFFD for them).
std::string table_cell_text(std::string_view value);

} // namespace app
