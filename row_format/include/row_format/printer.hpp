// Whole lines of output for a run's rows and for the key paths of a folder's Tabulets, in the
// three forms boxql writes. The lines are appended to a text; writing it anywhere is the
// caller's business.
#pragma once

#include "query/keys.hpp"
#include "query/value.hpp"

#include <string>
#include <vector>

namespace row_format {

enum class Format {
    Tsv,  // a header line, then one line per row, cells between tabs
    Csv,  // the same as RFC 4180 records, every line ended by CR LF
    Json, // one object per row, no header
};

// The rows of one run in one format. The columns of tab-separated and CSV output are the ones
// last given to `columns`; a row's cell for a column it lacks is empty.
class RowPrinter {
  public:
    explicit RowPrinter(Format format) : format_(format) {}

    // The columns of the rows that follow. When they are not the ones of the last header (at
    // first: when there are any), a header with all of them is written, so that a `select *`
    // whose later rows bring new columns gets a new header before them. JSON writes none.
    void columns(const std::vector<std::string>& columns, std::string& out);
    void row(const query::Row& row, std::string& out);

  private:
    Format format_;
    std::vector<std::string> header_;
};

// One key path and its kinds, most frequent first: "content.pages<TAB>integer 4210, string 3",
// or with Format::Json {"path":"content.pages","kinds":{"integer":4210,"string":3}}. There is
// no CSV form.
void append_key_line(std::string& out, const query::KeyPath& path, Format format);

} // namespace row_format
