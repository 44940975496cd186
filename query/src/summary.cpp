// The notices and the status line of a run. Every text is looked up in the program's catalogue;
// class names and skip reasons are the system's own and stay English.
#include "query/summary.hpp"
#include "query/scan.hpp"

#include "app_text/app_text.hpp"
#include "glossa/glossa.hpp"
#include "textkit/utf8.hpp"

namespace query {

std::string display_text(std::string_view bytes) {
    return textkit::lossy(bytes);
}

std::string row_count_text(std::uint64_t n) {
    std::string count = std::to_string(n);
    return glossa::format_named(app_text::trn("{n} row", "{n} rows", n), {{"n", count}});
}

namespace {

// "256 MiB", "3 KiB", "100 bytes": a budget in the largest binary unit that divides it.
std::string byte_size_text(std::uint64_t bytes) {
    constexpr std::string_view UNITS[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    std::size_t unit = 0;
    while (unit + 1 < std::size(UNITS) && bytes >= 1024 && bytes % 1024 == 0) {
        bytes /= 1024;
        ++unit;
    }
    return std::to_string(bytes) + " " + std::string(UNITS[unit]);
}

// The reasons a file is skipped, as the walk and the container reader word them (always in
// English), each with its code. A reason is known by how it begins, or, where it begins with a
// number or a name, by a part that only it holds. The codes are an interface: a script keys on
// them, so a code once given is never changed; a new reason gets a new one.
struct ReasonCode {
    std::string_view code;
    std::string_view starts;   // the reason begins with this (empty: no test)
    std::string_view contains; // or holds this (empty: no test)
};
constexpr ReasonCode REASON_CODES[] = {
    {"unreadable", "cannot read", ""}, // the walk could not look at the entry
    {"cannot-list", "cannot list directory: ", ""},
    {"io-error", "i/o error: ", ""},
    {"not-a-zip", "not a readable ZIP archive: ", ""},
    {"no-tabulet", "no member named ", ""},
    {"tabulet-repeated", "", " members are named \"quirebox.tabulet.toml\""},
    {"not-utf8", "", " is not UTF-8"},
    {"not-toml", "", " is not a valid TOML document"},
    {"missing-key", "the tabulet has no `", ""},
    {"not-a-string", "the tabulet's `", ""},
    {"bad-content-name", "content.file is ", ""},
    {"bad-content-name", "content.file contains ", ""},
    {"content-missing", "content.file names ", ""},
    {"content-repeated", "", "; a container has exactly one content file"},
    {"content-not-regular", "the content member ", ""},
    {"unsupported-version", "quirebox_version ", ""},
    {"unsupported-compression", "compression method ", ""},
    {"encrypted", "the member is encrypted", ""},
    {"unsupported-feature", "this build cannot read the archive", ""},
    {"too-large", "the tabulet member declares ", ""},
};

} // namespace

std::string_view skip_reason_code(std::string_view reason) {
    for (const ReasonCode& entry : REASON_CODES) {
        if ((!entry.starts.empty() && reason.starts_with(entry.starts)) ||
            (!entry.contains.empty() && reason.find(entry.contains) != std::string_view::npos)) {
            return entry.code;
        }
    }
    return "other";
}

std::string_view skip_reason_code(const SkipNotice& skip) {
    switch (skip.kind) {
    case SkipNotice::Kind::LinkLoop:
        return "link-loop";
    case SkipNotice::Kind::Skipped:
        break;
    }
    return skip_reason_code(skip.reason);
}

Summary build_summary(const std::vector<SkipNotice>& skips, const MismatchTally& tally,
                      bool truncated) {
    Summary summary;
    summary.truncated = truncated;
    summary.skips = skips;
    summary.mismatch_counts.assign(tally.begin(), tally.end());
    summary.skipped.reserve(skips.size());
    for (const SkipNotice& skip : skips) {
        std::string path = display_text(skip.path);
        if (skip.kind == SkipNotice::Kind::LinkLoop) {
            summary.skipped.push_back(glossa::format_named(
                app_text::tr("skipped {path}: a link back into a folder it lies in; not followed"),
                {{"path", path}}));
            continue;
        }
        summary.skipped.push_back(glossa::format_named(app_text::tr("skipped {path}: {reason}"),
                                                       {{"path", path}, {"reason", skip.reason}}));
    }
    for (const auto& [key, count] : tally) {
        std::string rows = row_count_text(count);
        summary.mismatches.push_back(glossa::format_named(
            app_text::tr("{column}: {found} in {rows}, {against} in the query; not matched"),
            {{"column", key.column},
             {"found", type_class_name(key.found)},
             {"rows", rows},
             {"against", type_class_name(key.against)}}));
    }
    return summary;
}

std::string status_line(const Run& run) {
    std::string rows = row_count_text(run.released + run.rows.size());
    if (run.receiver) {
        return glossa::format_named(app_text::tr("{rows} so far…"), {{"rows", rows}});
    }
    if (!run.summary) {
        return rows;
    }
    const Summary& summary = *run.summary;
    std::string line = rows;
    constexpr std::string_view SEPARATOR = " \u00B7 ";
    if (summary.truncated && summary.held_more_than != 0) {
        std::string size = byte_size_text(summary.held_more_than);
        line += SEPARATOR;
        line += glossa::format_named(
            app_text::tr("stopped: the results hold more than {size}; narrow the query or add a "
                         "limit"),
            {{"size", size}});
    } else if (summary.truncated) {
        std::string most = std::to_string(ROW_CAP);
        line += SEPARATOR;
        line += glossa::format_named(
            app_text::tr("stopped at {most}; narrow the query or add a limit"), {{"most", most}});
    }
    if (!summary.skipped.empty()) {
        std::string n = std::to_string(summary.skipped.size());
        line += SEPARATOR;
        line += glossa::format_named(
            app_text::trn("{n} skipped", "{n} skipped", summary.skipped.size()), {{"n", n}});
    }
    if (!summary.mismatches.empty()) {
        std::string n = std::to_string(summary.mismatches.size());
        line += SEPARATOR;
        line += glossa::format_named(app_text::trn("{n} comparison across types",
                                                   "{n} comparisons across types",
                                                   summary.mismatches.size()),
                                     {{"n", n}});
    }
    return line;
}

} // namespace query
