// The text of a cell in each form: the plain text of a value, then each form's escapes.
#include "row_format/cell.hpp"

#include "textkit/escape.hpp"
#include "textkit/visible.hpp"

#include "textkit/utf8.hpp"

#include <charconv>
#include <cmath>
#include <type_traits>
#include <variant>

namespace row_format {

namespace {

// Calls `f` with the plain text of `value`, without copying a string.
template <typename F> void with_plain_text(const query::CellValue& value, F&& f) {
    // A string is handed over as a view of the value's own bytes, with no quotes put round it. Any
    // other kind is rendered first.
    if (const std::string* text = value.as_string()) {
        f(std::string_view(*text));
    } else {
        // The rendered text may be a temporary that ends with this statement, so `f` has to use
        // the view at once and must not keep it.
        f(std::string_view(query::render_value(value)));
    }
}

} // namespace

std::string table_text(std::string_view text) {
    return textkit::visible_text(text, textkit::Layout::OneLine);
}

std::string table_cell(const query::CellValue& value) {
    std::string out;
    with_plain_text(value, [&out](std::string_view text) {
        textkit::append_visible_text(out, text, textkit::Layout::OneLine);
    });
    return out;
}

void append_tsv_text(std::string& out, std::string_view text) {
    textkit::append_visible_text(out, text, textkit::Layout::Escaped);
}

void append_tsv_cell(std::string& out, const query::CellValue& value) {
    with_plain_text(value, [&out](std::string_view text) { append_tsv_text(out, text); });
}

void append_csv_text(std::string& out, std::string_view text, bool visible) {
    if (visible) {
        // Escaping comes before quoting. A line feed has by then become the two characters \n and
        // no longer calls for quotes, so a cell "a", line feed, "b" gives a\nb bare, while a comma
        // still gets the field quoted.
        textkit::append_csv_field(out, textkit::visible_text(text, textkit::Layout::Escaped));
    } else {
        textkit::append_csv_field(out, text);
    }
}

void append_csv_cell(std::string& out, const query::CellValue& value, bool visible) {
    with_plain_text(
        value, [&out, visible](std::string_view text) { append_csv_text(out, text, visible); });
}

void append_json_text(std::string& out, std::string_view text) {
    if (textkit::is_valid(text)) {
        textkit::append_json_string(out, text);
    } else {
        textkit::append_json_string(out, textkit::lossy(text));
    }
}

// `value` must be finite: "inf" holds neither "." nor "e", so it would come out as "inf.0", which
// is not JSON. append_json_value tests for this before it calls.
void append_json_float(std::string& out, double value) {
    char digits[32];
    // With no format given, to_chars picks the shorter of plain and exponent notation. It writes
    // no closing NUL, so the length has to come from `end`.
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    (void)error; // 32 characters hold the longest shortest form of a double
    const std::string_view text(digits, static_cast<std::size_t>(end - digits));
    out += text;
    // An exponent marks a float as well as a point does: 1e+16 stays as it is, while 123456
    // becomes 123456.0 and -0 becomes -0.0.
    if (text.find_first_of(".e") == std::string_view::npos) {
        out += ".0"; // "2" would read back as an integer
    }
}

void append_json_value(std::string& out, const query::CellValue& value) {
    // The branch is chosen at compile time from the type the variant holds. Arrays and tables call
    // this function again for each element, so the call depth follows the nesting of the value.
    std::visit(
        [&out](const auto& data) {
            using T = std::remove_cvref_t<decltype(data)>;
            if constexpr (std::is_same_v<T, std::string>) {
                append_json_text(out, std::string_view(data));
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                out += std::to_string(data);
            } else if constexpr (std::is_same_v<T, double>) {
                if (std::isfinite(data)) {
                    append_json_float(out, data);
                } else {
                    out += "null";
                }
            } else if constexpr (std::is_same_v<T, bool>) {
                out += data ? "true" : "false";
            } else if constexpr (std::is_same_v<T, tomldoc::DateTime>) {
                append_json_text(out, std::string_view(tomldoc::to_string(data)));
            } else if constexpr (std::is_same_v<T, query::CellArray>) {
                out += '[';
                bool first = true;
                // for_each passes the element without an index, so `first` tells whether a comma
                // is due.
                data.for_each([&out, &first](const query::CellValue& element) {
                    if (!first) {
                        out += ',';
                    }
                    first = false;
                    append_json_value(out, element);
                });
                out += ']';
            } else if constexpr (std::is_same_v<T, query::CellTable>) {
                out += '{';
                for (std::size_t i = 0; i < data.size(); ++i) {
                    if (i > 0) {
                        out += ',';
                    }
                    append_json_text(out, std::string_view(data[i].key));
                    out += ':';
                    append_json_value(out, data[i].value);
                }
                out += '}';
            } else {
                // A kind added to the variant without a branch above stops the build here instead
                // of being written as null.
                static_assert(std::is_same_v<T, query::Absent>);
                out += "null";
            }
        },
        value.data);
}

} // namespace row_format
