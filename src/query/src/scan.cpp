// The scan worker and the GUI side of a run.
#include "query/scan.hpp"

#include "qbox/container.hpp"
#include "qbox/file.hpp"
#include "threadname/threadname.hpp"

#include <thread>
#include <unordered_set>

namespace query {

static_assert(SCAN_TABULET_LIMIT == qbox::TABULET_LIMIT);
static_assert(ROW_CAP > 0 && BATCH_ROWS > 0);

std::string ScanStartError::text() const {
    return "cannot scan " + display_text(folder) + ": " + error.message();
}

std::optional<std::vector<std::string>> column_names(const boxql::Query& query) {
    if (!query.columns) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    names.reserve(query.columns->size());
    for (const boxql::Column& column : *query.columns) {
        names.push_back(column.alias ? *column.alias : boxql::path_text(column.path));
    }
    return names;
}

std::vector<std::string> derive_columns(const std::vector<Row>& rows) {
    std::vector<std::string> names;
    std::unordered_set<std::string_view> seen;
    for (const Row& row : rows) {
        for (const Cell& cell : row.cells) {
            if (seen.insert(cell.name).second) {
                names.push_back(cell.name);
            }
        }
    }
    return names;
}

std::expected<ScanState, ScanStartError> make_scan_state(boxql::Query query) {
    auto walk = start_walk(query.source, query.recursive);
    if (!walk) {
        return std::unexpected(ScanStartError{query.source, walk.error()});
    }
    ScanState state;
    state.walk = std::move(*walk);
    state.query = std::move(query);
    if (state.query.condition) {
        state.condition_keys = condition_root_keys(*state.query.condition);
    }
    return state;
}

namespace {

Row emit_row(ScanState& state, RowContext&& context, std::string file) {
    Row row = make_row(state.query, std::move(context));
    row.file = std::move(file);
    ++state.rows_emitted;
    return row;
}

} // namespace

std::optional<Row> next_row(ScanState& state) {
    if (state.query.limit && state.rows_emitted >= *state.query.limit) {
        return std::nullopt;
    }
    while (true) {
        if (state.abandoned && state.abandoned()) {
            return std::nullopt;
        }
        std::optional<Candidate> candidate = next_file(state.walk, state.skips);
        if (!candidate) {
            return std::nullopt;
        }
        if (!candidate->file) {
            state.skips.push_back(
                SkipNotice{std::move(candidate->relative),
                           qbox::ContainerError::io(candidate->file.error()).text()});
            continue;
        }
        auto document = qbox::read_tabulet(std::move(*candidate->file), state.tabulet_limit);
        if (!document) {
            state.skips.push_back(
                SkipNotice{std::move(candidate->relative), document.error().text()});
            continue;
        }
        state.keys.add(*document);
        std::string path_text = display_text(candidate->relative);
        if (!state.query.condition) {
            return emit_row(state,
                            RowContext(to_cell_value(std::move(*document)), std::move(path_text)),
                            std::move(candidate->relative));
        }
        // Only what the condition looks at is converted before it is known to match.
        RowContext context(convert_root_entries(*document, state.condition_keys),
                           std::move(path_text));
        if (evaluate(*state.query.condition, context, state.tally) != Truth::True) {
            continue;
        }
        context.tabulet =
            complete_root(*document, std::move(context.tabulet), state.condition_keys);
        return emit_row(state, std::move(context), std::move(candidate->relative));
    }
}

namespace {

void wake_up(const Wake& wake) {
    if (wake) {
        wake();
    }
}

void scan_worker(ScanState state, Sender<WorkerMessage> sender, Wake wake, ScanOptions options) {
    threadname::name_current_thread(SCAN_THREAD_NAME);
    // Checking before every file lets an abandoned run stop within one container's read instead
    // of walking the rest of the folder for nobody.
    state.abandoned = [&sender] { return !sender.receiver_alive(); };

    using Clock = std::chrono::steady_clock;
    std::vector<Row> batch;
    batch.reserve(BATCH_ROWS);
    Clock::time_point batch_start = Clock::now();
    std::size_t sent = 0;
    bool truncated = false;
    while (std::optional<Row> row = next_row(state)) {
        batch.push_back(std::move(*row));
        // The clock is read only when a row was found: a batch is never sent on a timer alone.
        if (batch.size() == BATCH_ROWS || Clock::now() - batch_start >= BATCH_INTERVAL) {
            std::size_t size = batch.size();
            if (!sender.send(Rows{std::move(batch)})) {
                return;
            }
            sent += size;
            batch = {};
            batch.reserve(BATCH_ROWS);
            batch_start = Clock::now();
            wake_up(wake);
        }
        if (options.row_cap && sent + batch.size() >= *options.row_cap) {
            truncated = true;
            break;
        }
    }
    if (!batch.empty()) {
        if (!sender.send(Rows{std::move(batch)})) {
            return;
        }
        wake_up(wake);
    }
    if (!sender.receiver_alive()) {
        return;
    }
    sender.send(Done{build_summary(state.skips, state.tally, truncated), state.keys.catalog()});
    wake_up(wake);
}

} // namespace

std::expected<Run, ScanStartError> start_scan(boxql::Query query, Wake wake, ScanOptions options) {
    std::string source = query.source;
    std::optional<std::vector<std::string>> names = column_names(query);
    auto state = make_scan_state(std::move(query));
    if (!state) {
        return std::unexpected(state.error());
    }
    auto [sender, receiver] = make_channel<WorkerMessage>();
    try {
        std::thread worker(scan_worker, std::move(*state), std::move(sender), std::move(wake),
                           options);
        worker.detach();
    } catch (const std::system_error& error) {
        return std::unexpected(ScanStartError{source, error.code()});
    }
    Run run;
    run.receiver.emplace(std::move(receiver));
    run.source = std::move(source);
    run.shown_columns = names.value_or(std::vector<std::string>{});
    run.query_columns = std::move(names);
    return run;
}

bool drain_run(Run& run) {
    if (!run.receiver) {
        return false;
    }
    bool changed = false;
    std::size_t first_new = run.rows.size();
    while (run.receiver) {
        auto message = run.receiver->try_receive();
        if (std::holds_alternative<Empty>(message)) {
            break;
        }
        changed = true;
        if (auto* received = std::get_if<WorkerMessage>(&message)) {
            if (auto* rows = std::get_if<Rows>(received)) {
                for (Row& row : rows->rows) {
                    run.rows.push_back(std::move(row));
                }
                continue;
            }
            Done& done = std::get<Done>(*received);
            run.summary = std::move(done.summary);
            run.keys = std::move(done.keys);
        } else {
            run.summary = Summary{};
        }
        run.receiver.reset();
    }
    if (changed && !run.query_columns) {
        // The same as derive_columns over all rows, because the shown columns were derived from
        // the rows before these: only the new rows can add names. A long run would otherwise
        // cost time quadratic in its rows.
        std::unordered_set<std::string_view> seen(run.shown_columns.begin(),
                                                  run.shown_columns.end());
        std::vector<std::string> added;
        for (std::size_t i = first_new; i < run.rows.size(); ++i) {
            for (const Cell& cell : run.rows[i].cells) {
                if (seen.insert(cell.name).second) {
                    added.push_back(cell.name);
                }
            }
        }
        for (std::string& name : added) {
            run.shown_columns.push_back(std::move(name));
        }
    }
    return changed;
}

} // namespace query
