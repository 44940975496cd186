// The widgets the program draws with. Each is a thin wrapper over the ImGui call of the same
// purpose that also reports what it drew (kind, label, text, rectangle, panel) to a recorder
// when a test has installed one (see gui/testing.hpp). Draw every user-visible widget through
// these so that tests can find, click and read it; a widget ImGui offers that is missing here
// is added here, not called directly.
//
// Texts are shown exactly as given: "##" in a label is not an ImGui ID marker. Widgets whose
// label is not unique in a window need ImGui::PushID around them, as with plain ImGui.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace gui {

enum class WidgetKind {
    Label,
    Button,
    Checkbox,
    TextField,
    Selectable,
    Collapsing,
    HoverText,
    Mark, // a stretch of a text field's text marked in the error colour
    MenuItem,
    Grip,      // an edge dragged to resize something
    FocusRing, // the ring around an area that has the keyboard's focus (focus_ring)
};

struct WidgetRecord {
    WidgetKind kind = WidgetKind::Label;
    std::string label; // a button's or checkbox's label, a text field's identifier, a label's text
    std::string text;  // the text shown: a label's text, a text field's content, a hover text
    std::string panel; // the panel (ImGui window) it was drawn in, e.g. "top 1", "central"
    ImVec2 min, max;   // screen rectangle
    bool enabled = true;
    bool checked = false;  // checkbox value, selectable selected, section open
    bool weak = false;     // drawn dimmed
    bool strong = false;   // drawn in the bold face
    bool error = false;    // drawn in the error colour
    bool warning = false;  // drawn in the warning colour
    bool focused = false;  // a text field holding the keyboard focus
    bool clipped = false;  // a table cell too narrow for its text, which ends in "…" there
    std::size_t caret = 0; // a focused text field's text cursor, a byte offset into its text
};

// Plain, dimmed, bold and error-coloured labels; `wrap` wraps at the panel's edge.
void label(std::string_view text, bool wrap = false);
void weak_label(std::string_view text, bool wrap = false);
void strong_label(std::string_view text, bool wrap = false);
void error_label(std::string_view text); // always wraps
void warning_label(std::string_view text, bool wrap = false);
// A weak label centred in the space left in the current panel.
void centred_weak_label(std::string_view text);

bool button(std::string_view label, bool enabled = true);

// Returns true when the user changed `value` in this frame.
bool checkbox(std::string_view label, bool& value);

// A checkbox with no label of its own, for a value shown beside its name: `id` identifies it and
// is not drawn. Recorded as a checkbox labelled `id` whose text is "true" or "false". Returns
// true when the user changed `value` in this frame.
bool checkbox_field(std::string_view id, bool& value, bool enabled = true);

// Shows `text` as a tooltip while the previous widget is hovered.
void hover_text(std::string_view text);
// Shows `text` as a tooltip now, wrapped at about 35 characters' width; recorded as a hover text
// whose label is `label`.
void tooltip_text(std::string_view label, std::string_view text);

// The keys a text field can leave to its caller (see TextFieldOptions::assist).
enum class FieldKey { None, Tab, Up, Down };

// An edit of a field's text: the bytes [start, end) replaced by `text`, then the text cursor put
// at byte `caret` of the new text.
struct FieldEdit {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string text;
    std::size_t caret = 0;
};

// Called once in every frame in which the field holds the keyboard focus, with the key of
// FieldKey pressed in that frame (None for none), the text and the text cursor (a byte offset).
// An edit it returns is made at once.
using FieldAssist =
    std::function<std::optional<FieldEdit>(FieldKey key, std::string_view text, std::size_t caret)>;

struct TextFieldOptions {
    std::string_view hint; // shown while the field is empty
    bool enabled = true;
    float width = 0;         // 0: ImGui's default; negative: up to that far from the right edge
    bool take_focus = false; // give this field the keyboard focus in this frame
    // When set, Tab, Up and Down go to `assist` instead of moving the focus.
    FieldAssist assist;
    // The text can be selected and copied but not changed (recorded as not enabled).
    bool read_only = false;
    // Above 0: a multi-line field this many pixels high, in which Enter starts a new line.
    float height = 0;
    // While set, the field selects its whole text when it takes the focus, so that typing
    // replaces it.
    bool select_all = false;
    // The hint is recorded as a weak label while it shows, for a hint that is the field's only
    // statement of what it holds ("No folder chosen.").
    bool hint_is_label = false;
};

struct TextFieldResult {
    bool changed = false;
    bool submitted = false; // Enter was pressed in the field (it lets go of the focus)
    bool focused = false;
    std::size_t caret = 0; // while focused: the text cursor, a byte offset
    ImVec2 min, max;       // the field's screen rectangle
    // Where the first character of the text is drawn (scrolled with the text while focused).
    ImVec2 text_origin;
    ImGuiID id = 0; // the field's ImGui item
};

// A single-line field. `id` identifies the field and is not drawn.
TextFieldResult text_field(std::string_view id, std::string& text,
                           const TextFieldOptions& options = {});

struct NumberFieldOptions {
    float width = 0; // 0: ImGui's default
    // How far the mouse moves for one step of a drag. An integer steps by 1; a float by the
    // value's own last decimal place (at least tenths), by 0.1 while Ctrl is held and by 1 while
    // Shift is held, the step fixed when the drag starts or the modifier changes.
    float pixels_per_step = 1.0f;
    // When set, a change that was typed leaves the text as typed here (trimmed); a drag clears it.
    std::string* typed = nullptr;
};

// A number changed by dragging across it, or typed: a click (or Tab) into the field selects its
// text, so that typing replaces it, and Enter or leaving the field takes what was typed; a text
// that is not a number leaves the value as it was. A drag computes every value from the one it
// started at, so a float never gathers rounding noise: it moves in whole steps and lands on the
// decimal number nearest to them. `id` identifies the field and is not drawn. A float is shown
// as the shortest text that reads back as the same number. Recorded as a text field whose text
// is the number (or, while typed into, what was typed). Returns true when the user changed
// `value` in this frame.
bool number_field(std::string_view id, std::int64_t& value, const NumberFieldOptions& options = {});
bool number_field(std::string_view id, double& value, const NumberFieldOptions& options = {});

// The step a float field's drag takes from `value` with no modifier held: its shortest
// decimal's last place, at least 0.1 (12.0 and 12.5 step by 0.1, 2.75 by 0.01, 1e-9 by 1e-9).
double float_drag_step(double value);
// `start` moved by `steps` steps of `step` (a power of ten), rounded to the decimal places of the
// step: 2.75 + 5 * 0.01 gives 2.8, not 2.8000000000000003.
double float_after_steps(double start, double step, long long steps);

// Whether the field `id` of the current ID scope held the keyboard focus when this frame began;
// asked before the field is drawn.
bool text_field_focused(std::string_view id);

// Takes a press of `key` in this frame (with Ctrl held when `ctrl`) away from the widgets drawn
// after this call, so that a field can give the key a meaning of its own. True when it was
// pressed.
bool take_key_press(ImGuiKey key, bool ctrl = false);

// Takes a press of Tab in this frame away from ImGui (which would move the focus within the
// focused panel only, or complete in a field): +1 for Tab, -1 for Shift+Tab, 0 when it was not
// pressed. The caller moves the focus itself.
int take_tab();

// Gives the keyboard focus to the last item drawn (a check box, a button) as a Tab would, with
// the focus ring shown; Space then acts on it.
void focus_last_item();
// Gives the keyboard focus to the current window, on its first item when `first_item`.
void focus_current_window(bool first_item);
// Whether the keyboard moved the focus last (the focus ring shows) rather than the mouse.
bool keyboard_in_use();
// Draws the focus ring around a rectangle, for an area that has the focus as a whole.
void focus_ring(ImVec2 min, ImVec2 max);
// Lets the focused text field go, keeping what was typed into it.
void leave_text_field();

// Marks the bytes [start, start + length) of the text drawn in `field` (length 0: a place the
// width of a space) in the error colour, underlined and tinted, clipped to the field. `text` is
// the field's whole text.
void text_mark(const TextFieldResult& field, std::string_view text, std::size_t start,
               std::size_t length);

// A selectable cell showing `text`; returns true when clicked. `width` (pixels) widens its
// highlight beyond the text, so that the cells of a grid row join into one selected row.
bool selectable(std::string_view text, bool selected, float width = 0.0f);

// The header cell of the current column of an ImGui table: `text` in the bold face (recorded as
// a strong label), with an arrow for the column's sort direction (0 none, 1 ascending,
// 2 descending). Returns true when it was clicked (pressed and released on it).
bool table_header(std::string_view text, int sort_direction);

// A selectable as wide as the table's row, with no text of its own, for the current cell of an
// ImGui table; the row's cells are drawn over it with table_cell. Returns true when clicked.
bool table_row_selectable(bool selected, float height);

// The text of one table cell, recorded as a selectable (`selected` as its checked state) so
// that tests find a row by its cells. With `width` (pixels) above 0, a text wider than that is
// cut to end in "…" within it. Returns whether it was cut.
bool table_cell(std::string_view text, bool selected, float width = 0.0f);

// An entry of the current menu or popup; returns true when chosen.
bool menu_item(std::string_view label, bool enabled = true);

// A collapsing section headed `label`, identified by `id` so that a translated heading keeps
// its open state. Returns whether it is open; it starts closed.
bool collapsing_section(std::string_view label, std::string_view id);

// A grip across the current panel, `points` high, for dragging the top edge of what follows:
// returns how far the pointer moved up while dragging it in this frame (0 otherwise). `id`
// identifies it (recorded as a grip).
float top_edge_grip(std::string_view id, float points = 6.0f);

// Vertical space in points (scaled like everything else).
void space(float points);

// For text drawn with ImGui directly: notes its characters so that their glyphs are loaded
// (for the font in use now) and returns it as ImGui can draw it (see gui::drawable). The
// widgets above do this themselves.
std::string_view drawn_text(std::string_view text, std::string& storage);

// For widgets built elsewhere: records the last ImGui item under `kind`, `label` and `text`.
void record_last_item(WidgetKind kind, std::string_view label, std::string_view text);

} // namespace gui
