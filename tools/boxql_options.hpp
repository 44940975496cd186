// boxql's command line: what it asks for, read from the arguments, and the texts that explain it.
#pragma once

#include "row_format/printer.hpp"

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace boxql_cli {

inline constexpr unsigned MOST_JOBS = 256;

struct Options {
    enum class Action { Query, Keys, Help, Version };
    Action action = Action::Query;
    bool recursive = false;
    unsigned jobs = 0; // 0: the engine's default
    row_format::Format format = row_format::Format::Tsv;
    bool header = true;                    // false: --no-header
    bool files_only = false;               // -l: the paths of the matching containers, nothing else
    bool null_ends = false;                // -0: each of those paths ended by NUL
    bool fail_on_skip = false;             // status 2 when a container was skipped
    std::optional<std::string> query_file; // "-" is standard input
    std::string query;                     // the query given as an argument, without a file
    std::string folder = ".";
    // The walk beyond the folder and -r (see query::WalkRules).
    std::vector<std::string> more_folders; // scanned after `folder`, in order
    std::optional<std::size_t> max_depth;
    std::vector<std::string> excludes;
    bool follow_links = false;
    bool absolute = false;
    bool watch = false; // after the run, follow the folder's changes (with --json only)
};

// Everything wrong with a command line is found here, before any file is read. The error is the
// problem in a few words ("a query is needed").
std::expected<Options, std::string> parse_command_line(std::span<const char* const> args);

// The usage lines, and the text of --help after them.
std::string_view usage_text();
std::string_view help_text();

} // namespace boxql_cli
