// Navigation and the edits that need care: the ones that change keys or move entries between
// the two table forms.
#include "tomldoc/document.hpp"

#include <algorithm>

namespace tomldoc {
namespace {

// Linear scan for the first entry with this key, nullptr if there is none. An entry whose key text
// is absent matches nothing, not even an empty key. The result points into the vector, so adding
// or erasing entries can leave it dangling.
template <typename Entries> auto* find_entry(Entries& entries, std::string_view key) {
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const Entry& entry) { return entry.key.text == key; });
    return it == entries.end() ? nullptr : &*it;
}

template <typename Entries> bool remove_entry(Entries& entries, std::string_view key) {
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const Entry& entry) { return entry.key.text == key; });
    if (it == entries.end()) {
        return false;
    }
    // Erases only the first match; the entries behind it move up, so pointers to them now refer to
    // different entries.
    entries.erase(it);
    return true;
}

template <typename Entries>
bool rename_entry(Entries& entries, std::string_view old_key, std::string new_key) {
    // A rename to the same name counts as no change, and a name already in use is refused so that
    // keys stay unique.
    if (old_key == new_key || find_entry(entries, new_key)) {
        return false;
    }
    Entry* entry = find_entry(entries, old_key);
    if (!entry) {
        return false;
    }
    // The key gets its own copy of the bytes, so it no longer depends on the document's source.
    entry->key.text = std::move(new_key);
    // The old spelling must go with the old text, so that the new key is written in its default
    // form.
    entry->key.repr.reset();
    return true;
}

// Decor, spellings and position stay absent, which makes the entry take the default form and a
// place after the lines that have a position.
Entry plain_entry(std::string key, Item item) {
    Entry entry;
    entry.key.text = std::move(key);
    entry.item = std::move(item);
    return entry;
}

// Inline tables hold no line breaks or comments outside their values, so the entries lose the
// text around their keys and values (the values' inner text, such as array layout, stays).
void strip(Entry& entry) {
    entry.key.decor = {};
    entry.dotted_repr.reset();
    if (auto* value = entry.item.as_value()) {
        value->decor = {};
    }
}

// Declared ahead because inline_value and inline_from call each other, one level of tables per
// round.
InlineTable inline_from(Table table, bool dotted);

Value inline_value(Table table, bool dotted) {
    Value value;
    value.data = inline_from(std::move(table), dotted);
    return value;
}

// Takes over only the entries: the decor, header spelling and position of the table itself are
// dropped at every level.
InlineTable inline_from(Table table, bool dotted) {
    InlineTable out;
    out.dotted = dotted;
    for (auto& entry : table.entries) {
        // An empty placeholder has no value to write, so it gets no entry in the inline table.
        if (entry.item.is_none()) {
            continue;
        }
        if (auto* inner = entry.item.as_table()) {
            bool dotted_inner = inner->dotted;
            // The result is complete before the assignment destroys the table that `inner` points
            // to; `inner` must not be used after this. Keeping the dotted flag lets `a.b = 1`
            // become `{ a.b = 1 }` rather than `{ a = { b = 1 } }`.
            entry.item.data = inline_value(std::move(*inner), dotted_inner);
        } else if (auto* tables = entry.item.as_array_of_tables()) {
            // Each `[[a]]` element becomes one inline table of an array, in order: two elements
            // holding x = 1 and x = 2 give `a = [{ x = 1 }, { x = 2 }]`.
            Array array;
            for (auto& element : tables->tables) {
                array.values.push_back(inline_value(std::move(element), false));
            }
            Value value;
            value.data = std::move(array);
            entry.item.data = std::move(value);
        }
        strip(entry);
        out.entries.push_back(std::move(entry));
    }
    return out;
}

// Only inline tables made by dotted keys turn into tables, recursively. From `{ a.b = 1, c = { d =
// 2 } }`, `a` becomes a dotted table while `c` stays an inline value.
Table table_from(InlineTable table, bool dotted) {
    Table out;
    out.dotted = dotted;
    // A dotted table has no header of its own, so it is implicit as well.
    out.implicit = dotted;
    for (auto& entry : table.entries) {
        if (auto* value = entry.item.as_value()) {
            if (auto* inner = std::get_if<InlineTable>(&value->data); inner && inner->dotted) {
                entry.item.data = table_from(std::move(*inner), true);
            }
        }
        strip(entry);
        out.entries.push_back(std::move(entry));
    }
    return out;
}

} // namespace

Item* find(Table& table, std::string_view key) {
    auto* entry = find_entry(table.entries, key);
    return entry ? &entry->item : nullptr;
}

const Item* find(const Table& table, std::string_view key) {
    auto* entry = find_entry(table.entries, key);
    return entry ? &entry->item : nullptr;
}

Item* find(InlineTable& table, std::string_view key) {
    auto* entry = find_entry(table.entries, key);
    return entry ? &entry->item : nullptr;
}

const Item* find(const InlineTable& table, std::string_view key) {
    auto* entry = find_entry(table.entries, key);
    return entry ? &entry->item : nullptr;
}

// Scalars, arrays, arrays of tables and placeholders have no keys to search and give nullptr.
Item* find(Item& container, std::string_view key) {
    if (auto* table = container.as_table()) {
        return find(*table, key);
    }
    if (auto* value = container.as_value()) {
        if (auto* table = std::get_if<InlineTable>(&value->data)) {
            return find(*table, key);
        }
    }
    return nullptr;
}

const Item* find(const Item& container, std::string_view key) {
    // The cast only shares the search above, which changes nothing, and the result is const again.
    return find(const_cast<Item&>(container), key);
}

const std::string* as_string(const Item& item) {
    const auto* value = item.as_value();
    return value ? std::get_if<std::string>(&value->data) : nullptr;
}

bool insert(Table& table, std::string key, Item item) {
    if (find_entry(table.entries, key)) {
        return false;
    }
    // Growing the vector can move every entry, so pointers from earlier `find` calls must be
    // fetched again.
    table.entries.push_back(plain_entry(std::move(key), std::move(item)));
    return true;
}

bool insert(InlineTable& table, std::string key, Value value) {
    if (find_entry(table.entries, key)) {
        return false;
    }
    Item item;
    item.data = std::move(value);
    table.entries.push_back(plain_entry(std::move(key), std::move(item)));
    return true;
}

bool remove(Table& table, std::string_view key) {
    return remove_entry(table.entries, key);
}

bool remove(InlineTable& table, std::string_view key) {
    return remove_entry(table.entries, key);
}

bool rename(Table& table, std::string_view old_key, std::string new_key) {
    return rename_entry(table.entries, old_key, std::move(new_key));
}

bool rename(InlineTable& table, std::string_view old_key, std::string new_key) {
    return rename_entry(table.entries, old_key, std::move(new_key));
}

InlineTable to_inline_table(Table table) {
    return inline_from(std::move(table), false);
}

Table to_table(InlineTable table) {
    return table_from(std::move(table), false);
}

bool table_to_inline_table(Table& table, std::string_view key) {
    Entry* entry = find_entry(table.entries, key);
    Table* inner = entry ? entry->item.as_table() : nullptr;
    if (!inner) {
        return false;
    }
    // Prefix and position are copied out first, because the conversion below consumes the table.
    DecorText prefix = inner->decor.prefix;
    auto position = inner->position;
    Value value;
    value.data = to_inline_table(std::move(*inner));
    // Built apart and assigned last, since `inner` still lives inside `*entry`. Starting from a
    // fresh entry also clears the key's old spelling.
    Entry replaced;
    replaced.key.text = std::move(entry->key.text);
    replaced.key.decor.prefix = std::move(prefix);
    replaced.item.data = std::move(value);
    // Positions of lines and headers share one order: the header's keeps the entry near it
    // among dotted lines, and brings a table turned back to its old place.
    replaced.position = position;
    *entry = std::move(replaced);
    return true;
}

bool inline_table_to_table(Table& table, std::string_view key) {
    Entry* entry = find_entry(table.entries, key);
    Value* value = entry ? entry->item.as_value() : nullptr;
    InlineTable* inner = value ? std::get_if<InlineTable>(&value->data) : nullptr;
    if (!inner) {
        return false;
    }
    Table converted = to_table(std::move(*inner));
    // Comments above `key = { ... }` end up above the `[key]` header. This has to happen before
    // the entry is overwritten below.
    converted.decor.prefix = entry->key.decor.prefix;
    // The line's place among the headers: right after the body of the table it was in.
    converted.position = entry->position;
    Entry replaced;
    replaced.key.text = std::move(entry->key.text);
    replaced.item.data = std::move(converted);
    *entry = std::move(replaced);
    return true;
}

namespace {

// The deepest entry decides; no entries give 0, and the caller adds the level of the container
// itself.
std::size_t entries_nesting(const std::vector<Entry>& entries) {
    std::size_t most = 0;
    for (const Entry& entry : entries) {
        most = std::max(most, nesting(entry.item));
    }
    return most;
}

} // namespace

std::size_t nesting(const Value& value) {
    if (const auto* array = std::get_if<Array>(&value.data)) {
        std::size_t most = 0;
        for (const Value& element : array->values) {
            most = std::max(most, nesting(element));
        }
        // `[]` is 1, and `[[1], 2]` is 2: the inner array counts 1, the scalar 0, and the outer
        // array adds 1.
        return 1 + most;
    }
    if (const auto* table = std::get_if<InlineTable>(&value.data)) {
        // A dotted inline table counts like one in braces: `{ a.b = 1 }` is 2, one for the outer
        // table and one for `a`.
        return 1 + entries_nesting(table->entries);
    }
    return 0;
}

std::size_t nesting(const Item& item) {
    if (const auto* value = item.as_value()) {
        return nesting(*value);
    }
    if (const auto* table = item.as_table()) {
        return 1 + entries_nesting(table->entries);
    }
    if (const auto* tables = item.as_array_of_tables()) {
        // `[[a]]` is one level, as `[a]` is: the tables of the array are not one more.
        std::size_t most = 0;
        for (const Table& table : tables->tables) {
            most = std::max(most, entries_nesting(table.entries));
        }
        // With elements holding `x = 1` and `y = [1]`, the deepest entry is 1, so the result is 2;
        // without elements it is 1.
        return 1 + most;
    }
    return 0;
}

} // namespace tomldoc
