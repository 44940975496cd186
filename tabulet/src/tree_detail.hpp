// What the tree's drawing code (tree.cpp) and its editing controls (edits.cpp) share: sizes,
// field keys, the typing store, focus requests and the ID scope of a path.
#pragma once

#include "tabulet/tree.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>

namespace tabulet::detail {

inline constexpr float KEY_COLUMN_WIDTH = 190;

// Points scaled to pixels.
float points(float value);

// The key of a field in the typing store and in focus requests: its identifier text hashed into
// the ID stack, which starts with the tree's area.
ImGuiID field_key(std::string_view id);

// Whether the field `id` (drawn through gui::text_field) is the active widget.
bool widget_is_active(std::string_view id);

// A field must be drawn while it holds the focus, in the frame it lets go (that frame commits
// its edit) and when it is to take the focus; any other field may be left out of view.
bool field_is_live(std::string_view id);

TypingStore& typing_store();

// Asks for the frames that carry out a focus change; ImGui moves the focus a frame late.
void ask_for_frames();

// A message about a field of the row being drawn ("name taken"): noted while the row draws and
// drawn on a line of its own under the row, so that no control of the row moves while the user
// types.
void note_row_message(std::string_view text);
void draw_row_message();

// Joined paths are ambiguous (the key "a.b" and the key b in the table a both join to "a.b"),
// and two widgets with one ID would take each other's input. Every field is therefore drawn
// inside an ID scope made from the path's parts with their lengths.
class PathScope {
  public:
    explicit PathScope(const KeyPath& path);
    ~PathScope() { ImGui::PopID(); }
    PathScope(const PathScope&) = delete;
    PathScope& operator=(const PathScope&) = delete;
};

} // namespace tabulet::detail
