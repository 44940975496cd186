// The results table: a Dear ImGui table with a frozen header row, striped rows, resizable
// columns, a selectable per row spanning all its columns, sorting by a header click, keyboard
// movement and a copy menu.
//
// ImGui's tables hold at most 64 columns, and a `select *` over wide Tabulets can show tens of
// thousands. So the table holds only the columns in view: a window of at most 62 of them, with a
// spacer column on each side as wide as the columns it stands for, so that the table scrolls
// sideways over the whole width. The widths are the table's own memory (column by column, by
// name), handed to ImGui every frame; a width the user dragged is taken back from ImGui.
#include "app/results_table.hpp"

#include "app/cell_text.hpp"
#include "app/detail_pane.hpp"
#include "app/live_results.hpp"
#include "app/window_focus.hpp"
#include "app_text/app_text.hpp"
#include "glossa/glossa.hpp"
#include "gui/bidi.hpp"
#include "gui/host.hpp"
#include "gui/memory.hpp"
#include "gui/widgets.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <tuple>
#include <unordered_map>

namespace app {

namespace {

using app_text::tr;

constexpr int TABLE_COLUMNS = IMGUI_TABLE_MAX_COLUMNS;
constexpr std::size_t MAX_SHOWN = TABLE_COLUMNS - 2; // and a spacer on either side
// A column starts as wide as its widest text, within these bounds (points).
constexpr float MIN_START_WIDTH = 24.0f;
constexpr float MAX_START_WIDTH = 400.0f;

// The widths of the shown columns, kept for as long as the same columns are shown.
struct ColumnLayout {
    // Which run and how many of its columns and rows these are. Within a run, columns and rows
    // are only ever added.
    std::optional<std::uint64_t> run_serial;
    std::size_t column_count = 0;
    std::size_t measured_rows = 0;

    std::unordered_map<std::string, std::size_t> index; // column name -> position
    std::vector<float> widths;                          // content widths, pixels
    std::vector<bool> user_sized;                       // dragged by the user: kept as it is
    std::vector<double> starts; // where each column starts, with the cell padding; n + 1 values
    float pad = 0.0f;           // a column's room beyond its content width
    float pitch = 0.0f;         // the height of a row, as the list clipper measured it

    // The table's columns in the last frame and the widths handed to ImGui for them, to tell a
    // user's drag from a change of window or of measured width.
    std::size_t first = 0;
    std::size_t last = 0;
    int slots = 0;
    std::vector<float> given;
};

// What the user did in the table in this frame.
struct TableAction {
    std::optional<std::size_t> select; // a row (index into the run's rows) to select
    bool open = false;                 // open the selected row's content file
};

// A clipped cell under the pointer in this frame.
struct HoveredCell {
    std::size_t row = 0;
    std::size_t column = 0;
    std::string text;
};

// Where the pointer rests, and since when: a clipped cell shows its whole text once it has
// rested there this long.
constexpr double REST_SECONDS = 0.5;
struct CellRest {
    std::optional<std::pair<std::size_t, std::size_t>> cell;
    double since = 0.0;
};

// Which cell a right click opened the row menu on.
struct MenuTarget {
    std::size_t row = 0;
    std::optional<std::size_t> column;
};

// The cell of column `c` (named `name`). A `select *` row usually holds its cells in the order
// of the shown columns, so the cell at the same position is tried first.
const query::Cell* cell_of(const query::Row& row, std::size_t c, std::string_view name) {
    if (c < row.cells.size() && row.cells[c].name == name) {
        return &row.cells[c];
    }
    return query::find_cell(row, name);
}

std::string shown_text(const query::Row& row, std::size_t c, std::string_view name) {
    const query::Cell* cell = cell_of(row, c, name);
    return cell == nullptr ? std::string() : table_cell_text(*cell);
}

float text_width(std::string_view text, ImFont* font = nullptr) {
    if (font == nullptr) {
        font = ImGui::GetFont();
    }
    text = gui::display_form(text).text; // joined Arabic is not as wide as its letters apart
    return font
        ->CalcTextSizeA(ImGui::GetFontSize(), FLT_MAX, 0.0f, text.data(), text.data() + text.size())
        .x;
}

void compute_starts(ColumnLayout& layout) {
    layout.starts.assign(layout.widths.size() + 1, 0.0);
    for (std::size_t c = 0; c < layout.widths.size(); ++c) {
        layout.starts[c + 1] = layout.starts[c] + layout.widths[c] + layout.pad;
    }
}

// Widens the columns that the user has not sized to the texts of rows [from, rows.size()).
void measure_rows(ColumnLayout& layout, const std::vector<query::Row>& rows, std::size_t from) {
    const float scale = gui::Host::current().scale();
    const float most = MAX_START_WIDTH * scale;
    for (std::size_t r = from; r < rows.size(); ++r) {
        for (const query::Cell& cell : rows[r].cells) {
            auto it = layout.index.find(cell.name);
            if (it == layout.index.end() || layout.user_sized[it->second]) {
                continue;
            }
            float& width = layout.widths[it->second];
            if (width < most) {
                width = std::min(most, std::max(width, text_width(table_cell_text(cell))));
            }
        }
    }
}

// Brings the widths up to date with the run's columns and rows; true for the first frame of a
// new run.
bool refresh_layout(ColumnLayout& layout, const query::Run& run, std::uint64_t run_serial) {
    const auto& columns = run.shown_columns;
    bool changed = false;
    const bool new_run = layout.run_serial != run_serial;
    if (new_run) {
        layout = ColumnLayout{};
        layout.run_serial = run_serial;
    }
    if (layout.column_count != columns.size()) {
        // Within a run, widths already given (and dragged) stay with their columns' names.
        std::unordered_map<std::string, std::size_t> index;
        std::vector<float> widths(columns.size());
        std::vector<bool> user_sized(columns.size(), false);
        const float scale = gui::Host::current().scale();
        ImFont* bold = gui::Host::current().bold_font();
        for (std::size_t c = 0; c < columns.size(); ++c) {
            index.emplace(columns[c], c);
            if (auto old = layout.index.find(columns[c]); old != layout.index.end()) {
                widths[c] = layout.widths[old->second];
                user_sized[c] = layout.user_sized[old->second];
            } else {
                // Room for the header's sort arrow.
                float header = text_width(columns[c], bold) + ImGui::GetTextLineHeight();
                widths[c] = std::clamp(header, MIN_START_WIDTH * scale, MAX_START_WIDTH * scale);
            }
        }
        layout.index = std::move(index);
        layout.widths = std::move(widths);
        layout.user_sized = std::move(user_sized);
        layout.column_count = columns.size();
        layout.measured_rows = 0; // new columns are measured over every row
        changed = true;
    }
    if (layout.measured_rows < run.rows.size()) {
        measure_rows(layout, run.rows, layout.measured_rows);
        layout.measured_rows = run.rows.size();
        changed = true;
    }
    if (changed || layout.starts.size() != layout.widths.size() + 1) {
        compute_starts(layout);
    }
    return new_run;
}

// The columns in view: [first, last), at most `most` of them.
std::pair<std::size_t, std::size_t> columns_in_view(const ColumnLayout& layout, float scroll_x,
                                                    float view_width, std::size_t most) {
    const std::size_t n = layout.widths.size();
    if (n <= most) {
        return {0, n};
    }
    auto after = std::upper_bound(layout.starts.begin(), layout.starts.end() - 1,
                                  static_cast<double>(scroll_x));
    std::size_t first = after == layout.starts.begin()
                            ? 0
                            : static_cast<std::size_t>(after - layout.starts.begin()) - 1;
    first = std::min(first, n - 1);
    std::size_t last = first;
    const double right = static_cast<double>(scroll_x) + view_width;
    while (last < n && last - first < most && layout.starts[last] < right) {
        ++last;
    }
    if (last - first < most) {
        // Near the right end: show as many as fit, so the window does not shrink needlessly.
        first = last > most ? std::min(first, last - most) : 0;
    }
    return {first, std::max(last, first + 1)};
}

std::string row_text(const query::Run& run, const query::Row& row) {
    std::string text;
    for (std::size_t c = 0; c < run.shown_columns.size(); ++c) {
        if (c > 0) {
            text += '\t';
        }
        text += shown_text(row, c, run.shown_columns[c]);
    }
    return text;
}

std::string all_rows_text(const query::Run& run, const ResultsOrder& order) {
    std::string text;
    for (std::size_t c = 0; c < run.shown_columns.size(); ++c) {
        if (c > 0) {
            text += '\t';
        }
        text += table_cell_text(run.shown_columns[c]);
    }
    for (std::size_t i = 0; i < run.rows.size(); ++i) {
        text += '\n';
        text += row_text(run, run.rows[order.row_at(i)]);
    }
    return text;
}

bool is_selected(const AppState& state, const query::Run& run, const query::Row& row) {
    // Names that are not UTF-8 can display alike, so the file decides, not the text.
    return state.selection && state.selection->row_path == row.path &&
           state.selection->path == std::filesystem::path(run.source) / row.file;
}

std::optional<std::size_t> selected_position(const AppState& state) {
    const query::Run& run = *state.run;
    if (!state.selection) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < run.rows.size(); ++i) {
        if (is_selected(state, run, run.rows[i])) {
            return state.results_order.position_of(i);
        }
    }
    return std::nullopt;
}

bool pressed(ImGuiKey key) {
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key));
}

// Up, Down, Page Up, Page Down, Home and End move the selection; Enter opens; Ctrl+C copies.
// Inside the table's scrolling window, which has the focus.
void keyboard(const AppState& state, ColumnLayout& layout, TableAction& action) {
    const query::Run& run = *state.run;
    const ImGuiIO& io = ImGui::GetIO();
    if (!ImGui::IsWindowFocused() || io.WantTextInput || run.rows.empty()) {
        return;
    }
    auto current = selected_position(state);
    const std::size_t count = run.rows.size();
    const float pitch = layout.pitch > 0 ? layout.pitch : ImGui::GetFrameHeight();
    const float view = ImGui::GetCurrentWindow()->InnerRect.GetHeight() - pitch; // below the header
    const auto page = static_cast<std::size_t>(std::max(1.0f, std::floor(view / pitch) - 1.0f));
    std::optional<std::size_t> target;
    if (pressed(ImGuiKey_DownArrow)) {
        target = current ? std::min(count - 1, *current + 1) : 0;
    } else if (pressed(ImGuiKey_UpArrow)) {
        target = current ? (*current > 0 ? *current - 1 : 0) : 0;
    } else if (pressed(ImGuiKey_PageDown)) {
        target = current ? std::min(count - 1, *current + page) : std::min(count - 1, page);
    } else if (pressed(ImGuiKey_PageUp)) {
        target = current && *current > page ? *current - page : 0;
    } else if (pressed(ImGuiKey_Home)) {
        target = 0;
    } else if (pressed(ImGuiKey_End)) {
        target = count - 1;
    }
    if (target && target != current) {
        action.select = state.results_order.row_at(*target);
        // Into view: the row's top below the header, its bottom above the window's.
        const float top = pitch * static_cast<float>(*target);
        const float scroll = ImGui::GetScrollY();
        if (top < scroll) {
            ImGui::SetScrollY(top);
        } else if (top + pitch > scroll + view) {
            ImGui::SetScrollY(top + pitch - view);
        }
        gui::Host::current().mark_unsettled();
    }
    if (current && (pressed(ImGuiKey_Enter) || pressed(ImGuiKey_KeyPadEnter))) {
        action.open = true;
    }
    if (current && io.KeyCtrl && pressed(ImGuiKey_C)) {
        const query::Row& row = run.rows[state.results_order.row_at(*current)];
        ImGui::SetClipboardText(row_text(run, row).c_str());
    }
}

// The row menu; answers the container to show in its folder when that was chosen.
std::optional<std::filesystem::path> row_menu(const query::Run& run, const ResultsOrder& order,
                                              const MenuTarget& target) {
    if (!ImGui::BeginPopup("row menu")) {
        return std::nullopt;
    }
    std::optional<std::filesystem::path> show;
    if (target.row < run.rows.size()) {
        const query::Row& row = run.rows[target.row];
        if (gui::menu_item(tr("Copy cell"), target.column.has_value())) {
            ImGui::SetClipboardText(
                shown_text(row, *target.column, run.shown_columns[*target.column]).c_str());
        }
        if (gui::menu_item(tr("Copy row"))) {
            ImGui::SetClipboardText(row_text(run, row).c_str());
        }
        if (gui::menu_item(tr("Copy all rows"))) {
            ImGui::SetClipboardText(all_rows_text(run, order).c_str());
        }
        if (gui::menu_item(tr("Copy path"))) {
            ImGui::SetClipboardText(
                display_path(std::filesystem::path(run.source) / row.file).c_str());
        }
        if (gui::menu_item(tr("Show in folder"))) {
            show = std::filesystem::path(run.source) / row.file;
        }
    }
    ImGui::EndPopup();
    return show;
}

// Which of the run's columns the table holds in this frame, and in which of its slots. A
// leading `@path` column is frozen: it stays in slot 0, at the left, while the others scroll.
struct TableWindow {
    bool frozen = false;   // column 0 is held in slot 0
    std::size_t first = 0; // the scrolling columns in view: [first, last)
    std::size_t last = 0;
    bool left_spacer = false;
    bool right_spacer = false;
    int slots = 0;      // the table's columns: those in view and the spacers
    int first_slot = 0; // the slot of column `first`

    int slot_of(std::size_t c) const {
        return frozen && c == 0 ? 0 : first_slot + static_cast<int>(c - first);
    }
    // The column in `slot`, none for a spacer.
    std::optional<std::size_t> column_at(int slot) const {
        if (frozen && slot == 0) {
            return 0;
        }
        if (slot >= first_slot && slot < first_slot + static_cast<int>(last - first)) {
            return first + static_cast<std::size_t>(slot - first_slot);
        }
        return std::nullopt;
    }
    // The columns in view, in slot order.
    std::vector<std::size_t> columns() const {
        std::vector<std::size_t> out;
        if (frozen) {
            out.push_back(0);
        }
        for (std::size_t c = first; c < last; ++c) {
            out.push_back(c);
        }
        return out;
    }
    // The first scrolling column: what the left spacer stands for starts there.
    std::size_t scrolling_start() const { return frozen ? 1 : 0; }
};

// The columns in view, from where the table was scrolled to in the last frame.
TableWindow table_window(const ColumnLayout& layout, ImGuiID table_id,
                         const std::vector<std::string>& names) {
    const std::size_t columns = names.size();
    float scroll_x = 0.0f;
    float view_width = ImGui::GetContentRegionAvail().x;
    if (ImGuiTable* known = ImGui::TableFindByID(table_id); known && known->InnerWindow) {
        scroll_x = known->InnerWindow->Scroll.x;
        view_width = known->InnerWindow->InnerRect.GetWidth();
    }
    TableWindow window;
    window.frozen = columns > 1 && names[0] == "@path";
    if (window.frozen) {
        // The scrolling columns pass under the frozen one.
        const auto frozen_width = static_cast<float>(layout.starts[1]);
        std::tie(window.first, window.last) =
            columns_in_view(layout, scroll_x + frozen_width,
                            std::max(1.0f, view_width - frozen_width), MAX_SHOWN - 1);
        window.first = std::max<std::size_t>(window.first, 1);
        window.last = std::max(window.last, window.first + 1);
    } else {
        std::tie(window.first, window.last) =
            columns_in_view(layout, scroll_x, view_width, MAX_SHOWN);
    }
    window.left_spacer = window.first > window.scrolling_start();
    window.right_spacer = window.last < columns;
    window.first_slot = int(window.frozen) + int(window.left_spacer);
    window.slots =
        window.first_slot + static_cast<int>(window.last - window.first) + int(window.right_spacer);
    return window;
}

// The table ends below its last row (and its scroll bar), so the column edges do not run down
// an empty area; with more rows than fit it fills the panel and scrolls.
float table_height(const ColumnLayout& layout, std::size_t rows) {
    const float pitch = layout.pitch > 0.0f ? layout.pitch : ImGui::GetFrameHeight();
    const float rows_height = pitch * static_cast<float>(rows + 1) +
                              ImGui::GetStyle().ScrollbarSize + ImGui::GetStyle().CellPadding.y;
    return std::min(ImGui::GetContentRegionAvail().y, rows_height);
}

// Hands every slot its width from the layout, after taking back a width the user dragged on a
// column's edge: ImGui never fits a column to its content.
void give_widths(ImGuiTable* table, ColumnLayout& layout, const TableWindow& window,
                 std::size_t columns) {
    const float pad = table->CellPaddingX * 2.0f + table->CellSpacingX1 + table->CellSpacingX2;
    bool widths_changed = pad != layout.pad;
    layout.pad = pad;
    // A drag on a column's edge reaches ImGui's width of that column; take it back.
    if (layout.first == window.first && layout.last == window.last &&
        layout.slots == window.slots &&
        layout.given.size() == static_cast<std::size_t>(window.slots)) {
        for (std::size_t c : window.columns()) {
            const int slot = window.slot_of(c);
            const ImGuiTableColumn& column = table->Columns[slot];
            if (column.WidthRequest > 0.0f &&
                std::abs(column.WidthRequest - layout.given[static_cast<std::size_t>(slot)]) >=
                    0.5f) {
                layout.widths[c] = column.WidthRequest;
                layout.user_sized[c] = true;
                widths_changed = true;
            }
        }
    }
    if (widths_changed) {
        compute_starts(layout);
    }
    layout.first = window.first;
    layout.last = window.last;
    layout.slots = window.slots;
    layout.given.assign(static_cast<std::size_t>(window.slots), 0.0f);
    auto give = [&](int slot, double width) {
        ImGuiTableColumn& column = table->Columns[slot];
        column.WidthRequest = std::max(1.0f, static_cast<float>(width));
        column.AutoFitQueue = 0;
        layout.given[static_cast<std::size_t>(slot)] = column.WidthRequest;
    };
    if (window.left_spacer) {
        give(window.first_slot - 1,
             layout.starts[window.first] - layout.starts[window.scrolling_start()] - pad);
    }
    for (std::size_t c : window.columns()) {
        give(window.slot_of(c), layout.widths[c]);
    }
    if (window.right_spacer) {
        give(window.slots - 1, layout.starts[columns] - layout.starts[window.last] - pad);
    }
}

// The frozen header row; returns the column whose header was clicked. With `capped_at`, the
// run stopped at that many rows: a sorted table says on its headers that only those are sorted.
std::optional<std::string> header_row(const TableWindow& window,
                                      const std::vector<std::string>& columns,
                                      const ResultsOrder& order,
                                      std::optional<std::size_t> capped_at) {
    std::optional<std::string> sort_click;
    ImGui::TableNextRow(ImGuiTableRowFlags_Headers);
    for (std::size_t c : window.columns()) {
        if (!ImGui::TableSetColumnIndex(window.slot_of(c))) {
            continue;
        }
        int direction = 0;
        if (order.key && order.key->column == columns[c]) {
            direction = order.key->direction == SortDirection::Ascending ? 1 : 2;
        }
        ImGui::PushID(static_cast<int>(c));
        if (gui::table_header(columns[c], direction)) {
            sort_click = columns[c];
        }
        if (capped_at && order.key) {
            gui::hover_text(glossa::format_named(
                tr("Only the first {most} rows found are sorted: the run stopped there."),
                {{"most", std::to_string(*capped_at)}}));
        }
        ImGui::PopID();
    }
    return sort_click;
}

// The rows in view, in the table's order: a click selects a row, a right click opens the row
// menu on the cell under the pointer.
void body_rows(const AppState& state, ColumnLayout& layout, const TableWindow& window,
               TableAction& action, MenuTarget& menu, ImGuiID menu_id,
               std::optional<HoveredCell>& clipped_hover) {
    const query::Run& run = *state.run;
    const auto& columns = run.shown_columns;
    const ResultsOrder& order = state.results_order;
    const float line = ImGui::GetTextLineHeight();
    const std::vector<std::size_t> shown = window.columns();
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(run.rows.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const std::size_t index = order.row_at(static_cast<std::size_t>(i));
            const query::Row& row = run.rows[index];
            const bool selected = is_selected(state, run, row);
            ImGui::TableNextRow();
            mark_if_changed(run, row);
            ImGui::PushID(i);
            // The row's selectable goes into its first cell in view: ImGui skips the items of
            // a column scrolled out of view.
            bool row_item = false;
            for (std::size_t c : shown) {
                if (!ImGui::TableSetColumnIndex(window.slot_of(c))) {
                    continue;
                }
                if (!row_item) {
                    row_item = true;
                    const ImVec2 start = ImGui::GetCursorPos();
                    if (gui::table_row_selectable(selected, line)) {
                        action.select = index;
                    }
                    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
                        // The menu acts on the row it was opened on: that row is selected.
                        if (!selected) {
                            action.select = index;
                        }
                        menu.row = index;
                        menu.column.reset();
                        menu.column = window.column_at(ImGui::TableGetHoveredColumn());
                        ImGui::OpenPopup(menu_id);
                    }
                    ImGui::SetCursorPos(start);
                }
                std::string text = shown_text(row, c, columns[c]);
                if (gui::table_cell(text, selected, layout.widths[c]) &&
                    ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenOverlapped)) {
                    clipped_hover = HoveredCell{index, c, std::move(text)};
                }
            }
            ImGui::PopID();
        }
        if (clipper.ItemsHeight > 0.0f) {
            layout.pitch = clipper.ItemsHeight;
        }
    }
    clipper.End();
}

// Inside the table's scrolling window: takes the focus when the window's keys send it here,
// selecting the first row when none is; true while the table has the focus and the keyboard is
// in use, for the focus ring drawn around it once it ends. The window's arrow keys are the
// table's own (keyboard), not ImGui's movement between items.
bool keyboard_focus(const AppState& state, TableAction& action) {
    ImGuiWindow* inner = ImGui::GetCurrentWindow();
    inner->Flags |= ImGuiWindowFlags_NoNavInputs;
    WindowFocus& focus = window_focus();
    focus.table_window = inner->ID;
    if (focus_wanted(FocusStop::Table)) {
        take_focus_request();
        gui::focus_current_window(false);
        if (!selected_position(state) && !state.run->rows.empty()) {
            action.select = state.results_order.row_at(0);
        }
    }
    return ImGui::IsWindowFocused() && focus.by_keys;
}

// The whole text of a clipped cell in a tooltip, once the pointer has rested on it; until then
// a frame is asked for at the moment it will have.
void clipped_cell_tooltip(CellRest& rest, const std::optional<HoveredCell>& hovered) {
    if (!hovered) {
        rest = CellRest{};
        return;
    }
    const double now = ImGui::GetTime();
    const ImVec2 moved = ImGui::GetIO().MouseDelta;
    const std::pair<std::size_t, std::size_t> cell{hovered->row, hovered->column};
    if (rest.cell != cell || moved.x != 0.0f || moved.y != 0.0f) {
        rest = CellRest{cell, now};
    }
    if (now - rest.since >= REST_SECONDS) {
        gui::tooltip_text(hovered->text, hovered->text);
    } else {
        gui::Host::current().want_frame_in(REST_SECONDS - (now - rest.since));
    }
}

// Shift+wheel over the table: ImGui's sideways step is two lines' height, some 30 pixels, a
// tenth of a column; a step here is about three columns of those in view (at most most of the
// view). ImGui has taken its own step in this frame; the rest follows in the next.
void sideways_wheel(const ColumnLayout& layout, const TableWindow& window) {
    const ImGuiIO& io = ImGui::GetIO();
    if (!io.KeyShift || io.KeyCtrl || io.MouseWheel == 0.0f ||
        !ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows)) {
        return;
    }
    ImGuiWindow* inner = ImGui::GetCurrentWindow();
    const float view = inner->InnerRect.GetWidth();
    const float imgui_step = std::floor(std::min(2.0f * inner->CalcFontSize(), view * 0.67f));
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t c = window.first; c < window.last; ++c) {
        sum += layout.widths[c] + layout.pad;
        ++count;
    }
    if (count == 0) {
        return;
    }
    const float step =
        std::min(3.0f * static_cast<float>(sum / static_cast<double>(count)), view * 0.8f);
    if (step > imgui_step) {
        ImGui::SetScrollX(inner->Scroll.x - (step - imgui_step) * io.MouseWheel);
        gui::Host::current().mark_unsettled();
    }
}

// What the user did in the table, once the table has been drawn.
void carry_out(AppState& state, const std::optional<std::string>& sort_click,
               const TableAction& action) {
    if (sort_click) {
        state.results_order.set_key(next_sort(state.results_order.key, *sort_click));
        state.results_order.update(state.run->rows);
    }
    if (action.select) {
        select_row(state, *action.select);
    }
    if (action.open) {
        open_selected_content(state); // only a container that was read and can be decoded
    }
}

} // namespace

void show_results_table(AppState& state) {
    const query::Run& run = *state.run;
    const auto& columns = run.shown_columns;
    if (columns.empty()) {
        return; // rows without a single cell: nothing to lay out
    }
    auto& layout = gui::memory().get_or_insert<ColumnLayout>(ImGui::GetID("results/layout"));
    const bool new_run = refresh_layout(layout, run, state.run_serial);
    state.results_order.update(run.rows);

    const TableWindow window = table_window(layout, ImGui::GetID("results"), columns);
    constexpr ImGuiTableFlags FLAGS = ImGuiTableFlags_ScrollX | ImGuiTableFlags_ScrollY |
                                      ImGuiTableFlags_RowBg | ImGuiTableFlags_Resizable |
                                      ImGuiTableFlags_SizingFixedFit;
    // ImGui draws the inner borders of every resizable table; they are drawn clear here, so a
    // column's edge shows only while the pointer is on it or drags it.
    ImGui::PushStyleColor(ImGuiCol_TableBorderLight, ImVec4(0, 0, 0, 0));
    if (!ImGui::BeginTable("results", window.slots, FLAGS,
                           ImVec2(0.0f, table_height(layout, run.rows.size())))) {
        ImGui::PopStyleColor();
        return;
    }
    for (int slot = 0; slot < window.slots; ++slot) {
        ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed);
    }
    ImGui::TableSetupScrollFreeze(window.frozen ? 1 : 0, 1);
    give_widths(ImGui::GetCurrentTable(), layout, window, columns.size());
    if (new_run) {
        // A new run starts at its first row and its first column (`@path`).
        ImGui::SetScrollX(0.0f);
        ImGui::SetScrollY(0.0f);
    }
    TableAction action;
    const bool ring = keyboard_focus(state, action);
    sideways_wheel(layout, window);

    std::optional<std::size_t> capped_at;
    if (run.summary && run.summary->truncated) {
        capped_at = run.released + run.rows.size();
    }
    const std::optional<std::string> sort_click =
        header_row(window, columns, state.results_order, capped_at);
    auto& menu = gui::memory().get_or_insert<MenuTarget>(ImGui::GetID("row menu target"));
    const ImGuiID menu_id = ImGui::GetID("row menu"); // opened from inside a row's ID scope
    std::optional<HoveredCell> clipped_hover;
    body_rows(state, layout, window, action, menu, menu_id, clipped_hover);
    clipped_cell_tooltip(gui::memory().get_or_insert<CellRest>(ImGui::GetID("results/cell rest")),
                         clipped_hover);
    keyboard(state, layout, action);
    const std::optional<std::filesystem::path> show = row_menu(run, state.results_order, menu);
    ImGui::EndTable();
    ImGui::PopStyleColor();
    if (ring) {
        gui::focus_ring(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    }
    carry_out(state, sort_click, action);
    if (show) {
        show_in_folder(state, *show);
    }
}

} // namespace app
