// Following a watched run on the command line: each batch of changes becomes JSON lines, written
// at once.
#include "boxql_watch.hpp"

#include "query/live.hpp"
#include "row_format/cell.hpp"
#include "row_format/printer.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <variant>

namespace boxql_cli {

namespace {

// False once standard output is gone.
bool write_out(const std::string& text) {
    std::size_t done = 0;
    // One call may take only part of the text, so the loop goes on from the bytes already taken;
    // an empty text writes nothing and counts as success.
    while (done < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        // A signal came before anything was written: the same bytes are offered again instead of
        // taking the output for lost.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A change without a row is a removal and takes its path from the file name; with a row,
// `replaces` tells a change from an addition.
void change_line(row_format::RowPrinter& printer, const query::RowChange& change,
                 std::string& out) {
    out += "{\"op\":\"";
    out += !change.row ? "remove" : change.replaces ? "change" : "add";
    out += "\",\"path\":";
    row_format::append_json_text(out, change.row ? change.row->path
                                                 : query::display_text(change.file.native()));
    if (change.row) {
        out += ",\"row\":";
        std::string row;
        printer.row(*change.row, row);
        // A line break left at the end of the row would split the object over two lines.
        if (!row.empty() && row.back() == '\n') {
            row.pop_back();
        }
        out += row;
    }
    out += "}\n";
}

// {"watch":"live","text":"live"}: the watch's state, as the notices of --json are written.
std::string state_line(query::Run& run, const query::WatchState& state) {
    // Stored first, because live_status_text below is given only the run.
    run.live_view.state = state;
    run.live_view.watching = true;
    std::string_view code = "live";
    switch (state.kind) {
    case query::WatchState::Kind::Live:
        break;
    case query::WatchState::Kind::NetworkFs:
        code = "network-file-system";
        break;
    case query::WatchState::Kind::Removed:
        code = "folder-removed";
        break;
    case query::WatchState::Kind::CannotWatch:
        code = "cannot-watch";
        break;
    }
    std::string out = "{\"watch\":";
    row_format::append_json_text(out, code);
    // Two counts become one number: 3 and 2 are written as 5.
    out += ",\"unwatched\":" + std::to_string(state.unwatched_limit + state.unwatched_network);
    out += ",\"text\":";
    row_format::append_json_text(out, query::live_status_text(run));
    return out + "}\n";
}

} // namespace

int follow_changes(query::Run& run, const std::function<unsigned long()>& current,
                   const std::function<void(unsigned long)>& wait_past, bool rows_written) {
    row_format::RowPrinter printer(row_format::Format::Json);
    while (run.live) {
        // The count is taken before the queue is emptied. A message that comes in after the last
        // try_receive has then moved the counter past `seen`, and wait_past returns at once;
        // counted afterwards, that message could lie unread until the next wake-up.
        const unsigned long seen = current();
        std::string out;
        while (run.live) {
            auto message = run.live->try_receive();
            if (std::holds_alternative<query::Empty>(message)) {
                break;
            }
            if (std::holds_alternative<query::Closed>(message)) {
                // Ends both loops, but lines gathered before the close are still written below.
                run.live.reset();
                break;
            }
            auto& live = std::get<query::LiveMessage>(message);
            if (auto* state = std::get_if<query::WatchState>(&live)) {
                const std::string line = state_line(run, *state);
                std::fputs(line.c_str(), stderr);
            } else if (auto* changes = std::get_if<query::LiveChanges>(&live)) {
                for (const query::RowChange& change : changes->changes) {
                    change_line(printer, change, out);
                    // Once true it stays true; a removal carries no row and does not set it.
                    rows_written = rows_written || change.row.has_value();
                }
            }
        }
        if (!out.empty() && !write_out(out)) {
            return rows_written ? 0 : 1;
        }
        if (run.live) {
            wait_past(seen);
        }
    }
    return rows_written ? 0 : 1;
}

} // namespace boxql_cli
