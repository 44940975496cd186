// Lines of boxql's output. Tab-separated and CSV lines differ only in the separator, the line
// end and the cell escapes, so both go through one writer.
#include "row_format/printer.hpp"

#include "row_format/cell.hpp"

#include <cstring>

namespace row_format {

namespace {

// What makes a tab-separated line or a CSV record.
struct Delimited {
    char separator;
    std::string_view line_end;
    // Names go through `text` and values through `cell`. Both are plain function pointers, which
    // lets the forms below be compile-time constants.
    void (*text)(std::string&, std::string_view);
    void (*cell)(std::string&, const query::CellValue&);
};

// A function pointer carries no default arguments, and the CSV functions take a third parameter.
// These four wrappers fix `visible` so that the signatures fit Delimited.
void csv_text(std::string& out, std::string_view text) {
    append_csv_text(out, text);
}
void csv_cell(std::string& out, const query::CellValue& value) {
    append_csv_cell(out, value);
}
void visible_csv_text(std::string& out, std::string_view text) {
    append_csv_text(out, text, true);
}
void visible_csv_cell(std::string& out, const query::CellValue& value) {
    append_csv_cell(out, value, true);
}

constexpr Delimited TSV{'\t', "\n", append_tsv_text, append_tsv_cell};
constexpr Delimited CSV{',', "\r\n", csv_text, csv_cell};
constexpr Delimited VISIBLE_CSV{',', "\r\n", visible_csv_text, visible_csv_cell};

// `visible` matters for CSV alone, as the tab-separated form escapes in any case. Callers deal
// with Json before they come here, since it would fall through to a CSV form.
const Delimited& delimited(Format format, const PrintOptions& options) {
    if (format == Format::Tsv) {
        return TSV;
    }
    return options.visible ? VISIBLE_CSV : CSV;
}

// An empty `names` would still write a line end, so RowPrinter calls this only when there is a
// name to show.
void header_line(std::string& out, const Delimited& form, const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            out += form.separator;
        }
        form.text(out, names[i]);
    }
    out += form.line_end;
}

// The order is that of `columns`, not of the row's cells, and a cell whose name is not in
// `columns` is left out. With columns a, b, c, a row holding c=3 and a=1 gives 1, an empty cell,
// then 3.
void row_line(std::string& out, const Delimited& form, const query::Row& row,
              const std::vector<std::string>& columns) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) {
            out += form.separator;
        }
        if (const query::Cell* cell = query::find_cell(row, columns[i])) {
            form.cell(out, cell->value);
        }
    }
    out += form.line_end;
}

// Cells keep the row's own order and names. A column the row lacks is left out, not written as
// null, so this needs no column list.
void json_line(std::string& out, const query::Row& row) {
    out += '{';
    for (std::size_t i = 0; i < row.cells.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        append_json_text(out, row.cells[i].name);
        out += ':';
        append_json_value(out, row.cells[i].value);
    }
    out += "}\n";
}

} // namespace

// Call this before the first row. Even an empty list sets `fixed_`, after which rows add no
// columns; the header line is skipped then, as it would be blank.
void RowPrinter::columns(const std::vector<std::string>& columns, std::string& out) {
    fixed_ = true;
    header_ = columns;
    if (format_ != Format::Json && options_.header && !header_.empty()) {
        header_line(out, delimited(format_, options_), header_);
    }
}

void RowPrinter::row(const query::Row& row, std::string& out) {
    if (format_ == Format::Json) {
        json_line(out, row);
        return;
    }
    const Delimited& form = delimited(format_, options_);
    if (!fixed_) {
        // New names go at the end, so earlier columns keep their places. Rows {a}, {a, b}, {b}
        // give the header "a", then the header "a b", and none before the third row, whose cell
        // for a is empty.
        const std::size_t known = header_.size();
        for (const query::Cell& cell : row.cells) {
            if (seen_.insert(cell.name).second) {
                header_.push_back(cell.name);
            }
        }
        // The names are gathered above even when headers are off, because row_line needs them as
        // its columns.
        if (header_.size() != known && options_.header) {
            header_line(out, form, header_);
        }
    }
    row_line(out, form, row, header_);
}

// A held row: its length, then for each cell its column's number, its length and its field,
// the numbers in the machine's own order (the text never leaves the process).
namespace {

// The numbers lie between texts of any length and so at any offset. Copying the bytes avoids an
// unaligned access here and in get_number.
void put_number(std::string& out, std::uint32_t n) {
    char bytes[sizeof n];
    std::memcpy(bytes, &n, sizeof n);
    out.append(bytes, sizeof n);
}

// The caller makes sure that four bytes are there to read at `at`.
std::uint32_t get_number(std::string_view text, std::size_t at) {
    std::uint32_t n = 0;
    std::memcpy(&n, text.data() + at, sizeof n);
    return n;
}

} // namespace

void HeldCsv::hold(const query::Row& row, std::string& held) {
    // `held` may already contain rows, so the place of the length is kept as an offset. A pointer
    // would not survive the text growing.
    const std::size_t start = held.size();
    put_number(held, 0); // the length, known at the end
    for (const query::Cell& cell : row.cells) {
        // The size is read before the name is pushed, so a new name gets the index it is about to
        // have in `columns_`. A known name keeps its number.
        auto [place, added] =
            numbers_.try_emplace(cell.name, static_cast<std::uint32_t>(columns_.size()));
        if (added) {
            columns_.push_back(cell.name);
        }
        put_number(held, place->second);
        const std::size_t size_at = held.size();
        put_number(held, 0);
        // The field is stored already escaped and quoted, so release can copy it without looking
        // inside.
        append_csv_cell(held, cell.value, visible_);
        const auto size = static_cast<std::uint32_t>(held.size() - size_at - sizeof(std::uint32_t));
        std::memcpy(held.data() + size_at, &size, sizeof size);
    }
    // The length leaves out its own four bytes. One cell "ab" takes 4 + 4 + 2 = 10 bytes after it,
    // so the row fills 14. A row without cells has length 0 and still becomes a record.
    const auto length = static_cast<std::uint32_t>(held.size() - start - sizeof(std::uint32_t));
    std::memcpy(held.data() + start, &length, sizeof length);
}

void HeldCsv::header(std::string& out) const {
    header_line(out, visible_ ? VISIBLE_CSV : CSV, columns_);
}

std::size_t HeldCsv::release(std::string_view held, std::string& out) const {
    constexpr std::size_t N = sizeof(std::uint32_t);
    // Every record gets one field per column known now, so release belongs after the last hold;
    // otherwise early records would be shorter than later ones. The fields are views into `held`,
    // not copies.
    std::vector<std::string_view> fields(columns_.size());
    std::size_t at = 0;
    // The first test makes sure the length can be read, the second that the whole row is there.
    // Subtracting from the size, with `at` never beyond it, keeps the comparison from wrapping.
    while (held.size() - at >= N && held.size() - at - N >= get_number(held, at)) {
        const std::size_t end = at + N + get_number(held, at);
        // Without this reset, a column the row lacks would repeat the field of the row before.
        std::fill(fields.begin(), fields.end(), std::string_view());
        for (std::size_t p = at + N; p < end;) {
            const std::uint32_t column = get_number(held, p);
            const std::uint32_t size = get_number(held, p + N);
            if (column < fields.size()) { // always, once every row is held
                fields[column] = held.substr(p + 2 * N, size);
            }
            p += 2 * N + size;
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) {
                out += ',';
            }
            out += fields[i];
        }
        out += "\r\n";
        at = end;
    }
    // With a 14-byte row and 6 bytes of the next in `held`, this is 14. The caller passes those 6
    // bytes again, with the rest of the row after them.
    return at;
}

void append_key_line(std::string& out, const query::KeyPath& path, Format format) {
    const bool json = format == Format::Json;
    // Every format but Json takes the tab form. The JSON head opens two braces, for the line and
    // for its kinds, and the last statement closes both.
    if (json) {
        out += "{\"path\":";
        append_json_text(out, path.text);
        out += ",\"kinds\":{";
    } else {
        out += path.text; // a path's text never holds a tab or a line break
        out += '\t';
    }
    bool first = true;
    for (const auto& [kind, count] : query::kinds_by_count(path)) {
        if (!first) {
            out += json ? "," : ", ";
        }
        first = false;
        if (json) {
            append_json_text(out, query::type_class_name(kind));
            out += ':';
        } else {
            out += query::type_class_name(kind);
            out += ' ';
        }
        out += std::to_string(count);
    }
    out += json ? "}}\n" : "\n";
}

} // namespace row_format
