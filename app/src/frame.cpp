// The frame function and the panel bodies. Each panel draws from AppState and acts on what
// the user did in the same frame; nothing here waits on another thread.
#include "app/state.hpp"

#include "app/detail_pane.hpp"
#include "app/live_results.hpp"
#include "app/query_row.hpp"
#include "app/results_table.hpp"
#include "app/window_focus.hpp"
#include "app_text/app_text.hpp"
#include "desktop/folder_chooser.hpp"
#include "glossa/glossa.hpp"
#include "gui/host.hpp"
#include "gui/memory.hpp"
#include "gui/panels.hpp"
#include "gui/widgets.hpp"
#include "textkit/space.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <numeric>

namespace app {

namespace {

using app_text::tr;

constexpr float PANEL_SPACE = 4.0f;
constexpr float DETAIL_WIDTH = 480.0f;
constexpr float DETAIL_MIN_WIDTH = 96.0f;
// At most this share of the window at first: 480 points of the 1040 of the first window, less
// at 200 % zoom or in the smallest window, so the table keeps room.
constexpr float DETAIL_SHARE = 0.47f;

// What the detail pane needs at least: its widest button with the panel's padding.
float detail_least_width() {
    const ImGuiStyle& style = ImGui::GetStyle();
    float widest = 0.0f;
    for (std::string_view text :
         {tr("Open content file"), tr("Open with…"), tr("Show in folder"), tr("Select a row.")}) {
        widest = std::max(widest, ImGui::CalcTextSize(text.data(), text.data() + text.size()).x);
    }
    return widest + 2.0f * (style.FramePadding.x + style.WindowPadding.x);
}

// The chooser's failure in the window's language: the parts the program writes itself are
// translated; what comes from elsewhere (the bus's or the system's error text) stays as it is.
std::string chooser_failure_text(const desktop::ChooserError& error) {
    using Kind = desktop::ChooserReason::Kind;
    if (error.reasons.empty()) {
        return error.text();
    }
    std::string out;
    for (const desktop::ChooserReason& reason : error.reasons) {
        if (!out.empty()) {
            out += "; ";
        }
        std::string_view text;
        switch (reason.kind) {
        case Kind::PortalError:
            text = tr("the desktop portal: {why}");
            break;
        case Kind::NoPortal:
            text = tr("no desktop portal on the session bus");
            break;
        case Kind::DialogClosed:
            text = tr("the folder chooser was closed");
            break;
        case Kind::PortalGone:
            text = tr("the desktop portal went away");
            break;
        case Kind::NoLocalFolder:
            text = tr("the desktop portal answered no local folder");
            break;
        case Kind::NotInstalled:
            text = tr("{program}: not installed");
            break;
        case Kind::ProgramError:
            text = tr("{program}: {why}");
            break;
        case Kind::EndedBySignal:
            text = tr("{program}: ended by signal {n}");
            break;
        case Kind::EndedWithStatus:
            text = tr("{program}: ended with status {n}");
            break;
        }
        out += glossa::format_named(
            text, {{"program", reason.program}, {"why", reason.detail}, {"n", reason.detail}});
    }
    return out;
}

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
        state.query_message =
            glossa::format_named(tr("No folder chooser could be shown: {why}"),
                                 {{"why", chooser_failure_text(answer->error())}}) +
            " " +
            std::string(tr("Type or paste a folder's path into the folder field and press "
                           "Enter."));
    } else if (const auto& folder = **answer) {
        set_folder(state, *folder, gui);
    }
}

// The "Open folder…" action: starts a chooser unless one is pending. A thread that cannot be
// started is not reported.
void open_folder_chooser(AppState& state) {
    if (!state.folder_chooser) {
        // The chooser's thread wakes the window with its answer, which would otherwise wait
        // for the next input.
        state.folder_chooser = desktop::PendingChooser::start(
            {std::string(tr("Choose a folder")), state.folder, state.parent_window, state.repaint});
    }
}

// The folder the row shows: the shown run's (a `from` clause names its own), else the folder.
std::optional<std::filesystem::path> shown_folder(const AppState& state) {
    if (state.run) {
        return std::filesystem::path(state.run->source);
    }
    return state.folder;
}

// A typed path as the file system takes it: blanks around it (a pasted line) dropped, "~" at
// its start the home folder.
std::filesystem::path typed_path(std::string_view text) {
    std::string path(textkit::trim_ascii(text));
    if ((path == "~" || path.starts_with("~/")) && std::getenv("HOME") != nullptr) {
        path = std::string(std::getenv("HOME")) + path.substr(1);
    }
    return std::filesystem::path(path);
}

// What the folder field holds while it is being edited, and what it showed when that began.
struct FolderDraft {
    std::string text;
    std::string shown;
};

// The folder as an editable field: Enter sets a typed or pasted path as the chooser's answer
// does, the way in when no chooser can be shown.
void folder_field(AppState& state, const gui::GuiHandle& gui) {
    WindowFocus& focus = window_focus();
    auto& draft =
        gui::memory().get_or_insert<FolderDraft>(gui::memory_id("quirebox-query::folder-draft"));
    const std::optional<std::filesystem::path> folder = shown_folder(state);
    const std::string shown = folder ? display_path(*folder) : std::string();
    const bool editing = gui::text_field_focused("folder");
    if (!editing) {
        draft = FolderDraft{shown, shown};
    }
    const bool take_focus = focus_wanted(FocusStop::Folder);
    auto field = gui::text_field("folder", draft.text,
                                 {.hint = tr("No folder chosen."),
                                  .width = -FLT_MIN,
                                  .take_focus = take_focus,
                                  .select_all = focus.select_text,
                                  .hint_is_label = true});
    focus.folder_field = field.id;
    if (take_focus) {
        take_focus_request();
    }
    if (field.focused) {
        focus.select_text = false;
    }
    if (field.submitted) {
        // Unchanged, it is the folder itself, whose name need not be UTF-8.
        const bool unchanged = folder && draft.text == draft.shown;
        set_folder(state, unchanged ? *folder : typed_path(draft.text), gui);
    }
}

void folder_row(AppState& state, const gui::GuiHandle& gui) {
    if (gui::button(tr("Open folder…"))) {
        open_folder_chooser(state);
    }
    ImGui::SameLine();
    // The box shows what the shown run did; a change runs the query with the new flag.
    bool shown_recursive = state.run ? state.run_recursive : state.recursive;
    if (gui::checkbox(tr("recursive"), shown_recursive)) {
        state.recursive = shown_recursive;
        run_query(state, gui);
    }
    WindowFocus& focus = window_focus();
    focus.recursive_box = ImGui::GetItemID();
    if (focus_wanted(FocusStop::Recursive)) {
        take_focus_request();
        gui::focus_last_item();
    }
    gui::hover_text(tr("Descend into subdirectories."));
    ImGui::SameLine();
    folder_field(state, gui);
}

// The notices, one line each, in a list of their own that scrolls: however many there are, the
// section takes at most about a third of the window, so the results and the detail pane stay in
// view, until the user drags its top edge (up to half the window). Its menu copies every notice.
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
    // The height the user dragged the top edge to (0: none yet).
    float& chosen =
        gui::memory().get_or_insert<float>(gui::memory_id("quirebox-query::notices-height"), 0.0f);
    const float highest =
        std::max(pitch, ImGui::GetIO().DisplaySize.y / 2.0f - ImGui::GetFrameHeightWithSpacing());
    const float height = chosen > 0.0f ? std::clamp(chosen, pitch, highest)
                                       : std::max(pitch, std::min(wanted, most));
    if (const float up = gui::top_edge_grip("notices edge"); up != 0.0f) {
        chosen = std::clamp(height + up, pitch, highest);
        gui::Host::current().mark_unsettled();
    }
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

// The status line; the piece that says the run stopped at its cap (or its memory budget),
// which asks the user to narrow the query, in the warning colour.
void status_row(const query::Run& run) {
    const std::string line = query::status_line(run);
    constexpr std::string_view SEPARATOR = " \u00B7 ";
    const std::size_t stop = line.find(SEPARATOR);
    if (!run.summary || !run.summary->truncated || stop == std::string::npos) {
        gui::label(line, true);
        return;
    }
    // The stop comes right after the row count.
    const std::size_t piece = stop + SEPARATOR.size();
    const std::size_t after = line.find(SEPARATOR, piece);
    gui::label(std::string_view(line).substr(0, piece));
    ImGui::SameLine(0.0f, 0.0f);
    gui::warning_label(std::string_view(line).substr(piece, after - piece), after == line.npos);
    if (after != line.npos) {
        ImGui::SameLine(0.0f, 0.0f);
        gui::label(std::string_view(line).substr(after), true);
    }
}

void status_panel(AppState& state) {
    if (!state.run) {
        gui::weak_label(tr("No query has been run."), true);
    } else {
        status_row(*state.run);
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
    window_keys(state, gui);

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
    gui::right_side_panel(
        "detail", DETAIL_WIDTH, DETAIL_MIN_WIDTH, [&] { show_detail_pane(state); }, DETAIL_SHARE,
        detail_least_width());
    gui::central_panel([&] { results_area(state); });
}

} // namespace app
