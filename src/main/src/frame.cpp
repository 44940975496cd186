// The frame function and the panel bodies. Each panel draws from AppState and acts on what
// the user did in the same frame; nothing here waits on another thread.
#include "app/state.hpp"

#include "app_text/app_text.hpp"
#include "gui/memory.hpp"
#include "gui/panels.hpp"
#include "gui/widgets.hpp"

#include <imgui.h>

namespace app {

namespace {

using app_text::tr;

constexpr float PANEL_SPACE = 4.0f;
constexpr float DETAIL_WIDTH = 480.0f;
constexpr float DETAIL_MIN_WIDTH = 96.0f;

void take_folder_choice(AppState& state, const gui::GuiHandle& gui) {
    if (!state.folder_chooser) {
        return;
    }
    std::optional<FolderAnswer> answer;
    switch (state.folder_chooser->try_receive(answer)) {
    case OneShotReceiver<FolderAnswer>::Status::Pending:
        return;
    case OneShotReceiver<FolderAnswer>::Status::Closed:
        // The chooser ended without an answer: treat it as cancelled so a new one can open.
        state.folder_chooser.reset();
        return;
    case OneShotReceiver<FolderAnswer>::Status::Ready:
        state.folder_chooser.reset();
        if (answer && *answer) {
            set_folder(state, **answer, gui);
        }
        return;
    }
}

void folder_row(AppState& state, const gui::GuiHandle& gui) {
    if (gui::button(tr("Open folder…"))) {
        // The folder chooser thread starts here.
    }
    ImGui::SameLine();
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

void query_row(AppState& state, const gui::GuiHandle& gui) {
    // Running a query gives the field the focus back in the next frame.
    ImGuiID refocus_key = gui::memory_id("quirebox-query::refocus-query");
    bool& refocus = gui::memory().get_or_insert<bool>(refocus_key, false);
    bool take_focus = refocus;
    refocus = false;

    bool clicked = gui::button(tr("Run"));
    ImGui::SameLine();
    bool has_folder = state.folder.has_value();
    auto field = gui::text_field("query", state.query,
                                 {.hint = "select *",
                                  .enabled = has_folder,
                                  .width = -FLT_MIN,
                                  .take_focus = take_focus && has_folder});
    if (has_folder && (clicked || field.submitted)) {
        run_query(state, gui);
        gui::memory().insert<bool>(refocus_key, true);
    }
    if (state.query_message) {
        gui::error_label(*state.query_message);
    }
}

void status_panel(AppState& state) {
    if (!state.run) {
        gui::weak_label(tr("No query has been run."), true);
    }
    if (state.open_message) {
        gui::error_label(*state.open_message);
    }
}

void detail_pane(AppState& state) {
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, 0.0f));
    gui::space(8);
    if (!state.selection) {
        gui::weak_label(tr("Select a row."));
        return;
    }
}

void results_area(AppState& state) {
    if (!state.run) {
        gui::centred_weak_label(tr("Choose a folder, then run a query."));
        return;
    }
}

} // namespace

void frame(AppState& state, const gui::GuiHandle& gui) {
    take_folder_choice(state, gui);
    // The scan worker's channel is drained here once the query engine is wired in.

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
    gui::right_side_panel("detail", DETAIL_WIDTH, DETAIL_MIN_WIDTH, [&] { detail_pane(state); });
    gui::central_panel([&] { results_area(state); });
}

} // namespace app
