// The frame function and the panel bodies. Each panel draws from AppState and acts on what
// the user did in the same frame; nothing here waits on another thread.
#include "app/state.hpp"

#include "app/cell_text.hpp"
#include "app/detail_pane.hpp"
#include "app/folder_chooser.hpp"
#include "app/query_row.hpp"
#include "app_text/app_text.hpp"
#include "glossa/glossa.hpp"
#include "gui/memory.hpp"
#include "gui/panels.hpp"
#include "gui/widgets.hpp"

#include <imgui.h>

#include <algorithm>
#include <numeric>

namespace app {

namespace {

using app_text::tr;

// Runs one pass per frame: it first picks up a finished folder choice and whatever the scan has
// delivered, then draws the panels from the resulting state. Clicks feed back into that state
// through set_folder, run_query and select_row, so panels drawn later in the pass already see the
// change while earlier ones show it in the next frame. The results grid keeps its column widths in
// GUI memory between frames, since a width is known only after its text has been measured.
constexpr float PANEL_SPACE = 4.0f;
constexpr float DETAIL_WIDTH = 480.0f;
constexpr float DETAIL_MIN_WIDTH = 96.0f;

// Polls the one-shot channel without blocking. While the answer is pending the receiver stays in
// place, which is also what marks a chooser as open.
void take_folder_choice(AppState& state, const gui::GuiHandle& gui) {
    if (!state.folder_chooser) {
        return;
    }
    std::optional<FolderAnswer> answer;
    switch (state.folder_chooser->try_receive(answer)) {
    case OneShotReceiver<FolderAnswer>::Status::Pending:
        return;
    case OneShotReceiver<FolderAnswer>::Status::Closed:
        // The chooser ended without an answer: as if cancelled, so a new one can open.
        state.folder_chooser.reset();
        return;
    case OneShotReceiver<FolderAnswer>::Status::Ready:
        break;
    }
    // The channel answers once, so the receiver goes before the answer is handled and another
    // chooser can be opened. A cancel matches neither branch below and leaves folder and message
    // as they were.
    state.folder_chooser.reset();
    if (!*answer) {
        state.query_message = glossa::format_named(tr("No folder chooser could be shown: {why}"),
                                                   {{"why", answer->error().text()}});
    } else if (const auto& folder = **answer) {
        set_folder(state, *folder, gui);
    }
}

void folder_row(AppState& state, const gui::GuiHandle& gui) {
    if (gui::button(tr("Open folder…"))) {
        open_folder_chooser(state);
    }
    ImGui::SameLine();
    // The flag is part of the query's default source, so a toggle takes effect only through a new
    // run. With no folder chosen, run_query returns at once and the flag simply waits for the next
    // run.
    if (gui::checkbox(tr("recursive"), state.recursive)) {
        run_query(state, gui);
    }
    gui::hover_text(tr("Descend into subdirectories."));
    ImGui::SameLine();
    if (state.folder) {
        gui::label(display_path(*state.folder));
    } else {
        gui::weak_label(tr("No folder chosen."));
    }
}

void status_panel(AppState& state) {
    if (!state.run) {
        gui::weak_label(tr("No query has been run."), true);
    } else {
        gui::label(query::status_line(*state.run), true);
    }
    if (state.open_message) {
        gui::error_label(*state.open_message);
    }
    // The summary may be absent, so it is tested before its lists; with both lists empty the
    // section is not drawn.
    if (state.run && state.run->summary &&
        (!state.run->summary->skipped.empty() || !state.run->summary->mismatches.empty())) {
        if (gui::collapsing_section(tr("What the scan noticed"), "notices")) {
            for (const auto& text : state.run->summary->skipped) {
                gui::weak_label(text, true);
            }
            for (const auto& text : state.run->summary->mismatches) {
                gui::weak_label(text, true);
            }
        }
    }
}

// Column widths grow to the widest cell seen while these columns are shown, so that columns
// do not jump as rows scroll into view (only visible rows are drawn and measured).
struct GridWidths {
    // The columns that the widths were measured for; a differing list in the current run discards
    // them.
    std::vector<std::string> columns;
    // Parallel to columns, in pixels, without the gap between columns.
    std::vector<float> widths;
};

// The striped results grid: a header of strong labels and one row of selectable cells per
// result row. Returns the index of a clicked row.
std::optional<std::size_t> results_grid(const AppState& state) {
    // Requires a run; results_area checks for one before calling.
    const query::Run& run = *state.run;
    const auto& columns = run.shown_columns;
    std::optional<std::size_t> clicked;
    ImGui::BeginChild("results", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);

    auto& grid = gui::memory().get_or_insert<GridWidths>(ImGui::GetID("widths"));
    // Also true on first use with a non-empty column list. The assign keeps widths the same length
    // as columns, which the indexing below relies on.
    if (grid.columns != columns) {
        grid.columns = columns;
        grid.widths.assign(columns.size(), 0.0f);
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    const float gap = style.ItemSpacing.x * 2.0f;
    std::vector<float> x(columns.size());
    float left = ImGui::GetCursorPosX();
    // Positions come from widths measured in earlier frames, so a wider cell found now moves its
    // neighbours in the next frame. With widths 40 and 60, a gap of 16 and a start at 0, the
    // columns sit at 0 and 56 and left ends at 132.
    for (std::size_t c = 0; c < columns.size(); ++c) {
        x[c] = left;
        left += grid.widths[c] + gap;
    }
    // Stripes span the whole visible width even when the columns are narrower.
    const float total = std::max(left, ImGui::GetContentRegionAvail().x);
    const float first_x = x.empty() ? left : x[0];

    float y = ImGui::GetCursorPosY();
    for (std::size_t c = 0; c < columns.size(); ++c) {
        ImGui::SetCursorPos(ImVec2(x[c], y));
        gui::strong_label(columns[c]);
        grid.widths[c] = std::max(grid.widths[c], ImGui::GetItemRectSize().x);
    }
    // The clipper takes its starting height from the cursor, so the cursor has to be below the
    // header before Begin.
    ImGui::SetCursorPos(ImVec2(first_x, y + ImGui::GetTextLineHeightWithSpacing()));

    // The clipper works out the visible rows from this one height, so each row must advance the
    // cursor by exactly this much.
    const float pitch = ImGui::GetTextLineHeightWithSpacing();
    const float view_left = ImGui::GetScrollX();
    const float view_right = view_left + ImGui::GetWindowWidth();
    const ImU32 stripe = ImGui::GetColorU32(ImGuiCol_TableRowBgAlt);
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(run.rows.size()), pitch);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const query::Row& row = run.rows[static_cast<std::size_t>(i)];
            float row_y = ImGui::GetCursorPosY();
            if (i % 2 == 1) {
                ImVec2 screen = ImGui::GetCursorScreenPos();
                // The draw list takes screen coordinates while first_x is relative to the scrolled
                // content, hence the window position and scroll offset. The stripe is drawn before
                // the cells so that their text lies on top.
                screen.x = ImGui::GetWindowPos().x - ImGui::GetScrollX() + first_x;
                ImGui::GetWindowDrawList()->AddRectFilled(
                    screen, ImVec2(screen.x + total, screen.y + pitch), stripe);
            }
            // Names that are not UTF-8 can display alike, so the file decides, not the text.
            bool selected = state.selection && state.selection->row_path == row.path &&
                            state.selection->path == std::filesystem::path(run.source) / row.file;
            // Row and column ids keep cells with equal text apart; otherwise they would share one
            // widget identity.
            ImGui::PushID(i);
            for (std::size_t c = 0; c < columns.size(); ++c) {
                // Both sides are content coordinates. A column at 56 with width 60 and gap 16 ends
                // at 132, so it is skipped once the view starts beyond that.
                if (x[c] > view_right || x[c] + grid.widths[c] + gap < view_left) {
                    continue; // scrolled out sideways
                }
                ImGui::SetCursorPos(ImVec2(x[c], row_y));
                ImGui::PushID(static_cast<int>(c));
                std::string text = table_cell_text(query::cell_text(row, columns[c]));
                // Including the gap makes the space between two columns clickable as well.
                if (gui::selectable(text, selected, grid.widths[c] + gap)) {
                    clicked = static_cast<std::size_t>(i);
                }
                ImGui::PopID();
                // Passing false measures text after "##" too, which ImGui would otherwise treat as
                // a hidden label suffix.
                grid.widths[c] =
                    std::max(grid.widths[c], ImGui::CalcTextSize(text.c_str(), nullptr, false).x);
            }
            ImGui::PopID();
            // Set explicitly because the cells move the cursor, or leave it alone when all are
            // skipped.
            ImGui::SetCursorPos(ImVec2(first_x, row_y + pitch));
        }
    }
    clipper.End();
    ImGui::EndChild();
    return clicked;
}

void results_area(AppState& state) {
    if (!state.run) {
        gui::centred_weak_label(tr("Choose a folder, then run a query."));
        return;
    }
    const query::Run& run = *state.run;
    // A query with known columns but no rows yet goes on to the grid and shows its header. A
    // receiver still held means that the scan has not finished.
    if (run.rows.empty() && run.shown_columns.empty()) {
        gui::centred_weak_label(run.receiver ? tr("Scanning…") : tr("Nothing matched."));
        return;
    }
    // The selection changes after the grid is drawn, so the highlight and the detail pane, drawn
    // earlier, follow in the next frame.
    if (auto clicked = results_grid(state)) {
        select_row(state, *clicked);
    }
}

} // namespace

void frame(AppState& state, const gui::GuiHandle& gui) {
    take_folder_choice(state, gui);
    // Tested after the folder choice, which may just have started or dropped a run. Draining here
    // lets the panels below start from the same rows.
    if (state.run) {
        query::drain_run(*state.run);
        take_run_keys(state);
    }

    gui::top_panel("top 1", [&] {
        gui::space(PANEL_SPACE);
        folder_row(state, gui);
        gui::space(PANEL_SPACE);
    });
    gui::top_panel("top 2", [&] {
        gui::space(PANEL_SPACE);
        query_row(state, gui);
        gui::space(PANEL_SPACE);
    });
    gui::bottom_panel("bottom", [&] {
        gui::space(PANEL_SPACE);
        status_panel(state);
        gui::space(PANEL_SPACE);
    });
    gui::right_side_panel("detail", DETAIL_WIDTH, DETAIL_MIN_WIDTH,
                          [&] { show_detail_pane(state); });
    gui::central_panel([&] { results_area(state); });
}

} // namespace app
