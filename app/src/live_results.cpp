// Live results in the window: the watch's row changes, the selection that follows them and the
// mark of changed rows.
#include "app/live_results.hpp"

#include "app_text/app_text.hpp"
#include "gui/widgets.hpp"
#include "query/live.hpp"
#include "query/summary.hpp"

#include <imgui.h>

#include <chrono>

namespace app {

query::ScanOptions window_scan_options() {
    query::ScanOptions options;
    options.watch = true;
    return options;
}

void take_live_changes(AppState& state) {
    if (!state.run) {
        return;
    }
    const std::vector<query::RowChange> changes = query::drain_live(*state.run);
    if (changes.empty()) {
        return;
    }
    // Rows were replaced or removed, not only added: the order is made again.
    state.results_order.set_key(state.results_order.key);
    if (!state.selection) {
        return;
    }
    SelectedRow& selection = *state.selection;
    for (const query::RowChange& change : changes) {
        if (std::filesystem::path(state.run->source) / change.file != selection.path) {
            continue;
        }
        if (change.row) {
            selection.gone.reset();
            if (state.detail_reader) {
                state.detail_reader->request(++state.selection_ticket, selection.path);
            }
        } else {
            selection.gone =
                std::string(change.gone ? app_text::tr("This container was removed.")
                                        : app_text::tr("This container no longer matches "
                                                       "the query."));
        }
    }
}

void live_status(const query::Run& run) {
    const std::string live = query::live_status_text(run);
    if (!live.empty()) {
        ImGui::SameLine();
        gui::weak_label(live, true);
    }
}

void mark_if_changed(const query::Run& run, const query::Row& row) {
    if (run.live_view.marked.empty() ||
        !query::row_marked(run, row, std::chrono::steady_clock::now())) {
        return;
    }
    // The selection's colour, faint: seen at a glance, and nothing like a selected row.
    ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg1,
                           ImGui::GetColorU32(ImGuiCol_PlotHistogram, 0.22f));
}

} // namespace app
