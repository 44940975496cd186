// Fuzzes the TOML reader and writer. Whatever parses must be written back byte for byte. Then
// the document is edited the ways the tree view edits it (comments added everywhere, keys
// renamed, tables turned inline and back), and what the writer makes of each edited document
// must parse again and read back as the same data. Keys are inserted as the tree view inserts
// them: not where the new item would nest deeper than the reader reads (tomldoc::nesting).
#include "tomldoc/document.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Aborting is what makes libFuzzer save the input as a crash. The written text goes to stderr
// first, since the saved input alone doesn't show which edit produced it.
[[noreturn]] void fault(const std::string& what, const std::string& text) {
    std::fprintf(stderr, "%s\n--- written ---\n%s\n---\n", what.c_str(), text.c_str());
    std::abort();
}

// Data equality, blind to decor, spelling and the form a table is written in.
bool same_item(const tomldoc::Item& a, const tomldoc::Item& b);

// Gives both spellings of a table, the one with a header and the inline one, the same view of
// their entries. Null means the item is no table at all, which same_item uses to tell the cases
// apart; an empty table still gives a non-null pointer. The result points into the item and lives
// no longer than it.
const std::vector<tomldoc::Entry>* entries_of(const tomldoc::Item& item) {
    if (const auto* table = item.as_table()) {
        return &table->entries;
    }
    const auto* value = item.as_value();
    const auto* table = value ? std::get_if<tomldoc::InlineTable>(&value->data) : nullptr;
    return table ? &table->entries : nullptr;
}

// Entries whose item is none hold no data, so they are left out here and skipped in same_entries.
// Adding the bool adds 0 or 1.
std::size_t count(const std::vector<tomldoc::Entry>& entries) {
    std::size_t n = 0;
    for (const auto& entry : entries) {
        n += !entry.item.is_none();
    }
    return n;
}

// Compares regardless of order: {x, y} equals {y, x}. The loop only shows that what is in `a` is
// also in `b`; the equal counts rule out extras, so {x} against {x, y} fails at once with 1 and 2.
// This relies on keys being unique within a table.
bool same_entries(const std::vector<tomldoc::Entry>& a, const std::vector<tomldoc::Entry>& b) {
    if (count(a) != count(b)) {
        return false;
    }
    for (const auto& entry : a) {
        if (entry.item.is_none()) {
            continue;
        }
        const tomldoc::Entry* other = nullptr;
        for (const auto& candidate : b) {
            if (candidate.key.text == entry.key.text) {
                other = &candidate;
                break;
            }
        }
        if (!other || !same_item(entry.item, other->item)) {
            return false;
        }
    }
    return true;
}

// Lets an array of tables and an array value be compared by the same code, by copying each element
// into an Item of its own. The returned pointers refer to `storage`, which must start empty and
// must outlive them unchanged.
std::vector<const tomldoc::Item*> list_of(const tomldoc::Item& item,
                                          std::vector<tomldoc::Item>& storage) {
    std::vector<const tomldoc::Item*> out;
    if (const auto* tables = item.as_array_of_tables()) {
        for (const auto& table : tables->tables) {
            tomldoc::Item element;
            element.data = table;
            storage.push_back(std::move(element));
        }
    } else if (const auto* value = item.as_value()) {
        if (const auto* array = std::get_if<tomldoc::Array>(&value->data)) {
            for (const auto& element : array->values) {
                tomldoc::Item wrapped;
                wrapped.data = element;
                storage.push_back(std::move(wrapped));
            }
        }
    }
    // Pointers are taken only once storage is complete, because a push_back that reallocates would
    // leave earlier ones dangling.
    for (const auto& element : storage) {
        out.push_back(&element);
    }
    return out;
}

// Needed beside list_of, which returns an empty vector both for an empty array and for an item
// that is no list.
bool is_list(const tomldoc::Item& item) {
    const auto* value = item.as_value();
    return item.as_array_of_tables() ||
           (value && std::holds_alternative<tomldoc::Array>(value->data));
}

// Takes scalars only: same_item deals with inline tables and arrays before calling it, and either
// would make the final std::get throw.
bool same_scalar(const tomldoc::ValueData& a, const tomldoc::ValueData& b) {
    // Types must match as well as values, so the integer 1 and the float 1.0 differ. Once the
    // indexes agree, each std::get on `b` below is sure to succeed.
    if (a.index() != b.index()) {
        return false;
    }
    if (const auto* x = std::get_if<double>(&a)) {
        double y = std::get<double>(b);
        // NaN never equals itself, so without the first test a document holding nan would be
        // reported as changed.
        return (std::isnan(*x) && std::isnan(y)) || *x == y;
    }
    if (const auto* x = std::get_if<std::string>(&a)) {
        return *x == std::get<std::string>(b);
    }
    if (const auto* x = std::get_if<std::int64_t>(&a)) {
        return *x == std::get<std::int64_t>(b);
    }
    if (const auto* x = std::get_if<bool>(&a)) {
        return *x == std::get<bool>(b);
    }
    return std::get<tomldoc::DateTime>(a) == std::get<tomldoc::DateTime>(b);
}

// Tries tables first, then lists, then scalars. An inline table and an array are also values, so
// they have to be caught before the scalar comparison. If only one side is a table or a list, the
// items differ.
bool same_item(const tomldoc::Item& a, const tomldoc::Item& b) {
    const auto* ea = entries_of(a);
    const auto* eb = entries_of(b);
    if (ea || eb) {
        return ea && eb && same_entries(*ea, *eb);
    }
    if (is_list(a) || is_list(b)) {
        if (!is_list(a) || !is_list(b)) {
            return false;
        }
        std::vector<tomldoc::Item> sa, sb;
        auto la = list_of(a, sa);
        auto lb = list_of(b, sb);
        if (la.size() != lb.size()) {
            return false;
        }
        for (std::size_t i = 0; i < la.size(); ++i) {
            if (!same_item(*la[i], *lb[i])) {
                return false;
            }
        }
        return true;
    }
    const auto* va = a.as_value();
    const auto* vb = b.as_value();
    return va && vb && same_scalar(va->data, vb->data);
}

// Compares the reread data with the document passed in, edits included, not with the fuzz input.
// `what` names the editing step in the failure message.
void check(const tomldoc::Document& document, const char* what) {
    std::string text = tomldoc::to_string(document);
    auto again = tomldoc::parse(text);
    if (!again) {
        fault(std::string(what) + ": written text does not parse: " + again.error().text(), text);
    }
    if (!same_entries(document.root.entries, again->root.entries)) {
        fault(std::string(what) + ": written text reads back as other data", text);
    }
}

void add_comments(tomldoc::Table& table);

// Only array elements get a comment in front. A value directly after `key =` must begin on that
// line, so a newline there would break the syntax. Arrays are entered recursively, while inline
// tables get no comments inside.
void add_comments_to_value(tomldoc::Value& value, bool in_array) {
    if (in_array) {
        // The newline after the comment keeps it from swallowing the element; the old prefix stays
        // behind it.
        value.decor.prefix = "\n# element\n" + value.decor.prefix.value_or("");
    }
    if (auto* array = std::get_if<tomldoc::Array>(&value.data)) {
        for (auto& element : array->values) {
            add_comments_to_value(element, true);
        }
        // This text stands before the closing bracket, so it too must end in a newline, or the
        // bracket would become part of the comment.
        array->trailing = array->trailing.value_or("") + "\n# end of array\n";
    }
}

void add_comments(tomldoc::Table& table) {
    for (auto& entry : table.entries) {
        entry.key.decor.prefix = "# above\n" + entry.key.decor.prefix.value_or("");
        if (auto* value = entry.item.as_value()) {
            // Replaces the old suffix, whereas the prefixes are extended.
            value->decor.suffix = "  # beside";
            add_comments_to_value(*value, false);
        } else if (auto* inner = entry.item.as_table()) {
            inner->decor.prefix = "# table\n" + inner->decor.prefix.value_or("");
            inner->decor.suffix = " # on the header";
            add_comments(*inner);
        } else if (auto* tables = entry.item.as_array_of_tables()) {
            for (auto& element : tables->tables) {
                element.decor.prefix = "# element table\n" + element.decor.prefix.value_or("");
                add_comments(element);
            }
        }
    }
}

tomldoc::Value new_value(std::int64_t n) {
    tomldoc::Value value;
    value.data = n;
    return value;
}

// `depth`: how deep the table is, as tomldoc::nesting counts.
void insert_everywhere(tomldoc::InlineTable& table, std::size_t depth) {
    // Inline tables that sit inside arrays are not entered.
    for (auto& entry : table.entries) {
        auto* value = entry.item.as_value();
        if (auto* inner = value ? std::get_if<tomldoc::InlineTable>(&value->data) : nullptr) {
            insert_everywhere(*inner, depth + 1);
        }
    }
    tomldoc::insert(table, "new key", new_value(1));
}

// Nested tables are handled before anything is added here. In the reverse order the walk would
// enter each fresh "new table" and put another one into it, until the nesting limit stopped it.
void insert_everywhere(tomldoc::Table& table, std::size_t depth) {
    for (auto& entry : table.entries) {
        if (auto* inner = entry.item.as_table()) {
            insert_everywhere(*inner, depth + 1);
        } else if (auto* tables = entry.item.as_array_of_tables()) {
            for (auto& element : tables->tables) {
                insert_everywhere(element, depth + 1);
            }
        } else if (auto* value = entry.item.as_value()) {
            if (auto* inline_table = std::get_if<tomldoc::InlineTable>(&value->data)) {
                insert_everywhere(*inline_table, depth + 1);
            }
        }
    }
    tomldoc::Item item;
    item.data = new_value(2);
    tomldoc::insert(table, "new key", std::move(item));
    tomldoc::Item new_table{tomldoc::Table{}};
    // `depth` is where this table sits and nesting(new_table) is what the addition brings; a sum
    // equal to the limit still fits. It is measured before the item is moved away.
    if (depth + tomldoc::nesting(new_table) <= tomldoc::MAX_NESTING) {
        tomldoc::insert(table, "new table", std::move(new_table));
    }
}

// Works from the innermost tables outwards and leaves inline tables alone.
void remove_first_everywhere(tomldoc::Table& table) {
    for (auto& entry : table.entries) {
        if (auto* inner = entry.item.as_table()) {
            remove_first_everywhere(*inner);
        } else if (auto* tables = entry.item.as_array_of_tables()) {
            for (auto& element : tables->tables) {
                remove_first_everywhere(element);
            }
        }
    }
    // A header-less table emptied this way disappears from the text, so only tables that keep
    // something lose their first entry.
    if (table.entries.size() > 1) {
        table.entries.erase(table.entries.begin());
    }
}

} // namespace

// Each group of edits starts from a fresh copy of the parsed document, so a failure can be traced
// to one kind of edit. The two conversions at the end are the exception and build on each other.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto document = tomldoc::parse(text);
    if (!document) {
        (void)document.error().text();
        return 0;
    }
    std::string written = tomldoc::to_string(*document);
    if (written != text) {
        fault("written text differs from the input", written);
    }
    // The written text equals the input by now, so this compares two parses of the same bytes.
    check(*document, "unchanged");

    tomldoc::Document commented = *document;
    add_comments(commented.root);
    commented.trailing = commented.trailing.value_or("") + "# the end\n";
    check(commented, "comments added");

    tomldoc::Document renamed = *document;
    for (auto& entry : renamed.root.entries) {
        // The key is copied because rename changes the text it came from. The new name, such as "a
        // x." for "a", contains a space and a dot, so it cannot be written as a bare key and needs
        // quotes.
        std::string old_key(*entry.key.text);
        tomldoc::rename(renamed.root, old_key, old_key + " x.");
    }
    check(renamed, "keys renamed");

    tomldoc::Document inserted = *document;
    insert_everywhere(inserted.root, 0);
    check(inserted, "keys inserted everywhere");

    tomldoc::Document removed = *document;
    remove_first_everywhere(removed.root);
    check(removed, "first keys removed");

    tomldoc::Document converted = *document;
    // Going by index and rereading the size keeps the loop valid if a conversion changes the
    // entries. Root keys are passed in whatever they hold, not just those with tables.
    for (std::size_t i = 0; i < converted.root.entries.size(); ++i) {
        std::string key(*converted.root.entries[i].key.text);
        tomldoc::table_to_inline_table(converted.root, key);
    }
    check(converted, "tables turned inline");
    // Runs on the already converted document, so it takes in tables made inline just above as well
    // as those that were inline in the input.
    for (std::size_t i = 0; i < converted.root.entries.size(); ++i) {
        std::string key(*converted.root.entries[i].key.text);
        tomldoc::inline_table_to_table(converted.root, key);
    }
    check(converted, "inline tables turned into tables");
    return 0;
}
