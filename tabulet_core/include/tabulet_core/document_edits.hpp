// The structural edits of the tree's document (`tabulet_core::edits`; the widgets that ask for them
// are `tabulet_core::controls`, in tabulet/edits.hpp): removing, renaming, adding and retyping the
// entries of a table or inline table, and appending, removing and retyping the elements of an
// array. Each changes only the entry it concerns and keeps every other byte of the document; each
// returns whether it changed anything, and a refused edit (empty or taken name, impossible kind,
// index out of range) changes nothing.
//
// The tree collects at most one edit per container while it draws the container's rows (a
// Pending* value) and applies it after them, so that iteration never sees a changed container.
#pragma once

#include "tabulet_core/kind.hpp"
#include "tomldoc/document.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace tabulet_core::edits {

bool remove_key(tomldoc::Table& table, std::string_view key);
bool remove_key(tomldoc::InlineTable& table, std::string_view key);

// The entry keeps its place, its item and the text around its key; the new key is written bare
// where it can be and quoted otherwise.
bool rename_key(tomldoc::Table& table, std::string_view old_key, std::string new_key);
bool rename_key(tomldoc::InlineTable& table, std::string_view old_key, std::string new_key);

// Appends the key with the kind's default in the default form. An inline table refuses
// KIND_TABLE.
bool insert_key(tomldoc::Table& table, std::string key, ValueKind kind);
bool insert_key(tomldoc::InlineTable& table, std::string key, ValueKind kind);

// A value takes convert_to_kind's result and keeps its decor. In a table, an inline table
// becomes a table (KIND_TABLE) and a table an inline table (KIND_INLINE_TABLE) in the same place
// among its siblings, with the comments above it.
bool retype_key(tomldoc::Table& table, std::string_view key, ValueKind kind);
bool retype_key(tomldoc::InlineTable& table, std::string_view key, ValueKind kind);

// Appends the kind's default. After an existing element it is laid out like that element: on a
// line of its own with the same indentation in an array written one element per line.
bool append_element(tomldoc::Array& array, ValueKind kind);
bool remove_element(tomldoc::Array& array, std::size_t index);
bool retype_element(tomldoc::Array& array, std::size_t index, ValueKind kind);

struct RemoveKey {
    std::string key;
};
struct RenameKey {
    std::string old_key;
    std::string new_key;
};
struct InsertKey {
    std::string key;
    ValueKind kind = KIND_TEXT;
};
struct RetypeKey {
    std::string key;
    ValueKind kind = KIND_TEXT;
};
using PendingTableEdit = std::variant<std::monostate, RemoveKey, RenameKey, InsertKey, RetypeKey>;

struct RemoveElement {
    std::size_t index = 0;
};
struct AppendElement {
    ValueKind kind = KIND_TEXT;
};
struct RetypeElement {
    std::size_t index = 0;
    ValueKind kind = KIND_TEXT;
};
using PendingArrayEdit = std::variant<std::monostate, RemoveElement, AppendElement, RetypeElement>;

// Whether carrying out the edit would nest tables, arrays and inline tables deeper than the
// reader reads (tomldoc::MAX_NESTING), so that the document written could not be opened again:
// such an edit is refused. `depth` is how deep the edited table, inline table or array is (the
// root table 0; each key of a table's path, and each array or inline table, one more; the tables
// of an array of tables are as deep as the array).
bool too_deep(const tomldoc::Table& table, const PendingTableEdit& edit, std::size_t depth);
bool too_deep(const tomldoc::InlineTable& table, const PendingTableEdit& edit, std::size_t depth);
bool too_deep(const tomldoc::Array& array, const PendingArrayEdit& edit, std::size_t depth);

// Carries out a pending edit (none: nothing); returns whether the container changed.
bool apply_edit(tomldoc::Table& table, const PendingTableEdit& edit);
bool apply_edit(tomldoc::InlineTable& table, const PendingTableEdit& edit);
bool apply_edit(tomldoc::Array& array, const PendingArrayEdit& edit);

} // namespace tabulet_core::edits
