// Shared by the window benchmarks: the main window drawn headless through the program's own
// frame function, and a finished run of generated rows to draw.
#pragma once

#include "app/state.hpp"
#include "gui/host.hpp"
#include "gui/shell.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <string_view>

namespace bench_window {

struct Window {
    gui::GuiHandle gui = gui::make_gui_handle();
    gui::Host host{gui, 1.0f};
    app::AppState state;

    Window() {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1040, 680);
        io.DeltaTime = 1.0f / 60.0f;
        // Keyboard navigation is on, and ImGui then asks for a key map; keys are addressed by
        // their ImGuiKey value, as in the headless tests.
        for (int k = 0; k < ImGuiKey_COUNT; ++k) {
            io.KeyMap[k] = k;
        }
    }
    void frame() {
        host.begin_frame();
        app::frame(state, gui);
        host.end_frame();
    }
};

// A finished run over "/data": `rows` rows "folder/container-N.qbox" with the columns
// "column_0" to "column_{columns - 1}", the value of each cell given by `cell(row, column)`.
template <typename Cell> query::Run finished_run(int rows, int columns, Cell cell) {
    query::Run run;
    run.source = "/data";
    for (int c = 0; c < columns; ++c) {
        run.shown_columns.push_back("column_" + std::to_string(c));
    }
    for (int r = 0; r < rows; ++r) {
        query::Row row;
        row.path = "folder/container-" + std::to_string(r) + ".qbox";
        for (int c = 0; c < columns; ++c) {
            row.cells.push_back(
                {run.shown_columns[static_cast<std::size_t>(c)], query::CellValue(cell(r, c))});
        }
        run.rows.push_back(std::move(row));
    }
    run.summary = query::Summary{};
    return run;
}

// The first window whose name holds "results": the results table's child window.
inline ImGuiWindow* results_window() {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (std::string_view(w->Name).find("results") != std::string_view::npos) {
            return w;
        }
    }
    return nullptr;
}

} // namespace bench_window
