// The frame function and the panel bodies. Each panel draws from AppState and acts on what
// the user did in the same frame; nothing here waits on another thread.
#include "app/state.hpp"

#include "app/detail_pane.hpp"
#include "app/live_results.hpp"
#include "app/query_row.hpp"
#include "app/results_table.hpp"
#include "app_text/app_text.hpp"
#include "desktop/folder_chooser.hpp"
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

constexpr float PANEL_SPACE = 4.0f;
constexpr float DETAIL_WIDTH = 480.0f;
constexpr float DETAIL_MIN_WIDTH = 96.0f;

void take_folder_choice(AppState& state, const gui::GuiHandle& gui) {
    if (!state.folder_chooser) {
        return;
    }
    std::optional<desktop::FolderAnswer> answer;
    switch (state.folder_chooser->try_receive(answer)) {
    case desktop::OneShotReceiver<desktop::FolderAnswer>::Status::Pending:
        return;
    case desktop::OneShotReceiver<desktop::FolderAnswer>::Status::Closed:
        // The chooser ended without an answer: as if cancelled, so a new one can open.
        state.folder_chooser.reset();
        return;
    case desktop::OneShotReceiver<desktop::FolderAnswer>::Status::Ready:
        break;
    }
    state.folder_chooser.reset();
    if (!*answer) {
        state.query_message = glossa::format_named(tr("No folder chooser could be shown: {why}"),
                                                   {{"why", answer->error().text()}});
    } else if (const auto& folder = **answer) {
        set_folder(state, *folder, gui);
    }
}

// The "Open folder…" action: starts a chooser unless one is pending. A thread that cannot be
// started is not reported.
void open_folder_chooser(AppState& state) {
    if (!state.folder_chooser) {
        state.folder_chooser = desktop::PendingChooser::start(
            {std::string(tr("Choose a folder")), state.folder, state.parent_window});
    }
}

void folder_row(AppState& state, const gui::GuiHandle& gui) {
    if (gui::button(tr("Open folder…"))) {
        open_folder_chooser(state);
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

// The notices, one line each, in a list of their own that scrolls: however many there are, the
// section takes at most about a third of the window, so the results and the detail pane stay in
// view. Its menu copies every notice.
void notices_list(const query::Summary& summary) {
    const std::size_t count = summary.skipped.size() + summary.mismatches.size();
    auto text_at = [&](std::size_t i) -> const std::string& {
        return i < summary.skipped.size() ? summary.skipped[i]
                                          : summary.mismatches[i - summary.skipped.size()];
    };
    const ImGuiStyle& style = ImGui::GetStyle();
    const float pitch = ImGui::GetTextLineHeightWithSpacing();
    const float most = ImGui::GetIO().DisplaySize.y / 3.0f - ImGui::GetFrameHeightWithSpacing();
    const float wanted = pitch * static_cast<float>(count) + style.ScrollbarSize;
    const float height = std::max(pitch, std::min(wanted, most));
    ImGui::BeginChild("notices list", ImVec2(0.0f, height), false,
                      ImGuiWindowFlags_HorizontalScrollbar);
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(count), pitch);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            gui::weak_label(text_at(static_cast<std::size_t>(i)));
        }
    }
    clipper.End();
    if (ImGui::BeginPopupContextWindow("notices menu")) {
        if (gui::menu_item(tr("Copy all notices"))) {
            std::string all;
            for (std::size_t i = 0; i < count; ++i) {
                all += text_at(i);
                if (i + 1 < count) {
                    all += '\n';
                }
            }
            ImGui::SetClipboardText(all.c_str());
        }
        ImGui::EndPopup();
    }
    ImGui::EndChild();
}

void status_panel(AppState& state) {
    if (!state.run) {
        gui::weak_label(tr("No query has been run."), true);
    } else {
        gui::label(query::status_line(*state.run), true);
        live_status(*state.run);
    }
    if (state.open_message) {
        gui::error_label(*state.open_message);
    }
    if (state.run && state.run->summary &&
        (!state.run->summary->skipped.empty() || !state.run->summary->mismatches.empty())) {
        if (gui::collapsing_section(tr("What the scan noticed"), "notices")) {
            notices_list(*state.run->summary);
        }
    }
}

void results_area(AppState& state) {
    if (!state.run) {
        gui::centred_weak_label(tr("Choose a folder, then run a query."));
        return;
    }
    const query::Run& run = *state.run;
    if (run.rows.empty() && run.shown_columns.empty()) {
        gui::centred_weak_label(run.receiver ? tr("Scanning…") : tr("Nothing matched."));
        return;
    }
    show_results_table(state);
}

} // namespace

void frame(AppState& state, const gui::GuiHandle& gui) {
    take_folder_choice(state, gui);
    take_worker_answers(state);
    take_run_messages(state);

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
