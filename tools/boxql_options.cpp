// boxql's command line: the options, the query and the folder read from the arguments, and the
// usage and help texts.
#include "boxql_options.hpp"

#include <charconv>
#include <vector>

namespace boxql_cli {

namespace {

// Turns the argument list into an Options value or one sentence of error, without opening a file.
// parse_command_line goes through the arguments once, gives jobs_option and walk_option the
// options they know, and keeps what is no option as positional text. The helpers share the index
// `i` by reference: one that takes a separate value leaves `i` on that value, and the loop's own
// increment then steps past it. Checks that need the whole line run after the loop, and
// take_positional then splits the positional text into query and folders. The usage and help texts
// are constants handed out as views.
constexpr std::string_view USAGE =
    "usage: boxql [-r|--recursive] [--json|--csv] [-j N] [OPTION...] QUERY [FOLDER...]\n"
    "       boxql [-r|--recursive] [--json|--csv] [-j N] [OPTION...] -f FILE [FOLDER...]\n"
    "       boxql -l [-0] [-r|--recursive] [-j N] [OPTION...] QUERY [FOLDER...]\n"
    "       boxql --keys [-r|--recursive] [--json] [-j N] [OPTION...] [FOLDER]\n";

constexpr std::string_view HELP =
    R"(
Runs a boxql query over the Quirebox containers in FOLDER (default: the current folder) and
writes every matching row to standard output as it is found. Only a `limit` in the query ends
the scan early; the 5000-row cap of the window does not apply here.

  -r, --recursive  also scan subfolders (depth first, in name order)
      --json       one JSON object per row, with typed values, instead of tab-separated text;
                   the notices and the status line become JSON lines too
      --csv        comma-separated values (RFC 4180) instead of tab-separated text
      --no-header  leave out the header line (tab-separated) or record (CSV)
  -l, --files-with-matches
                   write only the path of each matching container, one a line: FOLDER
                   joined to its path, as the file system has it; no header, no status line
  -0, --null       with -l: end each path with a NUL byte instead of a line break (xargs -0)
      --fail-on-skip
                   exit with status 2 when any container was skipped
  -f, --file FILE  read the query from FILE, or from standard input when FILE is -
      --keys       list the key paths of the Tabulets in FOLDER instead of running a query
      --watch      with --json: after the run, keep watching the folder and write each change
                   as a JSON line, {"op":"add"|"change"|"remove","path":…,"row":{…}}, until
                   the folder cannot be watched any more (see below)
  -j, --jobs N     read containers with N threads, 1 to 256 (default: as many as there are
                   processors, and more while they wait on storage, up to 128); the output is
                   the same for every N
  -d, --max-depth N
                   with -r, look at entries down to N folders deep (1: FOLDER's own)
  -E, --exclude GLOB
                   neither read nor enter what matches GLOB (repeatable), as fd reads one:
                   with a / it is matched against the path relative to FOLDER, else against
                   the name; * and ? within a name, ** across names, [...] one byte of a
                   set; a trailing / matches folders only
  -L, --follow     with -r, also enter symbolic links to folders; a link back into a folder
                   being scanned is not followed, and said so once on standard error
      --absolute   write @path (and the paths in notices) from the root, not from FOLDER
  -h, --help       show this text
      --version    show the version

FOLDER and --recursive are the default source: a `from` clause in the query overrides both.
Several FOLDERs are scanned one after another in the order given, as one run with one status
line; each @path is relative to its own FOLDER.
--json, --csv and the default tab-separated output cannot be combined. A query, on the command
line or in a file, is at most 1 MiB (1048576 bytes); one UTF-8 byte-order mark at the start of
a query file is left out.

Without --json or --csv the output is tab-separated: a header line with the column names, then
one line per row. Inside a cell a backslash is written as \\, NUL, tab, line feed, carriage
return and ESC as \0, \t, \n, \r and \e, every other control character (C0, DEL, C1) and
every invisible format character (direction overrides, zero-width characters) as \u{0007},
\u{202E} and so on, as the window's results table writes them: a cell never breaks a line or a
column, and nothing from a Tabulet or a file name reaches a terminal raw. For `select *` the
columns follow the rows; when a row brings a column not seen before, a new header line with all
columns so far comes right before it.

With --csv the cells keep their bytes, without the backslash escapes (when standard output is a
terminal, they are written visibly as above): one header record, then one record per row, every
line ended by CR LF. A cell that holds a comma, a double quote, a CR or a LF is put in double
quotes, with each double quote inside written twice. For `select *` the rows are held until the
scan ends (beyond 16 MiB in a temporary file in TMPDIR that no name leads to) and the one header
names every column of the run.

With --json each row is an object of its cells in order: strings, numbers, booleans, arrays and
tables as JSON values, date-times as strings in TOML notation, and a column that a container
lacks as null. A float is always written as a float, in the fewest digits that read back to it
(2.0, 0.1, 1e+20); NaN and the infinities, which JSON cannot hold, are written as null. Text
that is not valid UTF-8 is written with U+FFFD in place of each invalid sequence, so every line
is JSON.

What the scan skipped and the comparisons it could not make follow on standard error, then the
final status line, in the language of the environment, each line starting with "boxql: " as
the errors do, with control and format characters written visibly as in the tab-separated
output. With --json these are JSON lines instead:
  {"skipped":"bad.qbox","reason":"not-a-zip","text":"skipped bad.qbox: not a readable …"}
  {"mismatch":"pages","found":"string","against":"integer","rows":1,"text":"…"}
  {"status":"done","rows":2,"skips":1,"comparisons":1,"text":"2 rows · 1 skipped · …"}
The reason codes are stable English words: unreadable, cannot-list, io-error, not-a-zip,
no-tabulet, tabulet-repeated, not-utf8, not-toml, missing-key, not-a-string,
bad-content-name, content-missing, content-repeated, content-not-regular,
unsupported-version, unsupported-compression, encrypted, unsupported-feature, too-large,
link-loop (a link to a folder that -L did not follow), other. An error that ends boxql is a line starting with "boxql: ", also with --json; a parse
error names the place as FILE:LINE:COLUMN (columns in characters, "query" for a query on the
command line) and shows the line with a caret under it.

With --keys every Tabulet is read and each key path met is written on a line of its own, as a
query writes it, then a tab and the kinds of value found there with the number of Tabulets,
the most frequent first: "content.pages<TAB>integer 4210, string 3". Arrays are not entered, so
no path holds an index. Parents come before their children, siblings in byte order. At most the
first 2000 distinct paths met are listed; standard error says when some were left out, then
what was skipped and how many Tabulets were read. With --json each path is an object:
{"path":"content.pages","kinds":{"integer":4210,"string":3}}.

With --watch the rows and notices of the run come first, then the watch's state on standard
error as a JSON line ({"watch":"live",…}, or why the folder cannot be watched:
"network-file-system", "folder-removed", "cannot-watch"; "unwatched" counts the folders left
out at the system's watch limit or on network file systems),
then a line per change: a container added, rewritten, renamed or removed gives "add", "change"
or "remove" with its path, and the new row for the first two; a run cut off by its limit
shows what a new run would. It ends when the folder can no longer be watched, or on a signal.

Exit status: 0 when at least one row was written, 1 when the scan ended without a row, 2 when
the query does not parse, the query file cannot be read, the folder cannot be scanned, the
output cannot be written (a full disk; not a reader that went away, such as `| head`), a
container was skipped with --fail-on-skip, or the command line is wrong. With --keys, 0 and 1
tell whether any key path was written.

Examples:
  boxql -r "select content.file, pages where pages > 10 and tags contains 'urgent'" ~/boxes
  boxql -l -0 -r "select @path where title like 'Invoice%'" ~/boxes | xargs -0 ls -l
)";

// Reads "-j N", "-jN", "--jobs N" and "--jobs=N" at args[i], moving i past a separate value.
std::expected<unsigned, std::string> jobs_option(std::span<const char* const> args,
                                                 std::size_t& i) {
    // A copy of the view, so it still shows the option itself after `i` has moved on to a separate
    // value.
    const std::string_view arg = args[i];
    std::string_view value;
    if (arg.starts_with("--jobs=")) {
        value = arg.substr(7);
    } else if (arg.starts_with("-j") && arg.size() > 2) {
        // Reached by "-j8", which gives "8". A bare "-j" has size 2 and falls through to the
        // separate value, and "--jobs" does not match because its second character is a dash.
        // "-j=8" gives "=8", which the number check refuses.
        value = arg.substr(2);
    } else if (i + 1 < args.size()) {
        // The next argument is the value whatever it looks like: "-j -r" gives "-r", which then
        // fails as a number instead of being read as an option.
        value = args[++i];
    } else {
        return std::unexpected(std::string(arg) + " needs a number");
    }
    unsigned jobs = 0;
    // from_chars works on the view's bounds and needs no closing NUL. It takes neither leading
    // spaces nor a sign for an unsigned number, so " 4", "+4" and "-1" fail, and a number too
    // large for `unsigned` comes back as an error instead of wrapping.
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), jobs);
    // Comparing `end` refuses leftovers: "4x" parses as 4 but stops at the x. Zero is refused
    // because Options::jobs uses 0 for the engine's default, so it cannot also be a number
    // somebody asked for.
    if (error != std::errc() || end != value.data() + value.size() || jobs < 1 ||
        jobs > MOST_JOBS) {
        // The 256 is part of the sentence, not taken from MOST_JOBS, so both have to change
        // together.
        return std::unexpected("the number of jobs must be 1 to 256, not \"" + std::string(value) +
                               "\"");
    }
    return jobs;
}

// The value of an option at args[i] written "-x V", "-xV", "--long V" or "--long=V", moving i
// past a separate value; nothing when it is missing.
std::optional<std::string_view> option_value(std::span<const char* const> args, std::size_t& i,
                                             std::string_view long_name) {
    const std::string_view arg = args[i];
    // For "--max-depth=3" the name has 11 characters and the value starts at 12. The caller must
    // have checked that "=" follows the name, since that character is dropped unseen.
    // "--max-depth=" gives an empty view, not a missing value, and the caller decides whether
    // empty will do.
    if (arg.starts_with(long_name) && arg.size() > long_name.size()) {
        return arg.substr(long_name.size() + 1); // after "="
    }
    // The short form: "-d2" gives "2". The test for two dashes keeps a bare "--max-depth" out,
    // which would otherwise yield "max-depth" as its own value.
    if (!arg.starts_with("--") && arg.size() > 2) {
        return arg.substr(2);
    }
    if (i + 1 < args.size()) {
        // Taken even when it starts with a dash, so an exclude pattern such as "-old" can be given
        // as a separate argument.
        return std::string_view(args[++i]);
    }
    return std::nullopt;
}

// The walk's options at args[i], if it is one: true when taken.
std::expected<bool, std::string> walk_option(Options& options, std::span<const char* const> args,
                                             std::size_t& i) {
    const std::string_view arg = args[i];
    const auto is = [&](std::string_view short_name, std::string_view long_name) {
        // The long name must match whole or be followed by "=", so "--max-depthx" stays an unknown
        // option. The short name matches as a prefix to allow "-d2", which means "-done" is read
        // as -d with the value "one" and refused as a depth.
        return arg == long_name || arg.starts_with(std::string(long_name) + "=") ||
               arg.starts_with(short_name);
    };
    if (arg == "-L" || arg == "--follow") {
        options.follow_links = true;
    } else if (arg == "--absolute") {
        options.absolute = true;
    } else if (is("-d", "--max-depth")) {
        const auto value = option_value(args, i, "--max-depth");
        std::size_t depth = 0;
        // With no value there is nothing to parse, so an error result is built by hand to give
        // both cases one type.
        const auto [end, error] =
            value ? std::from_chars(value->data(), value->data() + value->size(), depth)
                  : std::from_chars_result{nullptr, std::errc::invalid_argument};
        // `!value` has to come first: it keeps `value->data()` from being reached when there is no
        // value. A depth of 0 is refused because 1 already means the folder's own entries, and a
        // number beyond size_t ends here too, through `error`.
        if (!value || error != std::errc() || end != value->data() + value->size() || depth < 1) {
            return std::unexpected("the depth must be a whole number from 1, not \"" +
                                   std::string(value.value_or("")) + "\"");
        }
        // A later -d replaces an earlier one, while exclude patterns add up.
        options.max_depth = depth;
    } else if (is("-E", "--exclude")) {
        const auto value = option_value(args, i, "--exclude");
        // Both a missing pattern and an empty one (`-E ""` or "--exclude=") are refused.
        if (!value || value->empty()) {
            return std::unexpected(std::string(arg) + " needs a pattern");
        }
        options.excludes.emplace_back(*value);
    } else {
        // Nothing has been taken: option_value runs only after a match, so `i` is unchanged and
        // the caller can go on to try its remaining options with the same argument.
        return false;
    }
    return true;
}

// The query and the folders from the arguments that are not options.
std::expected<void, std::string> take_positional(Options& options,
                                                 std::vector<std::string> positional) {
    // In this mode the one positional argument allowed is the folder. `--keys "select *" .` has
    // two and is refused as a query, but a single argument is taken for a folder whatever it says.
    if (options.action == Options::Action::Keys) {
        if (options.query_file || positional.size() > 1) {
            return std::unexpected("--keys takes no query");
        }
        if (options.format == row_format::Format::Csv) {
            return std::unexpected("--keys writes no CSV");
        }
        if (options.files_only) {
            return std::unexpected("--keys and -l cannot be combined");
        }
    } else if (!options.query_file) {
        // Without a query file the first positional argument is the query. With one, this branch
        // is skipped and all of them are folders: `-f q a b` scans a, then b.
        if (positional.empty()) {
            return std::unexpected("a query is needed");
        }
        options.query = std::move(positional.front());
        // The string just moved from has to go, or it would be taken as the first folder below.
        positional.erase(positional.begin());
    }
    // With no folder named, `folder` keeps its default ".".
    if (!positional.empty()) {
        options.folder = std::move(positional.front());
        options.more_folders.assign(std::make_move_iterator(positional.begin() + 1),
                                    std::make_move_iterator(positional.end()));
    }
    return {};
}

} // namespace

// `args` must start after the program's name, which would otherwise be taken as the query. The
// first problem met ends the parse.
std::expected<Options, std::string> parse_command_line(std::span<const char* const> args) {
    Options options;
    std::vector<std::string> positional;
    bool options_done = false;
    // Kept apart from options.format so that "no format asked for" can be told from a chosen one,
    // both for the conflict between --json and --csv and for the check of -l.
    std::optional<row_format::Format> chosen;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // The size test puts "" and "-" among the positional arguments and also makes `arg[0]`
        // valid to read. Once "--" was seen, words with a leading dash land here too, such as a
        // folder named "-old".
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            positional.emplace_back(arg);
        } else if (arg == "--") {
            options_done = true;
        } else if (arg == "-r" || arg == "--recursive") {
            options.recursive = true;
        } else if (arg == "--json" || arg == "--csv") {
            const auto format =
                arg == "--json" ? row_format::Format::Json : row_format::Format::Csv;
            // Repeating the same format is accepted; only a different one is a conflict, in either
            // order.
            if (chosen && *chosen != format) {
                return std::unexpected("--json and --csv cannot be combined");
            }
            chosen = format;
        } else if (arg == "-f" || arg == "--file" || arg.starts_with("--file=")) {
            if (options.query_file) {
                return std::unexpected("only one query file can be given");
            }
            if (arg.starts_with("--file=")) {
                options.query_file = std::string(arg.substr(7));
            } else if (i + 1 < args.size()) {
                // Takes the next argument as it is, so "-" gets through as the name for standard
                // input.
                options.query_file = args[++i];
            } else {
                return std::unexpected(std::string(arg) +
                                       " needs a file name (- for standard input)");
            }
        } else if (arg == "--watch") {
            options.watch = true;
        } else if (arg == "--no-header") {
            options.header = false;
        } else if (arg == "-l" || arg == "--files-with-matches") {
            options.files_only = true;
        } else if (arg == "-0" || arg == "--null") {
            options.null_ends = true;
        } else if (arg == "--fail-on-skip") {
            options.fail_on_skip = true;
        } else if (arg == "--keys") {
            options.action = Options::Action::Keys;
        } else if (arg == "--jobs" || arg.starts_with("--jobs=") || arg.starts_with("-j")) {
            auto jobs = jobs_option(args, i);
            if (!jobs) {
                return std::unexpected(std::move(jobs.error()));
            }
            options.jobs = *jobs;
        } else if (auto walk = walk_option(options, args, i); !walk || *walk) {
            // This branch is entered in two cases, a walk option that was taken and one with a bad
            // value. When walk_option returns false the chain goes on to the options below.
            if (!walk) {
                return std::unexpected(std::move(walk.error()));
            }
        } else if (arg == "-h" || arg == "--help" || arg == "--version") {
            // Returns at once: what follows is not read, and the combination checks and the need
            // for a query are skipped, so `--watch --help` gives the help. An error earlier on the
            // line still wins, as in `--bogus --help`. The caller must look at `action` before the
            // other fields, which may be only partly filled.
            options.action = arg == "--version" ? Options::Action::Version : Options::Action::Help;
            return options;
        } else {
            // Short options cannot be bundled: "-rL" equals none of the words above and ends here.
            return std::unexpected("unknown option " + std::string(arg));
        }
    }
    options.format = chosen.value_or(row_format::Format::Tsv);
    // --keys is refused here even with --json, because there are no rows to follow.
    if (options.watch &&
        (options.format != row_format::Format::Json || options.action == Options::Action::Keys)) {
        return std::unexpected("--watch writes changes as JSON lines: it needs --json and a query");
    }
    // -l together with --keys passes this check when no format was chosen; take_positional refuses
    // that pair.
    if (options.files_only && chosen) {
        return std::unexpected("-l writes paths only and cannot be combined with --json or --csv");
    }
    if (options.null_ends && !options.files_only) {
        return std::unexpected("-0 ends the paths of -l and needs it");
    }
    // Runs after the checks above, so a wrong combination is reported before a missing query.
    if (auto taken = take_positional(options, std::move(positional)); !taken) {
        return std::unexpected(std::move(taken.error()));
    }
    // Has to follow take_positional, which fills more_folders. Recursion is not in the list:
    // --watch works with -r.
    if (options.watch && (options.max_depth || !options.excludes.empty() || options.follow_links ||
                          !options.more_folders.empty() || options.absolute)) {
        return std::unexpected("--watch follows one folder's plain walk: it cannot be combined "
                               "with -d, -E, -L, --absolute or more folders");
    }
    return options;
}

// The view points at a string literal, so it stays valid for as long as the program runs.
std::string_view usage_text() {
    return USAGE;
}

std::string_view help_text() {
    return HELP;
}

} // namespace boxql_cli
