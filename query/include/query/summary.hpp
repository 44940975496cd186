// What a finished scan noticed, as finished texts in the program's language: one notice per
// skipped file or folder, one per kind of comparison across types, and the truncation flag;
// and the status line a run shows while it goes and once it has ended.
#pragma once

#include "query/evaluate.hpp"
#include "query/walk.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace query {

struct Run; // query/run.hpp

struct Summary {
    std::vector<std::string> skipped;    // in walk order
    std::vector<std::string> mismatches; // in the tally's order
    bool truncated = false;              // the run stopped at ROW_CAP or at its memory budget
    // Not 0 when the run stopped because its rows held more than this many bytes.
    std::uint64_t held_more_than = 0;
    // The same notices as facts, for output that programs read (boxql --json): each skip as
    // the walk recorded it, and each comparison across types with its count.
    std::vector<SkipNotice> skips{};
    std::vector<std::pair<MismatchKey, std::uint64_t>> mismatch_counts{};
    friend bool operator==(const Summary&, const Summary&) = default;
};

// A stable English code for the reason of a skip, which programs can tell apart without reading
// the reason's text: "not-a-zip", "unreadable", "io-error", "not-toml", ... ("other" for a reason
// the table does not know). The codes live in one table in summary.cpp, beside the texts.
std::string_view skip_reason_code(std::string_view reason);
// The same for a notice of the walk's: "link-loop" for a link it did not follow.
std::string_view skip_reason_code(const SkipNotice& skip);

// Translated now, on the worker thread, not when shown.
Summary build_summary(const std::vector<SkipNotice>& skips, const MismatchTally& tally,
                      bool truncated);

// A path's bytes as UTF-8, every invalid sequence replaced by U+FFFD: the form in which the run's
// rows and notices show a path.
std::string display_text(std::string_view bytes);

// "1 row", "3 rows" (translated).
std::string row_count_text(std::uint64_t n);

// "240 rows so far…" while running; "5000 rows · stopped at 5000; … · 3 skipped" when done.
std::string status_line(const Run& run);

} // namespace query
