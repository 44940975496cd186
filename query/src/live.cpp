// The GUI side of a watching run: taking the worker's changes into the run's rows in walk
// order, the marks of changed rows and the watch's part of the status line.
#include "query/live.hpp"

#include "query/run.hpp"
#include "query/scan.hpp"

#include "app_text/app_text.hpp"
#include "glossa/glossa.hpp"

#include <linux/magic.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>

namespace query {

// Brings the worker's messages into a run and tells the view what to show of them. drain_live
// empties the live channel once the run's own receiver is gone, puts each row change in place
// through apply, and leaves states, marks and times in run.live_view, which row_marked and
// live_status_text only read. The binary search in apply works only while the rows stay sorted by
// walk_order_less, the order the worker's maps use too. network_file_system serves the worker
// instead, which asks it before watching a folder.
bool walk_order_less(std::string_view a, std::string_view b) {
    while (true) {
        // Names are compared one folder level at a time, because '.' sorts before '/' as a byte: a
        // plain comparison puts "a.txt" before "a/b" and could split a folder from its contents.
        // Here "a" is compared with "a.txt", so "a/b" comes first. Without a slash, find gives
        // npos, and min turns that into the end of the text.
        const std::size_t a_end = std::min(a.find('/'), a.size());
        const std::size_t b_end = std::min(b.find('/'), b.size());
        const int order = a.substr(0, a_end).compare(b.substr(0, b_end));
        if (order != 0) {
            return order < 0;
        }
        // The same name: the one that ends here (the folder itself) comes first.
        if (a_end == a.size() || b_end == b.size()) {
            // Equal paths give false both ways, as std::lower_bound and std::map require of an
            // ordering.
            return a_end == a.size() && b_end != b.size();
        }
        // Both paths have a slash at this point, so skipping one character past the name stays
        // inside the text.
        a.remove_prefix(a_end + 1);
        b.remove_prefix(b_end + 1);
    }
}

std::optional<std::string_view> network_file_system(long type) {
    struct Known {
        std::uint32_t magic;
        std::string_view name;
    };
    static constexpr std::array<Known, 11> KNOWN{{
        {NFS_SUPER_MAGIC, "NFS"},
        {SMB_SUPER_MAGIC, "SMB"},
        {CIFS_SUPER_MAGIC, "CIFS"},
        {SMB2_SUPER_MAGIC, "SMB2"},
        {FUSE_SUPER_MAGIC, "FUSE"},
        {V9FS_MAGIC, "9P"},
        {CEPH_SUPER_MAGIC, "Ceph"},
        {AFS_SUPER_MAGIC, "AFS"},
        {AFS_FS_MAGIC, "AFS"},
        {CODA_SUPER_MAGIC, "Coda"},
        {NCP_SUPER_MAGIC, "NCP"},
    }};
    // Some of these numbers have the top bit set, so a signed type may hold them as negative
    // values; cutting both sides to 32 unsigned bits makes them compare equal.
    const auto magic = static_cast<std::uint32_t>(type);
    for (const Known& known : KNOWN) {
        if (known.magic == magic) {
            return known.name;
        }
    }
    return std::nullopt;
}

namespace {

// Gives the local time of day without a date. The eight characters and the closing null fit the
// buffer of 16; strftime would return 0, and the text be empty, if they did not.
std::string clock_text(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    std::array<char, 16> text{};
    const std::size_t length = std::strftime(text.data(), text.size(), "%H:%M:%S", &local);
    return std::string(text.data(), length);
}

// Puts one change into the rows, which are in walk order.
void apply(std::vector<Row>& rows, RowChange& change) {
    const std::string& key = change.file.native();
    // Finds the first row that does not come before the key: either the file's own row or the
    // place where a new one keeps the order.
    auto at =
        std::lower_bound(rows.begin(), rows.end(), key, [](const Row& row, const std::string& k) {
            return walk_order_less(row.file.native(), k);
        });
    const bool found = at != rows.end() && at->file.native() == key;
    if (change.row) {
        if (found) {
            *at = std::move(*change.row);
        } else {
            rows.insert(at, std::move(*change.row));
        }
    } else if (found) {
        // A removal for a file that has no row changes nothing.
        rows.erase(at);
    }
}

} // namespace

// Returns the changes made, in the order they were applied, with the cells left out since they now
// live in run.rows. The list is empty when nothing arrived or the run is still sending rows.
std::vector<RowChange> drain_live(Run& run) {
    std::vector<RowChange> applied;
    LiveView& view = run.live_view;
    const auto now = std::chrono::steady_clock::now();
    // Old marks go before the early return below, so they fade even when no message is waiting.
    std::erase_if(view.marked, [&](const auto& mark) { return now - mark.second >= LIVE_MARK; });
    // What arrives while the run still sends rows waits for its end: the changes are made
    // against the rows of the whole run.
    if (!run.live || run.receiver) {
        return applied;
    }
    bool changed = false;
    while (run.live) {
        auto message = run.live->try_receive();
        if (std::holds_alternative<Empty>(message)) {
            break;
        }
        if (std::holds_alternative<Closed>(message)) {
            // The worker has ended. Progress is cleared because no end message can follow, but
            // view.state stays, so that a last word such as the folder's removal is still shown.
            run.live.reset();
            view.working.reset();
            break;
        }
        std::visit(
            [&](auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, WatchState>) {
                    view.state = std::move(value);
                    view.watching = true;
                } else if constexpr (std::is_same_v<T, LiveProgress>) {
                    view.working = value;
                } else {
                    for (RowChange& change : value.changes) {
                        // Copied because the path is still needed for the marks after apply and is
                        // then moved into the returned change.
                        std::filesystem::path file = change.file;
                        const bool row = change.row.has_value();
                        apply(run.rows, change);
                        // Keeps at most one mark for a file. row_marked stops at the first match,
                        // so an older mark left in front would hide the new one.
                        std::erase_if(view.marked,
                                      [&](const auto& mark) { return mark.first == file; });
                        if (row) {
                            view.marked.emplace_back(file, now);
                        }
                        change.row.reset(); // moved into the rows
                        applied.push_back(
                            RowChange{std::move(file), std::nullopt, change.gone, change.replaces});
                        if (row) {
                            applied.back().row.emplace(); // says "a row", without its cells
                        }
                    }
                    // The time moves only when rows or the summary changed; a message that merely
                    // ends the progress or brings new key paths leaves it alone.
                    if (!value.changes.empty() || run.summary != value.summary) {
                        view.updated = clock_text(std::chrono::system_clock::now());
                    }
                    run.summary = std::move(value.summary);
                    // No catalog means the worker has none to offer, so the key paths already held
                    // stay.
                    if (value.keys) {
                        run.keys = std::move(value.keys);
                    }
                    // The worker sends a closing message after any progress of a finished batch,
                    // even with no changes in it, and this is where the progress text ends.
                    view.working.reset();
                    changed = true;
                }
            },
            std::get<LiveMessage>(message));
    }
    // Done once after all messages, since deriving the columns looks at the whole set of rows.
    // Columns named by the query stay as they are.
    if (changed && !run.query_columns) {
        run.shown_columns = derive_columns(run.rows);
    }
    return applied;
}

// The age is tested again here because drain_live removes old marks only when it runs, and `now`
// may be later than that.
bool row_marked(const Run& run, const Row& row, std::chrono::steady_clock::time_point now) {
    for (const auto& [file, when] : run.live_view.marked) {
        if (file == row.file) {
            return now - when < LIVE_MARK;
        }
    }
    return false;
}

// Empty until the run has ended and the worker has sent its first state. The kinds that are not
// live return a single sentence; only Live goes on to the progress and the counts of unwatched
// folders.
std::string live_status_text(const Run& run) {
    const LiveView& view = run.live_view;
    if (run.receiver || !view.watching) {
        return {};
    }
    const WatchState& state = view.state;
    switch (state.kind) {
    case WatchState::Kind::NetworkFs:
        return glossa::format_named(
            app_text::tr(
                "not live: {fs} file systems do not report changes; press F5 or Run to refresh"),
            {{"fs", state.why}});
    case WatchState::Kind::Removed:
        return std::string(app_text::tr("not live: the folder was removed or unmounted"));
    case WatchState::Kind::CannotWatch:
        return glossa::format_named(app_text::tr("not live: cannot watch the folder: {why}"),
                                    {{"why", state.why}});
    case WatchState::Kind::Live:
        break;
    }
    std::string text;
    if (view.working) {
        // The worker sends a total of 0 when it walks the whole folder again and cannot know the
        // number of files ahead.
        if (view.working->total == 0) {
            text = std::string(app_text::tr("updating…"));
        } else {
            const std::string done = std::to_string(view.working->done);
            const std::string total = std::to_string(view.working->total);
            text = glossa::format_named(app_text::tr("updating {done} of {total}…"),
                                        {{"done", done}, {"total", total}});
        }
    } else if (view.updated.empty()) {
        text = std::string(app_text::tr("live"));
    } else {
        text = glossa::format_named(app_text::tr("live, updated {time}"), {{"time", view.updated}});
    }
    constexpr std::string_view SEPARATOR = " \u00B7 ";
    // Both counts can follow the main text, for example "live, updated 14:03:07 · 2 folders not
    // watched (the system's limit of watches)".
    if (state.unwatched_limit > 0) {
        const std::string n = std::to_string(state.unwatched_limit);
        text += SEPARATOR;
        text += glossa::format_named(
            app_text::trn("{n} folder not watched (the system's limit of watches)",
                          "{n} folders not watched (the system's limit of watches)",
                          state.unwatched_limit),
            {{"n", n}});
    }
    if (state.unwatched_network > 0) {
        const std::string n = std::to_string(state.unwatched_network);
        text += SEPARATOR;
        text +=
            glossa::format_named(app_text::trn("{n} folder on a network file system not watched",
                                               "{n} folders on network file systems not watched",
                                               state.unwatched_network),
                                 {{"n", n}});
    }
    return text;
}

} // namespace query
