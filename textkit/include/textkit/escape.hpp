// Escaped forms of a text for the formats the tree writes: TOML basic strings, JSON strings,
// cells of tab-separated output and fields of comma-separated values. Each works byte by byte:
// bytes at or above 0x80 are copied as they are, so valid UTF-8 stays valid and nothing is lost
// from invalid input.
#pragma once

#include <string>
#include <string_view>

namespace textkit {

// A TOML basic string with its double quotes: `"` and backslash escaped by a backslash;
// backspace, tab, line feed, form feed and carriage return as \b \t \n \f \r; every other byte
// below 0x20 and 0x7F as \u followed by four upper-case hexadecimal digits (\u001F).
void append_toml_basic_string(std::string& out, std::string_view text);
std::string toml_basic_string(std::string_view text);

// A JSON string with its double quotes: `"` and backslash escaped by a backslash; tab, line
// feed and carriage return as \t \n \r; every other byte below 0x20 and 0x7F as \u followed by
// four lower-case hexadecimal digits (\u001b).
void append_json_string(std::string& out, std::string_view text);

// The value of a hexadecimal digit (0-9, a-f, A-F), or -1 for any other character.
int hex_digit_value(char c);

// One cell of tab-separated output, so that a cell never splits a line or a column and never
// puts a raw control into a terminal or a pipe: backslash, tab, line feed, carriage return and
// NUL written as \\ \t \n \r \0. No quotes around it.
void append_tsv_cell(std::string& out, std::string_view text);

// One field of comma-separated values (RFC 4180): as it is, unless it holds a comma, a double
// quote, a CR or a LF; then between double quotes, with each double quote inside written twice.
void append_csv_field(std::string& out, std::string_view text);

} // namespace textkit
