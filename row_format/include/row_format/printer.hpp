// Whole lines of output for a run's rows and for the key paths of a folder's Tabulets, in the
// three forms boxql writes. The lines are appended to a text; writing it anywhere is the
// caller's business.
#pragma once

#include "query/keys.hpp"
#include "query/value.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace row_format {

enum class Format {
    Tsv,  // a header line, then one line per row, cells between tabs
    Csv,  // the same as RFC 4180 records, every line ended by CR LF
    Json, // one object per row, no header
};

struct PrintOptions {
    bool header = true;   // false: no header line or record at all
    bool visible = false; // CSV for a terminal: cells written visibly, as tab-separated ones are
};

// The rows of one run in one format. The columns are the query's, given once to `columns`, or,
// for `select *`, the names the rows bring: a row that brings a name no row before it had is
// preceded by a header of every name so far, so the header lines depend on the rows alone and
// never on how they were batched. A row's cell for a column it lacks is empty.
class RowPrinter {
  public:
    explicit RowPrinter(Format format, PrintOptions options = {})
        : format_(format), options_(options) {}

    // The query's columns: their header, written once (JSON writes none).
    void columns(const std::vector<std::string>& columns, std::string& out);
    void row(const query::Row& row, std::string& out);

  private:
    Format format_;
    PrintOptions options_;
    bool fixed_ = false; // `columns` was called: rows bring no names
    std::vector<std::string> header_;
    std::unordered_set<std::string> seen_;
};

// CSV of a `select *` with one header that names every column of the run: each row is held as
// its fields, numbered by column, until the last row is known, then the header and the records
// are written. Where the held text is kept (memory, a file) is the caller's business; it is
// written by `hold` and read back in the same order by `release`.
class HeldCsv {
  public:
    explicit HeldCsv(bool visible) : visible_(visible) {}

    // Appends `row` to `held`; names it brings join the columns.
    void hold(const query::Row& row, std::string& held);
    // The header record of every column held so far.
    void header(std::string& out) const;
    // Writes the whole rows at the front of `held` as CSV records to `out` and says how many
    // bytes of `held` they took; a row cut off at the end is left for the next call.
    std::size_t release(std::string_view held, std::string& out) const;
    std::size_t column_count() const { return columns_.size(); }

  private:
    bool visible_;
    std::vector<std::string> columns_;
    std::unordered_map<std::string, std::uint32_t> numbers_;
};

// One key path and its kinds, most frequent first: "content.pages<TAB>integer 4210, string 3",
// or with Format::Json {"path":"content.pages","kinds":{"integer":4210,"string":3}}. There is
// no CSV form.
void append_key_line(std::string& out, const query::KeyPath& path, Format format);

} // namespace row_format
