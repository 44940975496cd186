// The editing controls of the tree. Each draws one control and reports what the user asked for;
// the document changes only when the tree applies the pending edit after the container's rows.
#include "tabulet/edit_controls.hpp"

#include "gui/memory.hpp"
#include "gui/widgets.hpp"
#include "tabulet_core/text.hpp"
#include "tree_detail.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace tabulet::controls {

using tabulet_core::tr;

using detail::field_key;
using detail::PathScope;
using detail::points;

namespace {

constexpr float KIND_PICKER_WIDTH = 150;

bool contains(std::span<const std::string> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Only notes the message: add_key_row follows it with draw_row_message, while key_name_field
// leaves the drawing to its caller.
void name_taken_label() {
    detail::note_row_message(tr("name taken"));
}

// A button that opens a popup of choices. ImGui's combo box would do, but it gives no
// rectangle of its own while it is open, and tests find controls by what they record.
bool popup_button(std::string_view shown, std::string_view id, float width = 0) {
    // ImGui takes the identity from "###" onwards, so the button stays the same control when the
    // shown text changes with the language or the chosen kind.
    std::string label = std::string(shown) + "###" + std::string(id);
    bool clicked = ImGui::Button(label.c_str(), ImVec2(width, 0));
    gui::record_last_item(gui::WidgetKind::Button, shown, shown);
    if (clicked) {
        // The popup is opened by the plain id, so the caller has to begin it with the same string
        // at the same level of the ID stack, as kind_menu does.
        ImGui::OpenPopup(std::string(id).c_str());
    }
    return clicked;
}

// The kind picker of an "add" row: its choice lives in the window's memory under the row's
// identifier with "kind", and is "text" while nothing (or a kind the list lacks) is stored.
tabulet_core::ValueKind kind_picker(std::string_view row_id,
                                    std::span<const tabulet_core::ValueKind> kinds) {
    const ImGuiID memory_key = field_key(std::string(row_id) + "/kind");
    tabulet_core::ValueKind chosen = tabulet_core::KIND_TEXT;
    // A stored kind counts only if this row's list offers it. The fallback to text is not checked
    // against the list.
    if (auto* stored = gui::memory().get<tabulet_core::ValueKind>(memory_key);
        stored != nullptr && std::find(kinds.begin(), kinds.end(), *stored) != kinds.end()) {
        chosen = *stored;
    }
    const std::string id = "kind picker/" + std::string(row_id);
    std::string_view shown = tabulet_core::kind_label(chosen);
    std::string label = std::string(shown) + "###" + id;
    if (ImGui::Button(label.c_str(), ImVec2(points(KIND_PICKER_WIDTH), 0))) {
        ImGui::OpenPopup(id.c_str());
    }
    // Must come before the popup is drawn, because the items inside it would otherwise be the last
    // item.
    gui::record_last_item(gui::WidgetKind::Button, id, shown);
    if (ImGui::BeginPopup(id.c_str())) {
        for (tabulet_core::ValueKind kind : kinds) {
            if (gui::button(tabulet_core::kind_label(kind))) {
                chosen = kind;
                // Stored for later frames, while `chosen` carries the new kind to the caller in
                // this one. The button above already drew the old label, so the new one shows from
                // the next frame.
                gui::memory().insert(memory_key, kind);
                ImGui::CloseCurrentPopup();
            }
        }
        ImGui::EndPopup();
    }
    return chosen;
}

} // namespace

std::string key_field_id(const KeyPath& path) {
    return join_path(path) + "/key";
}

std::string add_row_id(const KeyPath& path) {
    return join_path(path) + "/add";
}

// The typing store holds an entry only while an edit is under way, and the entry decides the
// outcome when the focus goes. With key "a" and siblings "a" and "b", typing "b" notes the message
// and leaving the field drops the text; typing "c" and leaving puts a rename from "a" to "c" into
// `pending`. Returning to "a" gives neither message nor rename.
bool key_name_field(const KeyPath& path, std::string_view key,
                    std::span<const std::string> siblings,
                    tabulet_core::edits::PendingTableEdit& pending) {
    PathScope scope(path);
    const std::string id = key_field_id(path);
    auto& typing = detail::typing_store();
    const ImGuiID typing_key = field_key(id);
    auto typed = typing.find(typing_key);
    std::string text =
        detail::widget_is_active(id) && typed != typing.end() ? typed->second : std::string(key);
    auto result = gui::text_field(id, text, {.width = points(KEY_FIELD_WIDTH)});
    // These queries concern the last item drawn, so they have to stay directly after the field.
    const bool focused = ImGui::IsItemActive();
    const bool let_go = ImGui::IsItemDeactivated();
    if (ImGui::IsItemActivated()) {
        typing.erase(typing_key); // nothing typed yet: a leftover entry is not this edit
    }
    if (result.changed) {
        typing[typing_key] = text;
    }
    // Looked up afresh because the erase or the insertion above may have made the earlier iterator
    // stale.
    auto entry = typing.find(typing_key);
    if (entry == typing.end()) {
        return focused;
    }
    const std::string& name = entry->second;
    // The unchanged key is refused as well, since there is nothing to rename, but the condition
    // below leaves it out of the message.
    const bool refused = name.empty() || name == key || contains(siblings, name);
    if (focused && (name.empty() || (name != key && contains(siblings, name)))) {
        name_taken_label();
    }
    if (let_go) {
        if (!refused) {
            pending = tabulet_core::edits::RenameKey{std::string(key), name};
        }
        // `name` refers to the string inside this entry, so the erase has to come after its last
        // use.
        typing.erase(entry);
    }
    return focused;
}

bool remove_button(std::string_view hover) {
    // The label's glyph (U+1F5D1) lies outside the 16-bit range of the font atlas, so no font
    // the window loads can show it: the button draws its waste bin itself.
    const float size = ImGui::GetFrameHeight();
    // The ID is the same fixed text for every call, so two of these buttons in one ID scope would
    // clash.
    const bool clicked = ImGui::InvisibleButton("remove", ImVec2(size, size));
    const bool hovered = ImGui::IsItemHovered();
    const bool held = ImGui::IsItemActive();
    ImVec2 min = ImGui::GetItemRectMin();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(min, ImVec2(min.x + size, min.y + size),
                        ImGui::GetColorU32(held      ? ImGuiCol_ButtonActive
                                           : hovered ? ImGuiCol_ButtonHovered
                                                     : ImGuiCol_Button),
                        ImGui::GetStyle().FrameRounding);
    const ImU32 ink = ImGui::GetColorU32(ImGuiCol_Text);
    // The stroke grows with the button but never drops below one pixel: a size of 20 gives 1, and
    // 28 gives 2.
    const float line = std::max(1.0f, std::round(size / 14.0f));
    // Turns fractions of the square into screen positions, so the drawing scales with the frame
    // height. At size 20, (0.22, 0.28) lies 4.4 right of and 5.6 below the corner.
    auto at = [&](float x, float y) { return ImVec2(min.x + x * size, min.y + y * size); };
    draw->AddLine(at(0.22f, 0.28f), at(0.78f, 0.28f), ink, line);          // lid
    draw->AddRect(at(0.40f, 0.18f), at(0.60f, 0.28f), ink, 0.0f, 0, line); // handle
    draw->AddQuad(at(0.30f, 0.34f), at(0.70f, 0.34f), at(0.64f, 0.82f), at(0.36f, 0.82f), ink,
                  line); // bin
    draw->AddLine(at(0.45f, 0.42f), at(0.46f, 0.74f), ink, line);
    draw->AddLine(at(0.55f, 0.42f), at(0.54f, 0.74f), ink, line);
    // Draw list calls add no ImGui item, so the invisible button is still the last item for both
    // the record and the hover text.
    gui::record_last_item(gui::WidgetKind::Button, "🗑", "🗑");
    gui::hover_text(hover);
    return clicked;
}

// The choice is reported only in the frame of the click; in other frames, open or closed, the
// result is NO_KIND. The caller therefore has to act on it at once.
tabulet_core::ValueKind kind_menu(std::string_view label,
                                  std::span<const tabulet_core::ValueKind> kinds,
                                  tabulet_core::ValueKind current,
                                  const std::function<bool(tabulet_core::ValueKind)>& enabled,
                                  bool offer_above, bool offer_beside) {
    popup_button(label, "kind menu");
    tabulet_core::ValueKind choice = tabulet_core::NO_KIND;
    // EndPopup may be called only when BeginPopup returned true, hence the early return.
    if (!ImGui::BeginPopup("kind menu")) {
        return choice;
    }
    auto item = [&](std::string_view text, tabulet_core::ValueKind value, bool can) {
        if (gui::button(text, can)) {
            choice = value;
            ImGui::CloseCurrentPopup();
        }
    };
    for (tabulet_core::ValueKind kind : kinds) {
        if (kind != current) {
            // Calling an empty std::function throws, so without a predicate the kinds are listed
            // but disabled.
            item(tabulet_core::kind_label(kind), kind, enabled && enabled(kind));
        }
    }
    if (offer_above || offer_beside) {
        ImGui::Separator();
        if (offer_above) {
            item(tr("Add comment above"), tabulet_core::CHOICE_ADD_COMMENT_ABOVE, true);
        }
        if (offer_beside) {
            item(tr("Add comment beside"), tabulet_core::CHOICE_ADD_COMMENT_BESIDE, true);
        }
    }
    ImGui::EndPopup();
    return choice;
}

// Unlike key_name_field, the typed name stays in the store when the field loses the focus, because
// the user has to leave it to pick a kind and press "Add". A name among the siblings disables the
// button and notes the message; an empty name just disables it.
bool add_key_row(const KeyPath& path, std::span<const std::string> siblings,
                 std::span<const tabulet_core::ValueKind> kinds,
                 tabulet_core::edits::PendingTableEdit& pending) {
    PathScope scope(path);
    const std::string id = add_row_id(path);
    auto& typing = detail::typing_store();
    const ImGuiID typing_key = field_key(id);
    auto typed = typing.find(typing_key);
    std::string name = typed != typing.end() ? typed->second : std::string();

    const float start = ImGui::GetCursorPosX();
    auto result =
        gui::text_field(id, name, {.hint = tr("add a key"), .width = points(KEY_FIELD_WIDTH)});
    const bool focused = ImGui::IsItemActive();
    if (result.changed) {
        typing[typing_key] = name;
    }
    ImGui::SameLine();
    // Moves the picker to the value column, unless the field already reaches past it. Taking the
    // larger position keeps the picker from being drawn over the field.
    ImGui::SetCursorPosX(
        std::max(ImGui::GetCursorPosX(), start + points(detail::KEY_COLUMN_WIDTH)));
    const tabulet_core::ValueKind kind = kind_picker(id, kinds);
    ImGui::SameLine();
    const bool taken = contains(siblings, name);
    if (gui::button(tr("Add"), !name.empty() && !taken)) {
        pending = tabulet_core::edits::InsertKey{name, kind};
        // Clears the field for the next key. The picker's stored kind is left alone, so several
        // keys of one kind can be added in a row.
        typing[typing_key] = std::string();
    }
    if (taken) {
        name_taken_label();
    }
    detail::draw_row_message();
    return focused;
}

void add_element_row(const KeyPath& path, tabulet_core::edits::PendingArrayEdit& pending) {
    PathScope scope(path);
    const std::string id = add_row_id(path);
    // The key column left empty: the picker lines up with the elements' values.
    const float start = ImGui::GetCursorPosX();
    // An item of full frame height stands in for the key field, giving SameLine something to
    // follow and the row its usual height.
    ImGui::Dummy(ImVec2(1.0f, ImGui::GetFrameHeight()));
    ImGui::SameLine();
    ImGui::SetCursorPosX(start + points(detail::KEY_COLUMN_WIDTH));
    const tabulet_core::ValueKind kind = kind_picker(id, tabulet_core::VALUE_KINDS);
    ImGui::SameLine();
    if (gui::button(tr("Add"))) {
        // The kind is all that an append needs: there is no name to check, and the edit is left in
        // `pending` for the caller to apply.
        pending = tabulet_core::edits::AppendElement{kind};
    }
}

} // namespace tabulet::controls
