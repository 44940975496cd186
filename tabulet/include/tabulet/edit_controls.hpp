// The editing controls of the tree (`tabulet::controls`; the document edits they ask for are
// `tabulet_core::edits`, in tabulet_core/document_edits.hpp), drawn where the host's EditPolicy
// allows them: key-name fields, remove buttons, kind menus and the rows that add keys and array
// elements. They only record what the user asked for in a pending edit of the container being drawn
// (see tabulet_core/document_edits.hpp); the tree applies it after the container's rows.
//
// Controls that take a path draw inside that path's ID scope themselves; remove_button and
// kind_menu use the current ID stack, so call them inside a scope that is unique to the node.
#pragma once

#include "tabulet/tree.hpp"
#include "tabulet_core/document_edits.hpp"
#include "tabulet_core/kind.hpp"

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace tabulet::controls {

inline constexpr float KEY_FIELD_WIDTH = 162;

// Field identifiers: the joined path with "key" (a key-name field) and with "add" (an "add"
// row; its kind picker is "kind picker/" and this).
std::string key_field_id(const KeyPath& path);
std::string add_row_id(const KeyPath& path);

// The key column of an unlocked entry: a field that shows the key (or, while focused, what is
// typed), "name taken" after it while the typed name is empty or another key's, and on losing
// the focus a Rename into `pending` when the name is new. Returns whether it has the focus.
bool key_name_field(const KeyPath& path, std::string_view key,
                    std::span<const std::string> siblings,
                    tabulet_core::edits::PendingTableEdit& pending);

// The "🗑" button with `hover` as its hover text; returns whether it was clicked.
bool remove_button(std::string_view hover);

// A menu button labelled `label` listing `kinds` but `current`, each enabled when `enabled`
// accepts it, then the comment actions offered. Returns the choice: a kind,
// tabulet_core::CHOICE_ADD_COMMENT_ABOVE, tabulet_core::CHOICE_ADD_COMMENT_BESIDE, or
// tabulet_core::NO_KIND.
tabulet_core::ValueKind kind_menu(std::string_view label,
                                  std::span<const tabulet_core::ValueKind> kinds,
                                  tabulet_core::ValueKind current,
                                  const std::function<bool(tabulet_core::ValueKind)>& enabled,
                                  bool offer_above, bool offer_beside);

// The row after an unsealed table's or inline table's entries: a name field with the hint
// "add a key", a kind picker over `kinds` and "Add", which fills `pending` with an Insert.
// Returns whether its name field has the focus.
bool add_key_row(const KeyPath& path, std::span<const std::string> siblings,
                 std::span<const tabulet_core::ValueKind> kinds,
                 tabulet_core::edits::PendingTableEdit& pending);

// The row after an unsealed array's elements: a kind picker over the value kinds and "Add",
// which fills `pending` with an Append.
void add_element_row(const KeyPath& path, tabulet_core::edits::PendingArrayEdit& pending);

} // namespace tabulet::controls
