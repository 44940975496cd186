// The detail pane draws only what the detail reader found when the row was selected; the
// container file is touched again only by the open action, on its own thread.
#include "app/detail_pane.hpp"

#include "app/cell_text.hpp"
#include "app/window_focus.hpp"
#include "app_text/app_text.hpp"
#include "content_file/format_size.hpp"
#include "content_file/open_content.hpp"
#include "glossa/glossa.hpp"
#include "gui/host.hpp"
#include "gui/widgets.hpp"
#include "qbox/container.hpp"
#include "tabulet/tree.hpp"
#include "textkit/visible.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <filesystem>
#include <variant>

namespace app {

namespace {

using app_text::tr;

// Every key, value and comment is fixed and nothing can be added: the pane shows a container,
// which the program never changes, so a comment typed into would change nothing. Invisible
// format characters in texts (U+202E) are shown as escapes so a name cannot pose as another.
tabulet::ReadOnlyPolicy locked_policy() {
    return tabulet::ReadOnlyPolicy(
        [](std::string_view text) -> std::optional<std::string> {
            return textkit::visible_text(text);
        },
        tabulet::ReadOnlyPolicy::Comments::ReadOnly);
}

// The open action's button, or while it runs for this container how far it got and a way to
// stop it.
void open_action(AppState& state, const std::filesystem::path& container,
                 const ContainerDetail& detail) {
    if (state.opening && state.opening->container() == container) {
        const auto progress = state.opening->progress();
        gui::weak_label(
            glossa::format_named(tr("Extracting… {written} of {size}"),
                                 {{"written", content_file::format_size(progress.written)},
                                  {"size", content_file::format_size(progress.size)}}),
            true);
        if (gui::button(tr("Cancel"))) {
            state.opening.reset(); // stops and joins; the partial file goes with it
        }
        return;
    }
    if (gui::button(tr("Open content file"), !detail.problem && !state.opening)) {
        open_selected_content(state);
    }
    gui::hover_text(tr("Opens a read-only copy; the copy is removed when the program closes."));
    ImGui::SameLine();
    if (gui::button(tr("Open with…"), !detail.problem && !state.opening)) {
        open_selected_content(state, true);
    }
    gui::hover_text(tr("Asks which application opens the read-only copy."));
    ImGui::SameLine();
    if (gui::button(tr("Show in folder"), !state.showing)) {
        show_in_folder(state, container);
    }
}

void content_section(AppState& state, const std::filesystem::path& container,
                     ContainerDetail& detail) {
    gui::label(tr("Content file"));
    gui::label(detail.content_name, true);
    gui::weak_label(content_file::format_size(detail.content_size));
    if (detail.problem) {
        gui::weak_label(glossa::format_named(tr("This build cannot decode it: {why}"),
                                             {{"why", *detail.problem}}),
                        true);
    }
    gui::space(6);
    open_action(state, container, detail);
    gui::space(8);
    ImGui::Separator();
    gui::label(tr("Tabulet"));
    // The toolkit remembers open sections and the scroll position by identifier. Scoped by the
    // container, every container starts with its own default-open sections instead of those of
    // the one shown before, and finds its own state again when it is selected later.
    ImGui::PushID(container.c_str());
    // The tree's fields keep their widths; a row wider than the pane scrolls sideways.
    if (ImGui::BeginChild("tabulet-tree", ImVec2(0, 0), false,
                          ImGuiWindowFlags_HorizontalScrollbar)) {
        auto policy = locked_policy();
        tabulet::show_document_tree("tabulet-tree", detail.tabulet, policy);
        // ImGui gives a window the scroll bars its content needed in the frame before: content
        // of another size (a row just read, a section opened) asks for one more frame at once,
        // so the bars come without waiting for the next input.
        const ImGuiWindow* tree = ImGui::GetCurrentWindow();
        const ImVec2 drawn(tree->DC.CursorMaxPos.x - tree->DC.CursorStartPos.x,
                           tree->DC.CursorMaxPos.y - tree->DC.CursorStartPos.y);
        if (std::abs(drawn.x - tree->ContentSize.x) >= 1.0f ||
            std::abs(drawn.y - tree->ContentSize.y) >= 1.0f) {
            gui::Host::current().mark_unsettled();
        }
    }
    ImGui::EndChild();
    ImGui::PopID();
}

} // namespace

void show_detail_pane(AppState& state) {
    WindowFocus& focus = window_focus();
    focus.pane_window = ImGui::GetCurrentWindow()->ID;
    if (focus_wanted(FocusStop::Pane)) {
        // On its first button: arrow keys move from there, Space presses.
        take_focus_request();
        gui::focus_current_window(true);
    }
    // Claim the panel's whole width so the pane does not shrink to its contents.
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, 0.0f));
    gui::space(8);
    if (!state.selection) {
        gui::weak_label(tr("Select a row."));
        return;
    }
    SelectedRow& selection = *state.selection;
    // As the table shows it, so that "evil\u{202E}txt.qbox" does not read as "eviltxt.qbox".
    gui::strong_label(table_cell_text(selection.row_path), true);
    gui::space(8);
    if (!selection.detail) {
        gui::weak_label(tr("Reading…"));
        return;
    }
    // A row that left the results keeps what the pane showed, greyed, under the reason.
    if (selection.gone) {
        gui::weak_label(*selection.gone, true);
        gui::space(4);
        ImGui::BeginDisabled();
    }
    if (!*selection.detail) {
        gui::error_label(selection.detail->error().text());
    } else {
        content_section(state, selection.path, **selection.detail);
    }
    if (selection.gone) {
        ImGui::EndDisabled();
    }
}

void open_selected_content(AppState& state, bool ask) {
    if (!state.selection || !state.selection->detail || !*state.selection->detail ||
        (*state.selection->detail)->problem || state.opening) {
        return;
    }
    auto directory = content_file::content_directory(state.content_dir);
    if (!directory) {
        state.open_message = directory.error().text();
        return;
    }
    content_file::PortalRequest request{state.parent_window, ask, nullptr};
    if (ask) {
        request.fell_back = std::make_shared<std::atomic<bool>>(false);
    }
    state.open_fell_back = request.fell_back;
    state.opening.emplace(state.selection->path, *directory,
                          content_file::portal_launcher(state.opener_reaper, std::move(request)),
                          state.files.extract, state.repaint);
}

void show_in_folder(AppState& state, const std::filesystem::path& container) {
    if (state.showing) {
        return;
    }
    state.showing.emplace(container, state.parent_window,
                          content_file::desktop_launcher(state.opener_reaper), state.repaint);
}

} // namespace app
