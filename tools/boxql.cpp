// boxql: runs a query over a folder of containers from the command line, with the window's
// engine, and streams the matching rows to standard output as they arrive.
#include "app_text/app_text.hpp"
#include "boxql/query.hpp"
#include "glossa/glossa.hpp"
#include "query/scan.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view HELP =
    R"(usage: boxql [-r|--recursive] [--json] QUERY [FOLDER]

Runs a boxql query over the Quirebox containers in FOLDER (default: the current folder) and
writes the matching rows to standard output as they are found.

  -r, --recursive  also scan subfolders (depth first, in name order)
      --json       one JSON object per row, with typed values, instead of tab-separated text
  -h, --help       show this text

FOLDER and --recursive are the default source: a `from` clause in the query overrides both.

Without --json the output is tab-separated: a header line with the column names, then one line
per row. Tabs, line feeds and backslashes inside a cell are written as \t, \n and \\. For
`select *` the columns follow the rows; when a later row brings a column not seen before, a new
header line with all columns so far comes before it.

With --json each row is an object of its cells in order: strings, numbers, booleans, arrays and
tables as JSON values, date-times as strings in TOML notation, NaN and infinities as the strings
"nan", "inf" and "-inf", and a column that a container lacks as null.

What the scan skipped and the comparisons it could not make follow on standard error, then the
final status line, in the language of the environment.

Exit status: 0 when the scan ran to its end, 2 when the query does not parse, the folder cannot
be scanned or the command line is wrong.

Example:
  boxql -r "select content.file, pages where pages > 10 and tags contains 'urgent'" ~/boxes
)";

// Standard output written with write(2), so that a closed pipe is seen at once as EPIPE.
class Output {
  public:
    void add(std::string_view text) { buffer_ += text; }
    void add(char c) { buffer_ += c; }
    // False once standard output is gone; nothing more is written then.
    bool flush() {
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
        buffer_.clear();
        return !closed_;
    }

  private:
    std::string buffer_;
    bool closed_ = false;
};

void add_tsv_cell(Output& out, std::string_view text) {
    std::size_t plain = 0; // start of the run not yet written
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\t' && c != '\n' && c != '\\') {
            continue;
        }
        out.add(text.substr(plain, i - plain));
        out.add(c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\\\");
        plain = i + 1;
    }
    out.add(text.substr(plain));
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

void add_json_string(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                static constexpr char HEX[] = "0123456789abcdef";
                out += "\\u00";
                out += HEX[byte >> 4];
                out += HEX[byte & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void add_json_value(std::string& out, const query::CellValue& value) {
    const query::CellData& data = value.data;
    if (const auto* text = std::get_if<std::string>(&data)) {
        add_json_string(out, *text);
    } else if (const auto* integer = std::get_if<std::int64_t>(&data)) {
        out += std::to_string(*integer);
    } else if (const auto* number = std::get_if<double>(&data)) {
        std::string text = query::float_text(*number);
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
        for (std::size_t i = 0; i < array->size(); ++i) {
            if (i > 0) {
                out += ',';
            }
            add_json_value(out, (*array)[i]);
        }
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
    unsigned long generation = 0;

    void wake() {
        {
            std::lock_guard lock(mutex);
            ++generation;
        }
        changed.notify_one();
    }
    unsigned long current() {
        std::lock_guard lock(mutex);
        return generation;
    }
    // The timeout only matters for a worker that ends without a word.
    void wait_past(unsigned long seen) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return generation != seen; });
    }
};

void print_error(std::string_view text) {
    std::string line(text);
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

int usage_error(std::string_view problem) {
    print_error("boxql: " + std::string(problem));
    print_error("usage: boxql [-r|--recursive] [--json] QUERY [FOLDER]  (see boxql --help)");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);

    bool recursive = false;
    bool json = false;
    std::vector<std::string> positional;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (!options_done && arg.size() > 1 && arg[0] == '-') {
            if (arg == "--") {
                options_done = true;
            } else if (arg == "-r" || arg == "--recursive") {
                recursive = true;
            } else if (arg == "--json") {
                json = true;
            } else if (arg == "-h" || arg == "--help") {
                std::fwrite(HELP.data(), 1, HELP.size(), stdout);
                return 0;
            } else {
                return usage_error("unknown option " + std::string(arg));
            }
            continue;
        }
        positional.emplace_back(arg);
    }
    if (positional.empty()) {
        return usage_error("a query is needed");
    }
    if (positional.size() > 2) {
        return usage_error("unexpected argument " + positional[2]);
    }

    if (auto language = glossa::detect_language()) {
        glossa::install_catalogue(app_text::slot(), app_text::built_in(), *language);
    }

    std::string folder = positional.size() > 1 ? positional[1] : ".";
    auto parsed = boxql::parse(positional[0], boxql::DefaultSource{folder, recursive});
    if (!parsed) {
        print_error(parsed.error().text());
        return 2;
    }

    auto wakeup = std::make_shared<Wakeup>();
    auto started = query::start_scan(std::move(*parsed), [wakeup] { wakeup->wake(); });
    if (!started) {
        print_error(started.error().text());
        return 2;
    }
    query::Run run = std::move(*started);

    Output out;
    std::vector<std::string> header;
    if (!json && run.query_columns) {
        header = *run.query_columns;
        add_tsv_line(out, header);
    }
    std::size_t printed = 0;
    while (true) {
        unsigned long seen = wakeup->current();
        query::drain_run(run);
        if (!json && printed < run.rows.size() && run.shown_columns != header) {
            header = run.shown_columns;
            add_tsv_line(out, header);
        }
        for (; printed < run.rows.size(); ++printed) {
            query::Row& row = run.rows[printed];
            if (json) {
                add_json_row(out, row);
            } else {
                add_tsv_row(out, row, header);
            }
            // Only the count of printed rows is needed from here on; giving back what they hold
            // lets the worker build the next rows in the same memory.
            row = query::Row{};
        }
        if (!out.flush()) {
            // The reader is gone (a pipe into head). The worker may still be inside its current
            // container; leave without running static destructors under its feet.
            std::fflush(stderr);
            std::_Exit(0);
        }
        if (!run.receiver) {
            break;
        }
        wakeup->wait_past(seen);
    }

    std::string notices;
    for (const std::string& notice : run.summary->skipped) {
        notices += notice + "\n";
    }
    for (const std::string& notice : run.summary->mismatches) {
        notices += notice + "\n";
    }
    notices += query::status_line(run) + "\n";
    std::fputs(notices.c_str(), stderr);
    return 0;
}
