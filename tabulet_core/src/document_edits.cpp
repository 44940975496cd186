// The structural edits behind the tree's controls, on top of tomldoc's table edits.
#include "tabulet_core/document_edits.hpp"

#include "tabulet_core/comment.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace tabulet_core::edits {

namespace {

template <typename Entries> tomldoc::Entry* find_entry(Entries& entries, std::string_view key) {
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const tomldoc::Entry& entry) { return entry.key.text == key; });
    return it == entries.end() ? nullptr : &*it;
}

bool is_value_kind(ValueKind kind) {
    return kind <= KIND_INLINE_TABLE;
}

// A value retyped in place: the converted content, the old decor.
bool retype_value(tomldoc::Value& value, ValueKind kind) {
    if (!is_value_kind(kind) || kind_of(value) == kind) {
        return false;
    }
    auto converted = convert_to_kind(value, kind);
    if (!converted) {
        return false;
    }
    converted->decor = std::move(value.decor);
    converted->comma_suffix = std::move(value.comma_suffix);
    value = std::move(*converted);
    return true;
}

bool has_comment(const tomldoc::DecorText& text) {
    return read_beside_comment(text).has_value();
}

// The layout part of an element's prefix: the line break and indentation that start its line
// (comment lines above the element are its own and stay with it), or all of a prefix that holds
// no line break (the spacing after ",").
tomldoc::DecorText layout_of(const tomldoc::DecorText& prefix) {
    if (!prefix) {
        return std::nullopt;
    }
    auto line_end = prefix->rfind('\n');
    if (line_end == std::string::npos) {
        return prefix;
    }
    if (line_end > 0 && (*prefix)[line_end - 1] == '\r') {
        --line_end;
    }
    return prefix->substr(line_end);
}

} // namespace

bool remove_key(tomldoc::Table& table, std::string_view key) {
    return tomldoc::remove(table, key);
}

bool remove_key(tomldoc::InlineTable& table, std::string_view key) {
    return tomldoc::remove(table, key);
}

bool rename_key(tomldoc::Table& table, std::string_view old_key, std::string new_key) {
    return !new_key.empty() && tomldoc::rename(table, old_key, std::move(new_key));
}

bool rename_key(tomldoc::InlineTable& table, std::string_view old_key, std::string new_key) {
    return !new_key.empty() && tomldoc::rename(table, old_key, std::move(new_key));
}

bool insert_key(tomldoc::Table& table, std::string key, ValueKind kind) {
    if (key.empty() || kind > KIND_TABLE) {
        return false;
    }
    return tomldoc::insert(table, std::move(key), default_item(kind));
}

bool insert_key(tomldoc::InlineTable& table, std::string key, ValueKind kind) {
    auto value = default_value(kind);
    if (key.empty() || !value || find_entry(table.entries, key) != nullptr) {
        return false;
    }
    // The spacing before "}" sits in the last value's suffix; it stays before "}".
    tomldoc::DecorText closing;
    if (!table.entries.empty()) {
        if (auto* last = table.entries.back().item.as_value()) {
            closing = std::exchange(last->decor.suffix, std::nullopt);
        }
    }
    value->decor.suffix = std::move(closing);
    return tomldoc::insert(table, std::move(key), std::move(*value));
}

bool retype_key(tomldoc::Table& table, std::string_view key, ValueKind kind) {
    tomldoc::Entry* entry = find_entry(table.entries, key);
    if (entry == nullptr) {
        return false;
    }
    // The comment beside a header and the one beside an inline table's value are the same
    // comment in the two forms; it goes along rather than being lost.
    if (auto* value = entry->item.as_value()) {
        if (kind != KIND_TABLE) {
            return retype_value(*value, kind);
        }
        tomldoc::DecorText beside = value->decor.suffix;
        if (!tomldoc::inline_table_to_table(table, key)) {
            return false;
        }
        if (has_comment(beside)) {
            entry->item.as_table()->decor.suffix = std::move(beside);
        }
        return true;
    }
    if (auto* inner = entry->item.as_table(); inner && kind == KIND_INLINE_TABLE) {
        tomldoc::DecorText beside = inner->decor.suffix;
        if (!tomldoc::table_to_inline_table(table, key)) {
            return false;
        }
        if (has_comment(beside)) {
            entry->item.as_value()->decor.suffix = std::move(beside);
        }
        return true;
    }
    return false;
}

bool retype_key(tomldoc::InlineTable& table, std::string_view key, ValueKind kind) {
    tomldoc::Entry* entry = find_entry(table.entries, key);
    auto* value = entry ? entry->item.as_value() : nullptr;
    return value != nullptr && retype_value(*value, kind);
}

bool append_element(tomldoc::Array& array, ValueKind kind) {
    auto value = default_value(kind);
    if (!value) {
        return false;
    }
    if (!array.values.empty()) {
        tomldoc::Value& last = array.values.back();
        tomldoc::DecorText layout = layout_of(last.decor.prefix);
        std::string_view suffix = last.decor.suffix ? *last.decor.suffix : std::string_view();
        auto line_end = suffix.find('\n');
        if (line_end == std::string_view::npos) {
            value->decor.prefix = std::move(layout);
            value->decor.suffix = last.decor.suffix;
        } else {
            // The last element's line ends inside its suffix (after its comment, if it has
            // one), and the "," that now follows it is written after the suffix. So the line end
            // moves on to the new element, and what stood before it (the comment) comes after
            // the ",": the new text differs from the old only by the new element.
            std::size_t head_size = line_end;
            if (head_size > 0 && suffix[head_size - 1] == '\r') {
                --head_size;
            }
            // A comment there stays beside the old last element, now after its ",".
            std::string head(suffix.substr(0, head_size));
            std::string tail(suffix.substr(head_size));
            std::string prefix = layout.value_or("");
            const bool comment = head.find('#') != std::string::npos;
            if (comment && prefix.find('\n') == std::string::npos) {
                prefix = tail.substr(0, tail.find('\n') + 1) + prefix; // end the comment's line
            }
            if (comment && !last.comma_suffix) {
                last.comma_suffix = std::move(head);
                value->decor.prefix = std::move(prefix);
            } else {
                value->decor.prefix = head + prefix;
            }
            value->decor.suffix = std::move(tail);
            last.decor.suffix = std::string();
        }
    }
    array.values.push_back(std::move(*value));
    return true;
}

bool remove_element(tomldoc::Array& array, std::size_t index) {
    if (index >= array.values.size()) {
        return false;
    }
    array.values.erase(array.values.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

bool retype_element(tomldoc::Array& array, std::size_t index, ValueKind kind) {
    return index < array.values.size() && retype_value(array.values[index], kind);
}

namespace {

template <typename Container>
bool apply_table_edit(Container& table, const PendingTableEdit& edit) {
    if (auto* remove = std::get_if<RemoveKey>(&edit)) {
        return remove_key(table, remove->key);
    }
    if (auto* rename = std::get_if<RenameKey>(&edit)) {
        return rename_key(table, rename->old_key, rename->new_key);
    }
    if (auto* insert = std::get_if<InsertKey>(&edit)) {
        return insert_key(table, insert->key, insert->kind);
    }
    if (auto* retype = std::get_if<RetypeKey>(&edit)) {
        return retype_key(table, retype->key, retype->kind);
    }
    return false;
}

} // namespace

namespace {

// Whether an item of `nesting` levels fits under a container `depth` deep.
bool fits(std::size_t depth, std::size_t nesting) {
    return depth + nesting <= tomldoc::MAX_NESTING;
}

// The value `value` would become as `kind`, when that is a value.
std::optional<tomldoc::Value> retyped(const tomldoc::Value& value, ValueKind kind) {
    return is_value_kind(kind) ? convert_to_kind(value, kind) : std::nullopt;
}

template <typename Container>
bool table_edit_too_deep(const Container& table, const PendingTableEdit& edit, std::size_t depth) {
    if (const auto* insert = std::get_if<InsertKey>(&edit)) {
        return insert->kind <= KIND_TABLE &&
               !fits(depth, tomldoc::nesting(default_item(insert->kind)));
    }
    if (const auto* retype = std::get_if<RetypeKey>(&edit)) {
        // A table and an inline table of the same entries are as deep as each other.
        const auto entry =
            std::find_if(table.entries.begin(), table.entries.end(),
                         [&](const tomldoc::Entry& e) { return e.key.text == retype->key; });
        const tomldoc::Value* value =
            entry == table.entries.end() ? nullptr : entry->item.as_value();
        if (value == nullptr) {
            return false;
        }
        const auto converted = retyped(*value, retype->kind);
        return converted && !fits(depth, tomldoc::nesting(*converted));
    }
    return false;
}

} // namespace

bool too_deep(const tomldoc::Table& table, const PendingTableEdit& edit, std::size_t depth) {
    return table_edit_too_deep(table, edit, depth);
}

bool too_deep(const tomldoc::InlineTable& table, const PendingTableEdit& edit, std::size_t depth) {
    return table_edit_too_deep(table, edit, depth);
}

bool too_deep(const tomldoc::Array& array, const PendingArrayEdit& edit, std::size_t depth) {
    if (const auto* append = std::get_if<AppendElement>(&edit)) {
        const auto value = default_value(append->kind);
        return value && !fits(depth, tomldoc::nesting(*value));
    }
    if (const auto* retype = std::get_if<RetypeElement>(&edit)) {
        if (retype->index >= array.values.size()) {
            return false;
        }
        const auto converted = retyped(array.values[retype->index], retype->kind);
        return converted && !fits(depth, tomldoc::nesting(*converted));
    }
    return false;
}

bool apply_edit(tomldoc::Table& table, const PendingTableEdit& edit) {
    return apply_table_edit(table, edit);
}

bool apply_edit(tomldoc::InlineTable& table, const PendingTableEdit& edit) {
    return apply_table_edit(table, edit);
}

bool apply_edit(tomldoc::Array& array, const PendingArrayEdit& edit) {
    if (auto* remove = std::get_if<RemoveElement>(&edit)) {
        return remove_element(array, remove->index);
    }
    if (auto* append = std::get_if<AppendElement>(&edit)) {
        return append_element(array, append->kind);
    }
    if (auto* retype = std::get_if<RetypeElement>(&edit)) {
        return retype_element(array, retype->index, retype->kind);
    }
    return false;
}

} // namespace tabulet_core::edits
