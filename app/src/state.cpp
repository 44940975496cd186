// set_folder, run_query and taking in the run's messages, the selection with its workers and the
// display form of paths.
#include "app/state.hpp"

#include "app/container_file.hpp"
#include "app/live_results.hpp"
#include "app/query_row.hpp"

#include "app_text/app_text.hpp"
#include "boxql/query.hpp"
#include "glossa/glossa.hpp"
#include "query/scan.hpp"
#include "query/summary.hpp"

#include <system_error>

namespace app {

void set_folder(AppState& state, const std::filesystem::path& path, const gui::GuiHandle& gui) {
    std::error_code ec;
    // With an error code passed in, a path that cannot be examined throws nothing and counts as no
    // folder, so the previous folder and run stay as they were.
    if (!path.empty() && std::filesystem::is_directory(path, ec)) {
        state.folder = path;
        clear_selection(state);
        run_query(state, gui);
        return;
    }
    state.query_message = glossa::format_named(app_text::tr("{path} is not a folder."),
                                               {{"path", display_path(path)}});
}

void drop_path(AppState& state, const std::filesystem::path& path, const gui::GuiHandle& gui) {
    if (is_container_file(path)) {
        // A bare file name, as a shell passes one, is in the working folder.
        std::error_code ec;
        // With /data as working folder, "a.qbox" becomes "/data/a.qbox" and its parent "/data".
        // The bare name's own parent is empty, which set_folder refuses.
        std::filesystem::path whole = std::filesystem::absolute(path, ec);
        set_folder(state, ec ? path.parent_path() : whole.parent_path(), gui);
        return;
    }
    set_folder(state, path, gui);
}

namespace {

// The window drops a run here, never by waiting for its worker on its own thread.
void retire_run(AppState& state) {
    if (state.run) {
        // Moving out of the optional leaves it engaged, so the reset that follows is what makes
        // state.run read as no run.
        state.retired_runs.retire(std::move(*state.run));
        state.run.reset();
    }
}

} // namespace

void run_query(AppState& state, const gui::GuiHandle& gui) {
    if (!state.folder) {
        return;
    }
    state.open_message.reset();
    // Comes before parsing, so a query with a mistake in it is handed to the history too.
    remember_query(state.query_history, state.query);
    auto parsed =
        boxql::parse(state.query, boxql::DefaultSource{state.folder->string(), state.recursive});
    if (!parsed) {
        // The last run's rows, status and selection stay on screen under the message until a
        // query runs: a typo costs nothing of what was found.
        state.query_message = parsed.error().text();
        state.query_error =
            QueryErrorPlace{state.query, parsed.error().offset, *state.query_message};
        return;
    }
    state.query_message.reset();
    // Read now because the parsed query is moved into start_scan next.
    const bool recursive = parsed->recursive;
    auto started = query::start_scan(
        std::move(*parsed),
        [gui] {
            if (gui) {
                gui->request_repaint();
            }
        },
        window_scan_options());
    if (!started) {
        state.query_message = started.error().text();
        retire_run(state);
        return;
    }
    // The old run leaves only once its successor has started or failed to start, never for a parse
    // error.
    retire_run(state);
    state.run = std::move(*started);
    state.run_recursive = recursive;
    clear_selection(state);
    state.results_order = {};
    // A row awaited by QuireboxApp belongs to one run number; raising it here makes
    // select_wanted_row give up after a new query.
    ++state.run_serial;
}

void select_row(AppState& state, std::size_t row_index) {
    if (!state.run || row_index >= state.run->rows.size()) {
        return;
    }
    state.open_message.reset();
    const query::Row& row = state.run->rows[row_index];
    SelectedRow selected{std::filesystem::path(state.run->source) / row.file, row.path,
                         std::nullopt};
    // Selecting another container abandons an opening still under way; selecting the same one
    // again lets it go on.
    if (state.opening && state.opening->container() != selected.path) {
        state.opening.reset();
    }
    if (!state.detail_reader) {
        state.detail_reader.emplace(state.files.read_detail, state.repaint);
    }
    // If one row was requested under ticket 4 and the next under 5, a late answer marked 4 no
    // longer matches and is dropped.
    state.detail_reader->request(++state.selection_ticket, selected.path);
    state.selection = std::move(selected);
}

void clear_selection(AppState& state) {
    state.selection.reset();
    state.opening.reset();
    if (state.detail_reader) {
        state.detail_reader->cancel();
    }
}

void take_worker_answers(AppState& state) {
    if (state.detail_reader) {
        // clear_selection leaves the ticket number unchanged, so a matching ticket is not enough:
        // there must still be a selection to receive the detail.
        if (auto answer = state.detail_reader->take();
            answer && answer->ticket == state.selection_ticket && state.selection) {
            state.selection->detail = std::move(answer->read);
        }
    }
    if (state.opening) {
        // The outer optional is empty until the worker has an outcome; the inner result then tells
        // success from failure.
        if (auto outcome = state.opening->take_outcome()) {
            if (!*outcome) {
                state.open_message = outcome->error().text();
            } else if (state.open_fell_back && state.open_fell_back->load()) {
                state.open_message = app_text::tr("No desktop portal could ask which application "
                                                  "to use; opened with the default one.");
            }
            state.open_fell_back.reset();
            state.opening.reset();
        }
    }
    if (state.showing) {
        if (auto outcome = state.showing->take_outcome()) {
            if (!*outcome) {
                state.open_message = outcome->error().text();
            }
            state.showing.reset();
        }
    }
}

void take_run_messages(AppState& state) {
    if (state.run) {
        query::drain_run(*state.run);
        take_live_changes(state);
        take_run_keys(state);
    }
}

bool work_pending(const AppState& state) {
    // A detail that arrived as a failure also counts as arrived, so a failed read does not keep
    // this true.
    return (state.selection && !state.selection->detail) || state.opening.has_value() ||
           state.showing.has_value();
}

std::string display_path(const std::filesystem::path& path) {
    // The same display form as the rows and notices of a scan.
    return query::display_text(path.native());
}

} // namespace app
