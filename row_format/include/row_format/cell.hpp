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

// A cell of tab-separated output: backslash, tab, line feed, carriage return and NUL written as
// \\ \t \n \r \0, so that it never splits a line or a column.
void append_tsv_cell(std::string& out, const query::CellValue& value);

// A field of comma-separated values (RFC 4180): in double quotes, each inner one written twice,
// when it holds a comma, a double quote, a CR or a LF.
void append_csv_cell(std::string& out, const query::CellValue& value);

// A JSON value: strings, numbers, booleans, arrays and tables as themselves, date-times as
// strings in TOML notation, NaN and infinities as the strings "nan", "inf" and "-inf", an absent
// value as null.
void append_json_value(std::string& out, const query::CellValue& value);

// The same for a text that is not a value, such as a column name or a key: what the forms above
// write for a string value holding it.
std::string table_text(std::string_view text);
void append_tsv_text(std::string& out, std::string_view text);
void append_csv_text(std::string& out, std::string_view text);
void append_json_text(std::string& out, std::string_view text);

} // namespace row_format
