// boxql: runs a query over a folder of containers from the command line, with the window's
// engine, and streams the matching rows to standard output as they arrive. The command line is
// read in boxql_options.cpp; the lines written come from row_format.
#include "app_text/app_text.hpp"
#include "boxql/query.hpp"
#include "boxql_options.hpp"
#include "boxql_watch.hpp"
#include "glossa/glossa.hpp"
#include "query/scan.hpp"
#include "row_format/printer.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <memory>
#include <mutex>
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

// Standard output written with write(2), so that a closed pipe is seen at once as EPIPE.
class Output {
  public:
    // What the next flush writes.
    std::string& text() { return buffer_; }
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
    // A watching worker always says a word before it ends: no timeout, so an idle watch
    // costs nothing.
    void wait_past_for_good(unsigned long seen) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return generation != seen; });
    }
};

void print_error(std::string_view text) {
    std::string line(text);
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

int usage_error(std::string_view problem) {
    print_error("boxql: " + std::string(problem));
    std::string usage(boxql_cli::usage_text());
    usage.insert(usage.find('\n'), "  (see boxql --help)");
    std::fputs(usage.c_str(), stderr);
    return 2;
}

void install_language() {
    if (auto language = glossa::detect_language()) {
        glossa::install_catalogue(app_text::slot(), app_text::built_in(), *language);
    }
}

// The whole of a query file, or of standard input for "-".
std::expected<std::string, std::string> read_query_file(const std::string& name) {
    std::FILE* file = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
    if (file == nullptr) {
        return std::unexpected(std::strerror(errno));
    }
    std::string text;
    char chunk[65536];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, n);
    }
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    if (file != stdin) {
        std::fclose(file);
    }
    if (failed) {
        return std::unexpected(std::strerror(error));
    }
    return text;
}

// boxql --keys: the key paths of every Tabulet in the folder, then on standard error what was
// skipped and how many Tabulets were read.
int print_keys(const Options& options) {
    auto scanned = query::scan_keys(options.folder, options.recursive, options.jobs);
    if (!scanned) {
        print_error(scanned.error().text());
        return 2;
    }
    Output out;
    for (const query::KeyPath& path : scanned->keys.paths) {
        row_format::append_key_line(out.text(), path, options.format);
    }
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
    const std::uint64_t read = scanned->keys.tabulets;
    notices += glossa::format_named(app_text::trn("{n} Tabulet read", "{n} Tabulets read", read),
                                    {{"n", std::to_string(read)}}) +
               "\n";
    std::fputs(notices.c_str(), stderr);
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
        return std::unexpected("boxql: cannot read the query from " +
                               (name == "-" ? std::string("standard input") : name) + ": " +
                               text.error());
    }
    return text;
}

// How writing the rows ended.
struct Streamed {
    bool rows_written = false;
    bool reader_gone = false; // the output's reader went away (a pipe into head)
};

// Writes every row of the run as it arrives, until the run ends or nobody reads the output.
Streamed stream_rows(query::Run& run, Wakeup& wakeup, row_format::Format format) {
    row_format::RowPrinter printer(format);
    Output out;
    if (run.query_columns) {
        printer.columns(*run.query_columns, out.text());
    }
    bool rows_written = false;
    while (true) {
        const unsigned long seen = wakeup.current();
        query::drain_run(run);
        if (!run.rows.empty()) {
            printer.columns(run.shown_columns, out.text());
            rows_written = true;
        }
        for (query::Row& row : run.rows) {
            printer.row(row, out.text());
            // Giving back what a printed row holds lets the worker build the next rows in the
            // same memory.
            row = query::Row{};
        }
        // Nothing of the printed rows is kept but their count (for the status line), so a
        // stream of any length holds no more than the rows in flight.
        query::release_rows(run);
        if (!out.flush()) {
            return {rows_written, true};
        }
        if (!run.receiver) {
            return {rows_written, false};
        }
        wakeup.wait_past(seen);
    }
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
        print_error(parsed.error().text());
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
                                    .watch = options.watch};
    auto started = query::start_scan(
        std::move(*parsed), [wakeup] { wakeup->wake(); }, scan_options);
    if (!started) {
        print_error(started.error().text());
        return 2;
    }
    query::Run run = std::move(*started);
    const Streamed streamed = stream_rows(run, *wakeup, options.format);
    if (streamed.reader_gone) {
        // Quietly, as a pipe into head expects; dropping the run stops its threads and joins
        // them.
        return streamed.rows_written ? 0 : 1;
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
    if (options.watch) {
        return boxql_cli::follow_changes(
            run, [wakeup] { return wakeup->current(); },
            [wakeup](unsigned long seen) { wakeup->wait_past_for_good(seen); },
            streamed.rows_written);
    }
    return streamed.rows_written ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    auto options = boxql_cli::parse_command_line(
        std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)));
    if (!options) {
        return usage_error(options.error());
    }
    switch (options->action) {
    case Options::Action::Help: {
        const std::string help =
            std::string(boxql_cli::usage_text()) + std::string(boxql_cli::help_text());
        std::fwrite(help.data(), 1, help.size(), stdout);
        return 0;
    }
    case Options::Action::Version:
        std::puts("boxql " QQ_VERSION);
        return 0;
    case Options::Action::Keys:
        install_language();
        return print_keys(*options);
    case Options::Action::Query:
        break;
    }
    return run_query(*options);
}
