// The text of one cell in each form a row is shown in, one function per form. All of them start
// from the same plain text of a value, a string as it is and any other value as render_value
// writes it, except JSON, which keeps the kinds of the values.
#pragma once

#include "query/value.hpp"

#include <string>
#include <string_view>

namespace row_format {

// A cell of the window's results table: one line, nothing hidden. Line breaks and tabs become
// spaces (every row keeps one line's height; the detail pane shows the whole value), and format
// characters are written visibly as "\u{202E}" with backslashes doubled (textkit/visible.hpp),
// so "harmless\u{202E}fdp.exe" cannot pass for a PDF.
std::string table_cell(const query::CellValue& value);

// A cell of tab-separated output, which goes to terminals as often as to programs: written as
// textkit's Layout::Escaped writes it, so that it never splits a line or a column and no control
// reaches a terminal raw. Backslash, NUL, tab, line feed, carriage return and ESC are \\ \0 \t \n
// \r \e, every other control and every format character \u{0007}, \u{202E}.
void append_tsv_cell(std::string& out, const query::CellValue& value);

// A field of comma-separated values (RFC 4180): in double quotes, each inner one written twice,
// when it holds a comma, a double quote, a CR or a LF. With `visible` (the output is a terminal)
// the text is first written visibly as in tab-separated output.
void append_csv_cell(std::string& out, const query::CellValue& value, bool visible = false);

// A JSON value: strings, numbers, booleans, arrays and tables as themselves, date-times as
// strings in TOML notation, an absent value as null. A float always reads back as a float, in
// the fewest digits that round-trip (2.0, 0.1, 1e+20); NaN and the infinities, which JSON
// cannot hold, are null. Text that is not UTF-8 is repaired with U+FFFD, so a line is always
// JSON.
void append_json_value(std::string& out, const query::CellValue& value);

// A finite float as JSON writes it above: "2.0", "1e+20", "1.7976931348623157e+308".
void append_json_float(std::string& out, double value);

// The same for a text that is not a value, such as a column name or a key: what the forms above
// write for a string value holding it.
std::string table_text(std::string_view text);
void append_tsv_text(std::string& out, std::string_view text);
void append_csv_text(std::string& out, std::string_view text, bool visible = false);
void append_json_text(std::string& out, std::string_view text);

} // namespace row_format
