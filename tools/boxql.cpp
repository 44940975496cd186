// boxql: runs a query over a folder of containers from the command line, with the window's
// engine, and streams the matching rows to standard output as they arrive. The command line is
// read in boxql_options.cpp; the lines written come from row_format.
#include "app_text/app_text.hpp"
#include "boxql/query.hpp"
#include "boxql_held.hpp"
#include "boxql_options.hpp"
#include "boxql_watch.hpp"
#include "glossa/glossa.hpp"
#include "query/descriptors.hpp"
#include "query/scan.hpp"
#include "row_format/cell.hpp"
#include "row_format/printer.hpp"
#include "textkit/utf8.hpp"
#include "textkit/visible.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using boxql_cli::Options;

// Rows found and not yet written: the scan waits past this, so it never runs far ahead of a slow
// reader of the output. With the readers' own finished results (RowSource::READ_AHEAD_BYTES) a
// run then holds at most about 32 MiB of rows, however much faster it reads than the output is
// written.
constexpr std::uint64_t RESULTS_IN_FLIGHT = std::uint64_t{16} << 20;

// Every message on standard error, errors, notices and the status line alike, is one line: the
// controls and format characters of file names and Tabulet text are written visibly, so that
// none reaches the terminal raw or splits the line.
void print_line(std::string_view text) {
    std::string line = textkit::visible_message(text);
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

void print_error(std::string_view text) {
    print_line("boxql: " + std::string(text));
}

// Standard output written with write(2), so that a closed pipe is seen at once as EPIPE. A
// reader that went away (EPIPE) ends the output quietly, as `| head` expects; any other failure
// loses output and is an error of the run.
class Output {
  public:
    // What the next flush writes.
    std::string& text() { return buffer_; }
    // False once nothing more is written: the reader went away or a write failed.
    bool flush() {
        std::size_t done = 0;
        while (open() && done < buffer_.size()) {
            ssize_t n = ::write(STDOUT_FILENO, buffer_.data() + done, buffer_.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                fail(n < 0 ? errno : EIO);
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        buffer_.clear();
        return open();
    }
    // Writes what is left and closes standard output, where a file system may report an error
    // that no write did (NFS, a full quota).
    void finish() {
        if (flush() && ::close(STDOUT_FILENO) != 0 && errno != EINTR) {
            fail(errno);
        }
    }
    bool open() const { return error_ == 0; }
    bool reader_gone() const { return error_ == EPIPE; }
    // The failure that lost output (not EPIPE), or 0.
    int lost() const { return reader_gone() ? 0 : error_; }

  private:
    void fail(int error) { error_ = error == 0 ? EIO : error; }
    std::string buffer_;
    int error_ = 0;
};

// The status of a run whose output failed, after the message; otherwise `status`.
int output_status(const Output& out, int status) {
    if (out.lost() != 0) {
        print_error(std::string("cannot write the output: ") + std::strerror(out.lost()));
        return 2;
    }
    return status;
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
    // A watching worker always says a word before it ends: no timeout, so an idle watch
    // costs nothing.
    void wait_past_for_good(unsigned long seen) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return generation != seen; });
    }
};

int usage_error(std::string_view problem) {
    print_error(problem);
    std::string usage(boxql_cli::usage_text());
    usage.insert(usage.find('\n'), "  (see boxql --help)");
    std::fputs(usage.c_str(), stderr);
    return 2;
}

void install_language() {
    if (auto language = glossa::detect_language()) {
        glossa::install_catalogue(app_text::slot(), app_text::built_in(), *language);
    }
    if (auto notice = glossa::plural_notice(app_text::slot(), "quirebox-query")) {
        print_error(*notice);
    }
}

// A descriptor of the three standard ones that is closed would be taken by the next file the
// scan opens, and rows written to a container. Each closed one is given /dev/null; a closed
// standard output is then reported, since whatever is written to it is lost.
bool standard_output_was_open() {
    bool out_open = true;
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            out_open = out_open && fd != STDOUT_FILENO;
            const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (null >= 0 && null != fd) {
                ::dup2(null, fd);
                ::close(null);
            }
        }
    }
    return out_open;
}

// The whole of a query file, or of standard input for "-", up to the language's bound: a file
// past it (/dev/zero) is refused as soon as the bound is read, never read to its end. One
// leading UTF-8 byte-order mark, which editors write, is left out.
std::expected<std::string, std::string> read_query_file(const std::string& name) {
    const int fd = name == "-" ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(std::strerror(errno));
    }
    std::string text;
    std::optional<int> error;
    char chunk[65536];
    while (text.size() <= boxql::MAX_QUERY_BYTES) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
    if (fd != STDIN_FILENO) {
        ::close(fd);
    }
    if (error) {
        return std::unexpected(std::strerror(*error));
    }
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.erase(0, 3);
    }
    if (text.size() > boxql::MAX_QUERY_BYTES) {
        return std::unexpected("the query is longer than 1 MiB (" +
                               std::to_string(boxql::MAX_QUERY_BYTES) + " bytes)");
    }
    return text;
}

// The walk that the options ask for. A `from` clause names the one folder to scan, in place of
// the FOLDERs.
query::WalkRules walk_rules(const Options& options, bool from_clause) {
    return query::WalkRules{.max_depth = options.max_depth,
                            .excludes = options.excludes,
                            .follow_links = options.follow_links,
                            .more_sources =
                                from_clause ? std::vector<std::string>{} : options.more_folders,
                            .absolute_paths = options.absolute};
}

// Lines of notices for standard error: text as the window words it, or with --json one JSON
// object a line that a program can read, its reason a stable English code.
class Notices {
  public:
    explicit Notices(bool json) : json_(json) {}

    void skips(const query::Summary& summary, const std::vector<std::string>& texts) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (!json_ || i >= summary.skips.size()) {
                line(texts[i]);
                continue;
            }
            const query::SkipNotice& skip = summary.skips[i];
            std::string out = "{\"skipped\":";
            row_format::append_json_text(out, skip.path);
            out += ",\"reason\":";
            row_format::append_json_text(out, query::skip_reason_code(skip));
            out += ",\"text\":";
            row_format::append_json_text(out, texts[i]);
            out += "}\n";
            text_ += out;
        }
    }

    void mismatches(const query::Summary& summary) {
        for (std::size_t i = 0; i < summary.mismatches.size(); ++i) {
            if (!json_ || i >= summary.mismatch_counts.size()) {
                line(summary.mismatches[i]);
                continue;
            }
            const auto& [key, rows] = summary.mismatch_counts[i];
            std::string out = "{\"mismatch\":";
            row_format::append_json_text(out, key.column);
            out += ",\"found\":";
            row_format::append_json_text(out, query::type_class_name(key.found));
            out += ",\"against\":";
            row_format::append_json_text(out, query::type_class_name(key.against));
            out += ",\"rows\":" + std::to_string(rows) + ",\"text\":";
            row_format::append_json_text(out, summary.mismatches[i]);
            out += "}\n";
            text_ += out;
        }
    }

    // A notice of its own, such as the key paths left out: {"notice":CODE,"text":…}.
    void notice(std::string_view code, const std::string& text) {
        if (!json_) {
            line(text);
            return;
        }
        std::string out = "{\"notice\":";
        row_format::append_json_text(out, code);
        out += ",\"text\":";
        row_format::append_json_text(out, text);
        text_ += out + "}\n";
    }

    // The status line; `counts` are the JSON object's members before its text
    // ("\"rows\":3,\"skips\":1").
    void status(const std::string& text, const std::string& counts) {
        if (!json_) {
            line(text);
            return;
        }
        std::string out = "{\"status\":\"done\"," + counts + ",\"text\":";
        row_format::append_json_text(out, text);
        text_ += out + "}\n";
    }

    // Everything, in one write.
    void print() {
        std::fputs(text_.c_str(), stderr);
        text_.clear();
    }

  private:
    void line(std::string_view text) {
        text_ += "boxql: ";
        textkit::append_visible_message(text_, text);
        text_ += '\n';
    }
    bool json_;
    std::string text_;
};

// boxql --keys: the key paths of every Tabulet in the folder, then on standard error what was
// skipped and how many Tabulets were read.
int print_keys(const Options& options) {
    auto scanned = query::scan_keys(options.folder, options.recursive, options.jobs,
                                    walk_rules(options, false));
    if (!scanned) {
        print_error(scanned.error().text());
        return 2;
    }
    Output out;
    for (const query::KeyPath& path : scanned->keys.paths) {
        row_format::append_key_line(out.text(), path, options.format);
    }
    out.finish();
    if (out.lost() != 0) {
        return output_status(out, 2);
    }
    if (out.reader_gone()) {
        return 0;
    }
    const bool json = options.format == row_format::Format::Json;
    Notices notices(json);
    const query::Summary summary = query::build_summary(scanned->skips, {}, false);
    notices.skips(summary, summary.skipped);
    if (!scanned->keys.complete) {
        notices.notice(
            "key-paths-left-out",
            glossa::format_named(app_text::tr("only the first {most} key paths are listed; longer "
                                              "keys and deeper tables are left out"),
                                 {{"most", std::to_string(query::KEY_PATH_BOUND)}}));
    }
    const std::uint64_t read = scanned->keys.tabulets;
    notices.status(
        glossa::format_named(app_text::trn("{n} Tabulet read", "{n} Tabulets read", read),
                             {{"n", std::to_string(read)}}),
        "\"key_paths\":" + std::to_string(scanned->keys.paths.size()) + ",\"tabulets\":" +
            std::to_string(read) + ",\"skips\":" + std::to_string(summary.skipped.size()));
    notices.print();
    if (options.fail_on_skip && !summary.skipped.empty()) {
        return 2;
    }
    return scanned->keys.paths.empty() ? 1 : 0;
}

// The query text: the argument, or the whole of the query file.
std::expected<std::string, std::string> query_text(const Options& options) {
    if (!options.query_file) {
        return options.query;
    }
    auto text = read_query_file(*options.query_file);
    if (!text) {
        const std::string& name = *options.query_file;
        return std::unexpected("cannot read the query from " +
                               (name == "-" ? std::string("standard input") : name) + ": " +
                               text.error());
    }
    return text;
}

// A parse error as compilers write one: "boxql: FILE:LINE:COLUMN: parse error: …", then the
// line of the query and a caret under the place. A very long line is shown around the place.
void print_parse_error(const Options& options, std::string_view text,
                       const boxql::ParseError& error) {
    const std::string file = !options.query_file          ? "query"
                             : *options.query_file == "-" ? "standard input"
                                                          : *options.query_file;
    const boxql::TextPlace place = boxql::place_of(text, error.offset);
    print_error(file + ":" + std::to_string(place.line) + ":" + std::to_string(place.column) +
                ": parse error: " + error.message);

    // The shown line and the caret's indent are made together, character by character, so an
    // escape that takes several columns moves the caret as far. The query's own backslashes are
    // its text and stay single.
    constexpr std::size_t AROUND = 60; // characters shown on each side of the place
    const std::string_view line = place.line_text;
    std::vector<std::size_t> starts; // of the characters before the place
    for (std::size_t at = 0; at < place.line_offset;) {
        starts.push_back(at);
        at += textkit::decode_front(line.substr(at)).length;
    }
    std::size_t from = 0;
    std::string shown;
    std::string indent;
    if (starts.size() > AROUND) {
        from = starts[starts.size() - AROUND];
        shown = "…";
        indent = " ";
    }
    for (std::size_t at = from; at < place.line_offset;) {
        const std::size_t length = textkit::decode_front(line.substr(at)).length;
        const std::string piece = textkit::visible_message(line.substr(at, length));
        shown += piece;
        indent.append(textkit::decode(piece).size(), ' ');
        at += length;
    }
    std::size_t after = 0;
    std::size_t at = place.line_offset;
    for (; at < line.size() && after < AROUND; ++after) {
        at += textkit::decode_front(line.substr(at)).length;
    }
    textkit::append_visible_message(shown, line.substr(place.line_offset, at - place.line_offset));
    if (at < line.size()) {
        shown += "…";
    }
    std::fputs((shown + "\n" + indent + "^\n").c_str(), stderr);
}

// Where the paths of -l lead: the folder scanned joined to the relative path, as the file system
// has them, so that `xargs` can open them (a path that is already absolute stays as it is).
std::string listed_path(const Options& options, const query::Run& run, const query::Row& row) {
    const std::string& source = row.source == 0 || row.source > options.more_folders.size()
                                    ? run.source
                                    : options.more_folders[row.source - 1];
    if (source.empty() || source == "." || row.file.is_absolute()) {
        return row.file.native();
    }
    return (std::filesystem::path(source) / row.file).native();
}

// How writing the rows ended.
struct Streamed {
    bool rows_written = false;
    std::optional<std::string> error; // holding the rows back failed
};

// Where each row of a run goes: its line in the chosen form, its path alone (-l), or, for CSV
// of a `select *`, the rows held back until the header of every column can come first.
class RowWriter {
  public:
    RowWriter(const Options& options, const query::Run& run, Output& out)
        : options_(options), run_(run), out_(out), terminal_(::isatty(STDOUT_FILENO) == 1),
          printer_(options.format, {.header = options.header, .visible = terminal_}),
          hold_(options.format == row_format::Format::Csv && !run.query_columns &&
                !options.files_only),
          held_csv_(terminal_) {
        if (run.query_columns && !options.files_only) {
            printer_.columns(*run.query_columns, out.text());
        }
    }

    void take(const query::Row& row) {
        if (options_.files_only) {
            path_line(row);
        } else if (hold_) {
            held_csv_.hold(row, held_.text());
        } else {
            printer_.row(row, out_.text());
        }
    }

    // After each batch: what is held stays within its memory bound.
    std::expected<void, std::string> keep_bounded() { return held_.keep_bounded(); }

    // Once the run has ended: the held rows under their one header.
    std::expected<void, std::string> finish(bool rows_written) {
        if (!hold_ || !rows_written) {
            return {};
        }
        if (options_.header) {
            held_csv_.header(out_.text());
        }
        return held_.replay([this](std::string_view piece) {
            const std::size_t taken = held_csv_.release(piece, out_.text());
            return out_.flush() ? taken : std::string::npos;
        });
    }

  private:
    void path_line(const query::Row& row) {
        const std::string path = listed_path(options_, run_, row);
        if (options_.null_ends) {
            out_.text() += path;
            out_.text() += '\0';
            return;
        }
        // Raw for a program, which may open them; visible for a person.
        if (terminal_) {
            textkit::append_visible_text(out_.text(), path, textkit::Layout::Escaped);
        } else {
            out_.text() += path;
        }
        out_.text() += '\n';
    }

    const Options& options_;
    const query::Run& run_;
    Output& out_;
    bool terminal_;
    row_format::RowPrinter printer_;
    bool hold_;
    row_format::HeldCsv held_csv_;
    boxql_cli::HeldText held_;
};

// Writes every row of the run as it arrives, until the run ends or the output stops.
Streamed stream_rows(query::Run& run, Wakeup& wakeup, const Options& options, Output& out) {
    RowWriter writer(options, run, out);
    Streamed streamed;
    while (true) {
        const unsigned long seen = wakeup.current();
        query::drain_run(run);
        for (query::Row& row : run.rows) {
            streamed.rows_written = true;
            writer.take(row);
            // Giving back what a printed row holds lets the worker build the next rows in the
            // same memory.
            row = query::Row{};
        }
        // Nothing of the printed rows is kept but their count (for the status line), so a
        // stream of any length holds no more than the rows in flight.
        query::release_rows(run);
        if (auto bounded = writer.keep_bounded(); !bounded) {
            streamed.error = bounded.error();
            return streamed;
        }
        if (!out.flush()) {
            return streamed;
        }
        if (!run.receiver) {
            break;
        }
        wakeup.wait_past(seen);
    }
    if (auto finished = writer.finish(streamed.rows_written); !finished) {
        streamed.error = finished.error();
    }
    return streamed;
}

int run_query(const Options& options) {
    auto text = query_text(options);
    if (!text) {
        print_error(text.error());
        return 2;
    }
    install_language();
    auto parsed = boxql::parse(*text, boxql::DefaultSource{options.folder, options.recursive});
    if (!parsed) {
        print_parse_error(options, *text, parsed.error());
        return 2;
    }
    auto wakeup = std::make_shared<Wakeup>();
    // Every row is written out and let go at once, so the window's cap has nothing to protect,
    // and the run's memory budget holds the scan back until rows are written rather than ending
    // it: the output streams however much matches.
    query::ScanOptions scan_options{.row_cap = {},
                                    .readers = options.jobs,
                                    .releases_rows = true,
                                    .results_budget = RESULTS_IN_FLIGHT,
                                    .collect_keys = false,
                                    // Parsed without a default source only when it has its own.
                                    .walk =
                                        walk_rules(options, boxql::parse(*text, {}).has_value()),
                                    .watch = options.watch};
    auto started = query::start_scan(
        std::move(*parsed), [wakeup] { wakeup->wake(); }, scan_options);
    if (!started) {
        print_error(started.error().text());
        return 2;
    }
    query::Run run = std::move(*started);
    Output out;
    const Streamed streamed = stream_rows(run, *wakeup, options, out);
    if (streamed.error) {
        print_error(*streamed.error);
        return 2;
    }
    if (options.watch) {
        out.flush(); // the changes follow on standard output
    } else {
        out.finish();
    }
    if (!out.open()) {
        // Quietly for a reader that went away, as a pipe into head expects; dropping the run
        // stops its threads and joins them.
        return output_status(out, streamed.rows_written ? 0 : 1);
    }

    const query::Summary& summary = *run.summary;
    Notices notices(options.format == row_format::Format::Json);
    notices.skips(summary, summary.skipped);
    notices.mismatches(summary);
    if (!options.files_only) {
        notices.status(query::status_line(run),
                       "\"rows\":" + std::to_string(run.released + run.rows.size()) +
                           ",\"skips\":" + std::to_string(summary.skipped.size()) +
                           ",\"comparisons\":" + std::to_string(summary.mismatches.size()));
    }
    notices.print();
    if (options.fail_on_skip && !summary.skipped.empty()) {
        return 2;
    }
    if (options.watch) {
        return boxql_cli::follow_changes(
            run, [wakeup] { return wakeup->current(); },
            [wakeup](unsigned long seen) { wakeup->wait_past_for_good(seen); },
            streamed.rows_written);
    }
    return streamed.rows_written ? 0 : 1;
}

// --help and --version: their text, written as the rows are.
int print_text(std::string_view text) {
    Output out;
    out.text() = text;
    out.finish();
    return output_status(out, 0);
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (!standard_output_was_open()) {
        print_error(std::string("cannot write the output: ") + std::strerror(EBADF));
        return 2;
    }
    query::raise_descriptor_limit();
    auto options = boxql_cli::parse_command_line(
        std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)));
    if (!options) {
        return usage_error(options.error());
    }
    switch (options->action) {
    case Options::Action::Help:
        return print_text(std::string(boxql_cli::usage_text()) +
                          std::string(boxql_cli::help_text()));
    case Options::Action::Version:
        return print_text("boxql " QQ_VERSION "\n");
    case Options::Action::Keys:
        install_language();
        return print_keys(*options);
    case Options::Action::Query:
        break;
    }
    return run_query(*options);
}
