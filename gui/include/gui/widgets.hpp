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

#include <string>
#include <string_view>

namespace gui {

enum class WidgetKind { Label, Button, Checkbox, TextField, Selectable, Collapsing, HoverText };

struct WidgetRecord {
    WidgetKind kind = WidgetKind::Label;
    std::string label; // a button's or checkbox's label, a text field's identifier, a label's text
    std::string text;  // the text shown: a label's text, a text field's content, a hover text
    std::string panel; // the panel (ImGui window) it was drawn in, e.g. "top 1", "central"
    ImVec2 min, max;   // screen rectangle
    bool enabled = true;
    bool checked = false; // checkbox value, selectable selected, section open
    bool weak = false;    // drawn dimmed
    bool strong = false;  // drawn in the bold face
    bool error = false;   // drawn in the error colour
    bool focused = false; // a text field holding the keyboard focus
};

// Plain, dimmed, bold and error-coloured labels; `wrap` wraps at the panel's edge.
void label(std::string_view text, bool wrap = false);
void weak_label(std::string_view text, bool wrap = false);
void strong_label(std::string_view text, bool wrap = false);
void error_label(std::string_view text); // always wraps
// A weak label centred in the space left in the current panel.
void centred_weak_label(std::string_view text);

bool button(std::string_view label, bool enabled = true);

// Returns true when the user changed `value` in this frame.
bool checkbox(std::string_view label, bool& value);

// Shows `text` as a tooltip while the previous widget is hovered.
void hover_text(std::string_view text);

struct TextFieldOptions {
    std::string_view hint; // shown while the field is empty
    bool enabled = true;
    float width = 0;         // 0: ImGui's default; negative: up to that far from the right edge
    bool take_focus = false; // give this field the keyboard focus in this frame
};

struct TextFieldResult {
    bool changed = false;
    bool submitted = false; // Enter was pressed in the field (it lets go of the focus)
};

// A single-line field. `id` identifies the field and is not drawn.
TextFieldResult text_field(std::string_view id, std::string& text,
                           const TextFieldOptions& options = {});

// A selectable cell showing `text`; returns true when clicked. `width` (pixels) widens its
// highlight beyond the text, so that the cells of a grid row join into one selected row.
bool selectable(std::string_view text, bool selected, float width = 0.0f);

// A collapsing section headed `label`, identified by `id` so that a translated heading keeps
// its open state. Returns whether it is open; it starts closed.
bool collapsing_section(std::string_view label, std::string_view id);

// Vertical space in points (scaled like everything else).
void space(float points);

// For widgets built elsewhere: records the last ImGui item under `kind`, `label` and `text`.
void record_last_item(WidgetKind kind, std::string_view label, std::string_view text);

} // namespace gui
