// Lines of boxql's output. Tab-separated and CSV lines differ only in the separator, the line
// end and the cell escapes, so both go through one writer.
#include "row_format/printer.hpp"

#include "row_format/cell.hpp"

namespace row_format {

namespace {

// What makes a tab-separated line or a CSV record.
struct Delimited {
    char separator;
    std::string_view line_end;
    void (*text)(std::string&, std::string_view);
    void (*cell)(std::string&, const query::CellValue&);
};

constexpr Delimited TSV{'\t', "\n", append_tsv_text, append_tsv_cell};
constexpr Delimited CSV{',', "\r\n", append_csv_text, append_csv_cell};

void header_line(std::string& out, const Delimited& form, const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            out += form.separator;
        }
        form.text(out, names[i]);
    }
    out += form.line_end;
}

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

void RowPrinter::columns(const std::vector<std::string>& columns, std::string& out) {
    if (format_ == Format::Json || columns == header_) {
        return;
    }
    header_ = columns;
    header_line(out, format_ == Format::Csv ? CSV : TSV, header_);
}

void RowPrinter::row(const query::Row& row, std::string& out) {
    if (format_ == Format::Json) {
        json_line(out, row);
    } else {
        row_line(out, format_ == Format::Csv ? CSV : TSV, row, header_);
    }
}

void append_key_line(std::string& out, const query::KeyPath& path, Format format) {
    const bool json = format == Format::Json;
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
