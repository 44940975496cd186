// boxql: runs a query over a folder of containers from the command line, with the window's
// engine, and streams the matching rows to standard output as they arrive.
#include "app_text/app_text.hpp"
#include "boxql/query.hpp"
#include "glossa/glossa.hpp"
#include "query/scan.hpp"
#include "textkit/escape.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// usage_error adds its hint at the first line feed here, so the text must keep at least one.
constexpr std::string_view USAGE =
    "usage: boxql [-r|--recursive] [--json|--csv] [-j N] QUERY [FOLDER]\n"
    "       boxql [-r|--recursive] [--json|--csv] [-j N] -f FILE [FOLDER]\n"
    "       boxql --keys [-r|--recursive] [--json] [-j N] [FOLDER]\n";

// The raw string starts with a line feed, which leaves a blank line between USAGE and this text
// when --help prints both. Escapes such as \t stay as two visible characters.
constexpr std::string_view HELP =
    R"(
Runs a boxql query over the Quirebox containers in FOLDER (default: the current folder) and
writes every matching row to standard output as it is found. Only a `limit` in the query ends
the scan early; the 5000-row cap of the window does not apply here.

  -r, --recursive  also scan subfolders (depth first, in name order)
      --json       one JSON object per row, with typed values, instead of tab-separated text
      --csv        comma-separated values (RFC 4180) instead of tab-separated text
  -f, --file FILE  read the query from FILE, or from standard input when FILE is -
      --keys       list the key paths of the Tabulets in FOLDER instead of running a query
  -j, --jobs N     read containers with N threads, 1 to 256 (default: twice the processors,
                   up to 32, those beyond the processors only while the others wait on
                   storage); the output is the same for every N
  -h, --help       show this text
      --version    show the version

FOLDER and --recursive are the default source: a `from` clause in the query overrides both.
--json, --csv and the default tab-separated output cannot be combined.

Without --json or --csv the output is tab-separated: a header line with the column names, then
one line per row. Tabs, line feeds, carriage returns, NUL bytes and backslashes inside a cell are
written as \t, \n, \r, \0 and \\, so a cell never breaks a line or a column. For `select *`
the columns follow the rows; when a later row brings a column not seen before, a new header line
with all columns so far comes before it.

With --csv the cells are the same texts, without the backslash escapes: a header record, then
one record per row, every line ended by CR LF. A cell that holds a comma, a double quote, a CR
or a LF is put in double quotes, with each double quote inside written twice. For `select *` a
new header record comes before a row that brings new columns, as in the tab-separated output.

With --json each row is an object of its cells in order: strings, numbers, booleans, arrays and
tables as JSON values, date-times as strings in TOML notation, NaN and infinities as the strings
"nan", "inf" and "-inf", and a column that a container lacks as null.

What the scan skipped and the comparisons it could not make follow on standard error, then the
final status line, in the language of the environment.

With --keys every Tabulet is read and each key path met is written on a line of its own, as a
query writes it, then a tab and the kinds of value found there with the number of Tabulets,
the most frequent first: "content.pages<TAB>integer 4210, string 3". Arrays are not entered, so
no path holds an index. Parents come before their children, siblings in byte order. At most the
first 2000 distinct paths met are listed; standard error says when some were left out, then
what was skipped and how many Tabulets were read. With --json each path is an object:
{"path":"content.pages","kinds":{"integer":4210,"string":3}}.

Exit status: 0 when at least one row was written, 1 when the scan ended without a row, 2 when
the query does not parse, the query file cannot be read, the folder cannot be scanned or the
command line is wrong. With --keys, 0 and 1 tell whether any key path was written.

Example:
  boxql -r "select content.file, pages where pages > 10 and tags contains 'urgent'" ~/boxes
)";

// Standard output written with write(2), so that a closed pipe is seen at once as EPIPE.
class Output {
  public:
    // Adding only fills the buffer; nothing reaches standard output until flush, so callers decide
    // how many rows go into one write.
    void add(std::string_view text) { buffer_ += text; }
    void add(char c) { buffer_ += c; }
    // One tab-separated cell, escaped so that it stays on its line and in its column.
    void add_cell(std::string_view text) { textkit::append_tsv_cell(buffer_, text); }
    // One comma-separated field, quoted where it holds a separator, a quote or a line break.
    void add_field(std::string_view text) { textkit::append_csv_field(buffer_, text); }
    // False once standard output is gone; nothing more is written then.
    bool flush() {
        // write may take only part of the buffer, so the loop goes on from the bytes already done.
        // A call interrupted by a signal is repeated; any other failure closes the output for
        // good.
        std::size_t done = 0;
        while (!closed_ && done < buffer_.size()) {
            ssize_t n = ::write(STDOUT_FILENO, buffer_.data() + done, buffer_.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                closed_ = true;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        // Emptied even after a failure, so unwritten text does not pile up once the output is
        // closed.
        buffer_.clear();
        return !closed_;
    }

  private:
    std::string buffer_;
    // Never set back to false: after the first failed write every later flush skips the loop and
    // returns false.
    bool closed_ = false;
};

void add_tsv_cell(Output& out, std::string_view text) {
    out.add_cell(text);
}

void add_tsv_line(Output& out, const std::vector<std::string>& texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            out.add('\t');
        }
        add_tsv_cell(out, texts[i]);
    }
    out.add('\n');
}

// A row under `header`: each column's cell as cell_text gives it, without copying string cells.
void add_tsv_row(Output& out, const query::Row& row, const std::vector<std::string>& header) {
    // The header drives the loop, not the row, so cells land under their column whatever order the
    // row has them in. A missing cell still gets its separator: with columns a, b, c and a row
    // holding a=1 and c=3 the line is 1, tab, tab, 3.
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (i > 0) {
            out.add('\t');
        }
        const query::Cell* cell = query::find_cell(row, header[i]);
        if (cell == nullptr) {
            continue;
        }
        if (const std::string* text = cell->value.as_string()) {
            add_tsv_cell(out, *text);
        } else {
            add_tsv_cell(out, query::render_value(cell->value));
        }
    }
    out.add('\n');
}

// One RFC 4180 field: quoted when it holds a separator, a quote or a line break.
void add_csv_cell(Output& out, std::string_view text) {
    out.add_field(text);
}

// Separators are written here, outside the fields, so that add_field quotes only commas that
// belong to a text. The line ends in CR LF on every platform, unlike the tab-separated form.
void add_csv_line(Output& out, const std::vector<std::string>& texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            out.add(',');
        }
        add_csv_cell(out, texts[i]);
    }
    out.add("\r\n");
}

void add_csv_row(Output& out, const query::Row& row, const std::vector<std::string>& header) {
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (i > 0) {
            out.add(',');
        }
        const query::Cell* cell = query::find_cell(row, header[i]);
        // The comma is already out, so skipping leaves an empty field and the record keeps as many
        // fields as its header.
        if (cell == nullptr) {
            continue;
        }
        if (const std::string* text = cell->value.as_string()) {
            add_csv_cell(out, *text);
        } else {
            add_csv_cell(out, query::render_value(cell->value));
        }
    }
    out.add("\r\n");
}

void add_json_string(std::string& out, std::string_view text) {
    textkit::append_json_string(out, text);
}

// Appends one value by asking for each kind in turn and calls itself for array elements and table
// entries, so the recursion goes as deep as the value is nested. A value that matches none of the
// kinds becomes null.
void add_json_value(std::string& out, const query::CellValue& value) {
    const query::CellData& data = value.data;
    if (const auto* text = std::get_if<std::string>(&data)) {
        add_json_string(out, *text);
    } else if (const auto* integer = std::get_if<std::int64_t>(&data)) {
        out += std::to_string(*integer);
    } else if (const auto* number = std::get_if<double>(&data)) {
        std::string text = query::float_text(*number);
        // JSON has no number for NaN or the infinities, so those go out as quoted strings while
        // finite numbers stay bare.
        if (std::isfinite(*number)) {
            out += text;
        } else {
            add_json_string(out, text);
        }
    } else if (const auto* boolean = std::get_if<bool>(&data)) {
        out += *boolean ? "true" : "false";
    } else if (const auto* date_time = std::get_if<tomldoc::DateTime>(&data)) {
        add_json_string(out, tomldoc::to_string(*date_time));
    } else if (const auto* array = value.as_array()) {
        out += '[';
        // for_each passes no index, so this flag tells whether a comma is due before the element.
        bool first = true;
        array->for_each([&out, &first](const query::CellValue& element) {
            if (!first) {
                out += ',';
            }
            first = false;
            add_json_value(out, element);
        });
        out += ']';
    } else if (const auto* table = value.as_table()) {
        out += '{';
        for (std::size_t i = 0; i < table->size(); ++i) {
            if (i > 0) {
                out += ',';
            }
            add_json_string(out, (*table)[i].key);
            out += ':';
            add_json_value(out, (*table)[i].value);
        }
        out += '}';
    } else {
        out += "null";
    }
}

// Follows the row's own cells rather than a header, which is why the JSON output needs no header
// lines. The object is built in a local string first because add_json_value writes to a string,
// not to an Output.
void add_json_row(Output& out, const query::Row& row) {
    std::string line = "{";
    for (std::size_t i = 0; i < row.cells.size(); ++i) {
        if (i > 0) {
            line += ',';
        }
        add_json_string(line, row.cells[i].name);
        line += ':';
        add_json_value(line, row.cells[i].value);
    }
    line += "}\n";
    out.add(line);
}

// Woken by the worker after each message it sends, as the window's event loop is.
struct Wakeup {
    std::mutex mutex;
    std::condition_variable changed;
    // Counts wakes. It is only compared for inequality with a value read earlier, so a wrap-around
    // does no harm. Read and written under the mutex.
    unsigned long generation = 0;

    void wake() {
        {
            std::lock_guard lock(mutex);
            ++generation;
        }
        // Notified after the lock is released, so the woken thread does not run straight into a
        // mutex that is still held.
        changed.notify_one();
    }
    unsigned long current() {
        std::lock_guard lock(mutex);
        return generation;
    }
    // The timeout only matters for a worker that ends without a word.
    void wait_past(unsigned long seen) {
        // The predicate is tested before sleeping, so a wake that came after current() is not
        // lost: with seen at 4 and a worker that raised generation to 5 meanwhile, this returns at
        // once.
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return generation != seen; });
    }
};

void print_error(std::string_view text) {
    // Copied because a string_view need not end in a NUL, which fputs relies on.
    std::string line(text);
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

// Returns the exit status 2 instead of exiting, so main can pass it on with a plain return.
int usage_error(std::string_view problem) {
    print_error("boxql: " + std::string(problem));
    std::string usage(USAGE);
    // Puts the hint at the end of the first usage line, before its line feed; the other forms
    // follow unchanged.
    usage.insert(usage.find('\n'), "  (see boxql --help)");
    std::fputs(usage.c_str(), stderr);
    return 2;
}

enum class Format { Tsv, Json, Csv };

// The option's error message and the help text spell this number out, so all three have to change
// together.
constexpr unsigned MOST_JOBS = 256;
// Rows found and not yet written: the scan waits past this, so it never runs far ahead of a slow
// reader of the output. With the readers' own finished results (RowSource::READ_AHEAD_BYTES) a
// run then holds at most about 32 MiB of rows, however much faster it reads than the output is
// written.
constexpr std::uint64_t RESULTS_IN_FLIGHT = std::uint64_t{16} << 20;

struct Options {
    bool recursive = false;
    // Zero can stand for the default because the command line refuses an explicit 0.
    unsigned jobs = 0; // 0: the engine's default
    Format format = Format::Tsv;
    std::optional<std::string> query_file; // "-" is standard input
    // Arguments that are not options, in order: the query and then the folder, or just the folder
    // when the query comes from a file or --keys is given.
    std::vector<std::string> positional;
};

// The whole of a query file, or of standard input for "-".
std::expected<std::string, std::string> read_query_file(const std::string& name) {
    std::FILE* file = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
    if (file == nullptr) {
        return std::unexpected(std::strerror(errno));
    }
    std::string text;
    char chunk[65536];
    std::size_t n = 0;
    // fread returns 0 at the end of the file as well as on an error, so ferror has to tell the two
    // apart after the loop.
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, n);
    }
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may change errno.
    const int error = errno;
    if (file != stdin) {
        std::fclose(file);
    }
    if (failed) {
        return std::unexpected(std::strerror(error));
    }
    return text;
}

// Builds one line per path in either form. A path content.pages with 4210 integers and 3 strings
// gives "content.pages", a tab and "integer 4210, string 3", or with json the same counts as
// members of the kinds object.
void add_key_line(Output& out, const query::KeyPath& path, bool json) {
    std::string line;
    if (json) {
        line = "{\"path\":";
        add_json_string(line, path.text);
        line += ",\"kinds\":{";
    } else {
        line = path.text; // path_text never holds a tab or a line break
        line += '\t';
    }
    bool first = true;
    for (const auto& [kind, count] : query::kinds_by_count(path)) {
        if (!first) {
            line += json ? "," : ", ";
        }
        first = false;
        std::string name(query::type_class_name(kind));
        if (json) {
            add_json_string(line, name);
            line += ':';
        } else {
            line += name;
            line += ' ';
        }
        line += std::to_string(count);
    }
    // The first brace closes the kinds object, the second the object around it.
    line += json ? "}}\n" : "\n";
    out.add(line);
}

// boxql --keys: the key paths of every Tabulet in the folder, then on standard error what was
// skipped and how many Tabulets were read.
int print_keys(const std::string& folder, bool recursive, bool json, unsigned jobs) {
    // Unlike a query run, this hands back the complete result in one piece, so there is no wait
    // loop and no row streaming here.
    auto scanned = query::scan_keys(folder, recursive, jobs);
    if (!scanned) {
        print_error(scanned.error().text());
        return 2;
    }
    Output out;
    for (const query::KeyPath& path : scanned->keys.paths) {
        add_key_line(out, path, json);
    }
    // The paths go out before the notices are put together, so they come first when both streams
    // share a terminal.
    out.flush();
    std::string notices;
    for (const std::string& notice : query::build_summary(scanned->skips, {}, false).skipped) {
        notices += notice + "\n";
    }
    if (!scanned->keys.complete) {
        notices += glossa::format_named(
                       app_text::tr("only the first {most} key paths are listed; longer keys and "
                                    "deeper tables are left out"),
                       {{"most", std::to_string(query::KEY_PATH_BOUND)}}) +
                   "\n";
    }
    // The number is used twice: trn chooses between singular and plural by it, and the placeholder
    // {n} is filled with its text.
    const std::uint64_t read = scanned->keys.tabulets;
    notices += glossa::format_named(app_text::trn("{n} Tabulet read", "{n} Tabulets read", read),
                                    {{"n", std::to_string(read)}}) +
               "\n";
    std::fputs(notices.c_str(), stderr);
    return scanned->keys.paths.empty() ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    // Without this, writing to a closed pipe would kill the process. Ignored, the signal turns
    // into a failed write, which Output::flush reports as false.
    std::signal(SIGPIPE, SIG_IGN);

    Options options;
    bool keys = false;
    bool options_done = false;
    // Kept apart from options.format so that no choice differs from an explicit one: --json given
    // twice is accepted, --json with --csv is refused.
    std::optional<Format> chosen;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // A lone "-" is too short to be an option and counts as positional, as does everything
        // after "--". That lets a query or folder begin with a dash.
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            options.positional.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
        } else if (arg == "-r" || arg == "--recursive") {
            options.recursive = true;
        } else if (arg == "--json" || arg == "--csv") {
            Format format = arg == "--json" ? Format::Json : Format::Csv;
            if (chosen && *chosen != format) {
                return usage_error("--json and --csv cannot be combined");
            }
            chosen = format;
        } else if (arg == "-f" || arg == "--file" || arg.starts_with("--file=")) {
            // Tested before the value is taken, so a second -f is refused even when it names the
            // same file.
            if (options.query_file) {
                return usage_error("only one query file can be given");
            }
            if (arg.starts_with("--file=")) {
                options.query_file = std::string(arg.substr(7));
            } else if (i + 1 < argc) {
                // Stepping i past the value keeps the loop from reading it as an option, so "-f -"
                // reaches standard input.
                options.query_file = argv[++i];
            } else {
                return usage_error(std::string(arg) + " needs a file name (- for standard input)");
            }
        } else if (arg == "--keys") {
            keys = true;
        } else if (arg == "-j" || arg == "--jobs" || arg.starts_with("--jobs=") ||
                   (arg.starts_with("-j") && arg.size() > 2)) {
            // Three spellings lead here: "--jobs=8" drops 7 characters, "-j8" drops 2, and "-j 8"
            // or "--jobs 8" takes the next argument.
            std::string_view value;
            if (arg.starts_with("--jobs=")) {
                value = arg.substr(7);
            } else if (arg.starts_with("-j") && arg.size() > 2) {
                value = arg.substr(2);
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                return usage_error(std::string(arg) + " needs a number");
            }
            unsigned jobs = 0;
            // The whole value has to be a number in range. "8x" leaves end short of the last
            // character, "-4" does not parse as unsigned, a number too big for unsigned sets
            // error, and 0 or 257 fails the bounds.
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), jobs);
            if (error != std::errc() || end != value.data() + value.size() || jobs < 1 ||
                jobs > MOST_JOBS) {
                return usage_error("the number of jobs must be 1 to 256, not \"" +
                                   std::string(value) + "\"");
            }
            options.jobs = jobs;
        } else if (arg == "-h" || arg == "--help") {
            // Answered while the arguments are still being read, so whatever follows --help is not
            // looked at, while a mistake before it has already ended the program.
            std::string help = std::string(USAGE) + std::string(HELP);
            std::fwrite(help.data(), 1, help.size(), stdout);
            return 0;
        } else if (arg == "--version") {
            std::puts("boxql " QQ_VERSION);
            return 0;
        } else {
            return usage_error("unknown option " + std::string(arg));
        }
    }
    options.format = chosen.value_or(Format::Tsv);

    // Handled before any query is looked for, because in this mode the first positional argument
    // is the folder.
    if (keys) {
        if (options.query_file || options.format == Format::Csv) {
            return usage_error("--keys takes no query and writes no CSV");
        }
        if (options.positional.size() > 1) {
            return usage_error("unexpected argument " + options.positional[1]);
        }
        // Installed before the scan, since print_keys asks for translated texts. When no language
        // is detected, no catalogue is installed.
        if (auto language = glossa::detect_language()) {
            glossa::install_catalogue(app_text::slot(), app_text::built_in(), *language);
        }
        return print_keys(options.positional.empty() ? "." : options.positional.front(),
                          options.recursive, options.format == Format::Json, options.jobs);
    }

    std::string query_text;
    if (options.query_file) {
        auto text = read_query_file(*options.query_file);
        if (!text) {
            print_error(
                "boxql: cannot read the query from " +
                (*options.query_file == "-" ? std::string("standard input") : *options.query_file) +
                ": " + text.error());
            return 2;
        }
        query_text = std::move(*text);
    } else if (options.positional.empty()) {
        return usage_error("a query is needed");
    } else {
        // The query is moved out and its slot erased, so the folder, if given, becomes the front.
        // After that both ways of giving a query leave at most one positional argument, and one
        // check below covers them.
        query_text = std::move(options.positional.front());
        options.positional.erase(options.positional.begin());
    }
    if (options.positional.size() > 1) {
        return usage_error("unexpected argument " + options.positional[1]);
    }

    // Has to come before parsing, so that the texts of parse and scan errors can already use the
    // catalogue. The usage errors above are plain English.
    if (auto language = glossa::detect_language()) {
        glossa::install_catalogue(app_text::slot(), app_text::built_in(), *language);
    }

    std::string folder = options.positional.empty() ? "." : options.positional.front();
    // The folder and the recursive flag go in as the default source, used when the query has no
    // from clause of its own.
    auto parsed = boxql::parse(query_text, boxql::DefaultSource{folder, options.recursive});
    if (!parsed) {
        print_error(parsed.error().text());
        return 2;
    }

    // Shared, because the callback given to the scan keeps its own reference: a worker can still
    // call wake for as long as it holds that callback, whatever happens to this variable.
    auto wakeup = std::make_shared<Wakeup>();
    // Every row is written out and let go at once, so the window's cap has nothing to protect,
    // and the run's memory budget holds the scan back until rows are written rather than ending
    // it: the output streams however much matches.
    query::ScanOptions scan_options{.row_cap = {},
                                    .readers = options.jobs,
                                    .releases_rows = true,
                                    .results_budget = RESULTS_IN_FLIGHT,
                                    .collect_keys = false};
    auto started = query::start_scan(
        std::move(*parsed), [wakeup] { wakeup->wake(); }, scan_options);
    if (!started) {
        print_error(started.error().text());
        return 2;
    }
    query::Run run = std::move(*started);

    const bool json = options.format == Format::Json;
    const bool csv = options.format == Format::Csv;
    Output out;
    std::vector<std::string> header;
    auto add_header = [&] { csv ? add_csv_line(out, header) : add_tsv_line(out, header); };
    // When the query itself fixes the columns, the header goes out before any row arrives, so a
    // scan without matches still prints it. Otherwise the header waits for the first rows.
    if (!json && run.query_columns) {
        header = *run.query_columns;
        add_header();
    }
    std::size_t printed = 0;
    bool rows_written = false;
    while (true) {
        // Must be read before draining. Taken afterwards, it could already include a message that
        // arrived in between, and wait_past would then sleep although there is something to fetch.
        unsigned long seen = wakeup->current();
        query::drain_run(run);
        // Checked once per drained batch, before its rows, so the whole batch stands under one
        // header. If the header was a and the batch brings b, a new line with both columns comes
        // first and rows lacking b get an empty cell. The row count test keeps a header from
        // appearing without rows.
        if (!json && printed < run.rows.size() && run.shown_columns != header) {
            header = run.shown_columns;
            add_header();
        }
        for (; printed < run.rows.size(); ++printed) {
            query::Row& row = run.rows[printed];
            if (json) {
                add_json_row(out, row);
            } else if (csv) {
                add_csv_row(out, row, header);
            } else {
                add_tsv_row(out, row, header);
            }
            // Giving back what a printed row holds lets the worker build the next rows in the
            // same memory.
            row = query::Row{};
        }
        // Nothing of them is kept but their count, so a stream of any length holds no more
        // than the rows in flight.
        rows_written = rows_written || printed > 0;
        // The index starts again at 0 together with the release, since it counts positions in
        // run.rows and the next batch is printed from the front.
        query::release_rows(run);
        printed = 0;
        if (!out.flush()) {
            // The reader is gone (a pipe into head). The worker may still be inside its current
            // container; leave without running static destructors under its feet.
            std::fflush(stderr);
            // The status tells whether rows were found before the reader left; the summary and
            // status line are not printed on this path.
            std::_Exit(rows_written || printed > 0 ? 0 : 1);
        }
        // Tested only after draining and writing, so rows that came with the end of the scan are
        // printed before the loop stops.
        if (!run.receiver) {
            break;
        }
        wakeup->wait_past(seen);
    }

    std::string notices;
    // The summary is read only after the loop, once the receiver is gone. Everything from here on
    // goes to standard error, which keeps a piped standard output free of anything but rows and
    // headers.
    for (const std::string& notice : run.summary->skipped) {
        notices += notice + "\n";
    }
    for (const std::string& notice : run.summary->mismatches) {
        notices += notice + "\n";
    }
    notices += query::status_line(run) + "\n";
    std::fputs(notices.c_str(), stderr);
    // Follows the rows, not the header: a run that printed only column names still returns 1.
    return rows_written ? 0 : 1;
}
