// The TOML writer. Parsed parts are written from their recorded spelling and decor; parts that
// were added or edited, or whose recorded spelling no longer matches them, in the default form.
#include "syntax.hpp"
#include "tomldoc/document.hpp"

#include "textkit/escape.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace tomldoc {

std::string basic_string_repr(std::string_view text) {
    return textkit::toml_basic_string(text);
}

std::string default_key_repr(std::string_view key) {
    std::string out;
    append_default_key_repr(out, key);
    return out;
}

void append_default_key_repr(std::string& out, std::string_view key) {
    // The emptiness test matters because all_of is true for an empty range: without it the key ""
    // would be written as nothing at all. A key like a-b stays bare, while one with a space or a
    // dot in it gets quotes.
    if (!key.empty() && std::all_of(key.begin(), key.end(), detail::is_bare_key_char)) {
        out += key;
    } else {
        textkit::append_toml_basic_string(out, key);
    }
}

namespace {

// Sort key for an entry without a position. As the largest value it puts such entries after the
// positioned ones, and the stable sort keeps them in table order among themselves.
constexpr std::size_t NEW = std::numeric_limits<std::size_t>::max();

// The result is a view into the text or the fallback, so it must be used while both still exist.
std::string_view text_or(const DecorText& text, std::string_view fallback) {
    return text ? std::string_view(*text) : fallback;
}

void append_line_end(std::string& out, LineEnd end) {
    if (end == LineEnd::lf) {
        out += '\n';
    } else if (end == LineEnd::crlf) {
        // Any other value adds nothing, which leaves the line open; start_line closes it if more
        // output follows.
        out += "\r\n";
    }
}

// A line that the reader ended without a line break can be followed by new lines only after one.
void start_line(std::string& out) {
    // Only the last byte is checked, so a line ended by "\r\n" counts as ended too. The break
    // added here is a plain "\n".
    if (!out.empty() && out.back() != '\n') {
        out += '\n';
    }
}

// Tells whether a recorded spelling still stands for the key's current text. After a key spelled
// "a b" in quotes is renamed to c, the spelling still decodes to a b, so write_key falls back to
// the default form.
bool spells(std::string_view repr, std::string_view text) {
    if (repr.empty()) {
        return false;
    }
    if (repr[0] != '"' && repr[0] != '\'') {
        return repr == text && std::all_of(repr.begin(), repr.end(), detail::is_bare_key_char);
    }
    // The size test rejects a spelling such as "a".b, which decodes to two keys and would move the
    // value into another table.
    auto keys = detail::decode_key_path(repr, false);
    return keys && keys->size() == 1 && (*keys)[0] == text;
}

void write_key(std::string& out, const Key& key) {
    if (key.repr && spells(*key.repr, *key.text)) {
        out += *key.repr;
    } else {
        out += default_key_repr(*key.text);
    }
}

// Compares a recorded dotted prefix or header with the current keys, part by part and in order.
// One renamed key makes the whole spelling unusable, and the caller then respells every part.
template <typename Path, typename KeyOf>
bool spells_path(const Text& repr, const Path& path, bool trailing_dot, KeyOf key_of) {
    if (!repr) {
        return false;
    }
    auto keys = detail::decode_key_path(*repr, trailing_dot);
    if (!keys || keys->size() != path.size()) {
        return false;
    }
    for (std::size_t i = 0; i < path.size(); ++i) {
        if ((*keys)[i] != key_of(path[i]).text) {
            return false;
        }
    }
    return true;
}

void write_float(std::string& out, double value) {
    // The sign of a NaN is dropped here. It survives only where write_value copies the recorded
    // spelling.
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    // Without a precision argument, to_chars gives the shortest text that reads back as the same
    // double, at most 24 characters, so the buffer cannot run out.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    out += text;
    // 3.0 comes out of to_chars as "3", which TOML would read as an integer, so it becomes "3.0".
    // Text such as "1e+100" is already a float and stays as it is.
    if (text.find_first_of(".e") == std::string_view::npos) {
        out += ".0";
    }
}

void write_value(std::string& out, const Value& value);

// The leaves of a table or inline table, through the dotted tables below it, in the order of
// their lines: entries of different dotted tables may be interleaved in the text.
struct Leaf {
    // Points into the document being written, so the tables must not change while leaves are in
    // use.
    const Entry* entry;
    std::size_t chain; // index into the chains: the dotted tables' entries above the entry
};

struct Leaves {
    std::vector<Leaf> leaves;
    // Starts with one empty chain at index 0, which serves the entries that stand directly in the
    // table.
    std::vector<std::vector<const Entry*>> chains{{}};
    // Set once a dotted table is met. Without one, sort leaves the entries in container order and
    // their positions play no part.
    bool dotted = false;

    void sort() {
        if (dotted) {
            std::stable_sort(leaves.begin(), leaves.end(), [](const Leaf& a, const Leaf& b) {
                // With a.x at position 0, b.y at 1 and a.z at 2, gathering yields a.x, a.z, b.y;
                // sorting by position brings back a.x, b.y, a.z.
                return a.entry->position.value_or(NEW) < b.entry->position.value_or(NEW);
            });
        }
    }
};

// Tables that are not dotted and arrays of tables are passed over here, since collect_sections
// gives them headers. A dotted table without values adds a chain but no leaf, so it writes
// nothing.
void gather_table(const Table& table, std::size_t chain, Leaves& out) {
    for (const auto& entry : table.entries) {
        if (entry.item.as_value()) {
            out.leaves.push_back({&entry, chain});
        } else if (const auto* inner = entry.item.as_table(); inner && inner->dotted) {
            out.dotted = true;
            // A copy, because the parent's own chain still serves the leaves that follow in the
            // parent.
            auto entries = out.chains[chain];
            entries.push_back(&entry);
            out.chains.push_back(std::move(entries));
            gather_table(*inner, out.chains.size() - 1, out);
        }
    }
}

const InlineTable* dotted_inline(const Entry& entry) {
    const auto* value = entry.item.as_value();
    const auto* table = value ? std::get_if<InlineTable>(&value->data) : nullptr;
    return table && table->dotted ? table : nullptr;
}

void gather_inline(const InlineTable& table, std::size_t chain, Leaves& out) {
    for (const auto& entry : table.entries) {
        // This test has to come first: a dotted inline table is also a value, and would otherwise
        // be taken as a leaf and written in braces.
        if (const auto* inner = dotted_inline(entry)) {
            out.dotted = true;
            auto entries = out.chains[chain];
            entries.push_back(&entry);
            out.chains.push_back(std::move(entries));
            gather_inline(*inner, out.chains.size() - 1, out);
        } else if (entry.item.as_value()) {
            out.leaves.push_back({&entry, chain});
        }
    }
}

void write_dotted_keys(std::string& out, const Entry& entry,
                       const std::vector<const Entry*>& chain) {
    if (chain.empty()) {
        return;
    }
    auto key_of = [](const Entry* e) -> const Key& { return e->key; };
    // The recorded prefix carries its own dots and spacing, so it is copied whole. Otherwise a
    // chain of a and b is written as "a.b." and the caller adds the last key.
    if (spells_path(entry.dotted_repr, chain, true, key_of)) {
        out += *entry.dotted_repr;
        return;
    }
    for (const Entry* parent : chain) {
        write_key(out, parent->key);
        out += '.';
    }
}

// Tables without a header line of their own (dotted or implicit ones) have no place for the text
// of their key's prefix and their own prefix, such as comments added above them; it is written
// once, above the first line or header that belongs to them.
class Introductions {
  public:
    void write(std::string& out, const Key& key, const Table& table) {
        if (!key.decor.prefix && !table.decor.prefix) {
            return;
        }
        // write_body asks again for every line below a dotted table, and interleaved lines may
        // return to one much later, so tables already handled are remembered by address.
        if (std::find(done_.begin(), done_.end(), &table) != done_.end()) {
            return;
        }
        done_.push_back(&table);
        out += text_or(key.decor.prefix, "");
        out += text_or(table.decor.prefix, "");
    }
    bool done(const Table& table) const {
        return std::find(done_.begin(), done_.end(), &table) != done_.end();
    }
    void mark(const Table& table) { done_.push_back(&table); }

  private:
    std::vector<const Table*> done_;
};

// A comment that a comma suffix ends in runs to the end of its line, so what comes next must
// start a new line. Parsed text always does; edited arrays may not.
void end_comment_line(std::string& out, bool in_comment, std::string_view next) {
    // Only a break at the very start of the next text counts, as anything before it would become
    // part of the comment.
    if (in_comment && !next.starts_with('\n') && !next.starts_with("\r\n")) {
        out += '\n';
    }
}

void write_array(std::string& out, const Array& array) {
    out += '[';
    bool in_comment = false;
    for (std::size_t i = 0; i < array.values.size(); ++i) {
        const Value& element = array.values[i];
        // The defaults give [1, 2]: no space before the first element, one before each later one.
        std::string_view prefix = text_or(element.decor.prefix, i == 0 ? "" : " ");
        end_comment_line(out, in_comment, prefix);
        out += prefix;
        write_value(out, element);
        out += text_or(element.decor.suffix, "");
        // An empty array never gets here, so trailing_comma has no effect on it.
        if (i + 1 < array.values.size() || array.trailing_comma) {
            out += ',';
        }
        std::string_view beside = element.comma_suffix.view();
        out += beside;
        in_comment = beside.find('#') != std::string_view::npos;
    }
    // Without this break a comment after the last comma would swallow the closing bracket.
    end_comment_line(out, in_comment, array.trailing.view());
    out += array.trailing.view();
    out += ']';
}

void write_inline_table(std::string& out, const InlineTable& table) {
    out += '{';
    Leaves leaves;
    gather_inline(table, 0, leaves);
    // Also true when the table holds nothing but dotted tables without values.
    if (leaves.leaves.empty()) {
        out += *table.preamble;
        out += '}';
        return;
    }
    leaves.sort();
    for (std::size_t i = 0; i < leaves.leaves.size(); ++i) {
        const Entry& entry = *leaves.leaves[i].entry;
        const Value& value = *entry.item.as_value();
        if (i > 0) {
            out += ',';
        }
        // With no recorded spacing the defaults in this loop give { a = 1, b = 2 }, where the last
        // value alone is followed by a space.
        out += text_or(entry.key.decor.prefix, " ");
        write_dotted_keys(out, entry, leaves.chains[leaves.leaves[i].chain]);
        write_key(out, entry.key);
        out += text_or(entry.key.decor.suffix, " ");
        out += '=';
        out += text_or(value.decor.prefix, " ");
        write_value(out, value);
        out += text_or(value.decor.suffix, i + 1 == leaves.leaves.size() ? " " : "");
    }
    out += '}';
}

// Visitor for the alternatives of a value. Arrays and inline tables lead back to write_value for
// their elements, which is how nesting of any depth is written.
struct ScalarWriter {
    std::string& out;
    void operator()(const std::string& text) const { textkit::append_toml_basic_string(out, text); }
    void operator()(std::int64_t number) const {
        char buffer[32];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
        out.append(buffer, result.ptr);
    }
    void operator()(double number) const { write_float(out, number); }
    void operator()(bool flag) const { out += flag ? "true" : "false"; }
    void operator()(const DateTime& when) const { out += to_string(when); }
    void operator()(const Array& array) const { write_array(out, array); }
    void operator()(const InlineTable& table) const { write_inline_table(out, table); }
};

bool is_container(const ValueData& data) {
    return std::holds_alternative<Array>(data) || std::holds_alternative<InlineTable>(data);
}

void write_value(std::string& out, const Value& value) {
    // A container ignores its recorded spelling because something inside it may have been edited.
    // A scalar's spelling is copied without comparing it to the data, so whoever changes the data
    // must also drop the spelling.
    if (value.repr && !is_container(value.data)) {
        out += *value.repr;
        return;
    }
    std::visit(ScalarWriter{out}, value.data);
}

void write_body(std::string& out, const Table& table, Introductions& introductions) {
    Leaves leaves;
    gather_table(table, 0, leaves);
    leaves.sort();
    for (const Leaf& leaf : leaves.leaves) {
        const Entry& entry = *leaf.entry;
        const Value& value = *entry.item.as_value();
        start_line(out);
        // Outermost table first. The dereference holds because gather_table puts only entries that
        // are tables into a chain.
        for (const Entry* parent : leaves.chains[leaf.chain]) {
            introductions.write(out, parent->key, *parent->item.as_table());
        }
        out += text_or(entry.key.decor.prefix, "");
        write_dotted_keys(out, entry, leaves.chains[leaf.chain]);
        write_key(out, entry.key);
        out += text_or(entry.key.decor.suffix, " ");
        out += '=';
        out += text_or(value.decor.prefix, " ");
        write_value(out, value);
        out += text_or(value.decor.suffix, "");
        append_line_end(out, entry.line_end);
    }
}

struct Section {
    const Table* table;
    std::vector<const Entry*> path; // the entries from the root down to this table's own
    bool array;
    bool first; // the first header of its entry: the key's prefix goes above it
    std::size_t order = 0;
};

// Looks through dotted tables, whose lines belong to this table's body, but not into tables with
// headers of their own.
bool has_body(const Table& table) {
    for (const auto& entry : table.entries) {
        if (entry.item.as_value()) {
            return true;
        }
        if (const auto* inner = entry.item.as_table(); inner && inner->dotted && has_body(*inner)) {
            return true;
        }
    }
    return false;
}

// Headers go in the order of their positions. One without a position (a new table) goes after
// its parent's header and after the header before it in the tree: that keeps a new sub-table of
// an element of an array of tables inside that element, and one below a dotted table after the
// lines that make the dotted table.
struct Orders {
    std::size_t parent = 0;
    // Shared by all copies of this struct, so the walk keeps one running value, while each copy
    // has its own parent.
    std::size_t& previous;

    std::size_t next(const Table& table) const {
        // A header at position 4 gets order 5, and a new table visited next also gets 5; the
        // stable sort then keeps it behind. If the parent has order 8 and the last header visited
        // had 3, a new table gets 8, so it cannot land before its parent.
        previous = table.position ? *table.position + 1 : std::max(previous, parent);
        return previous;
    }
};

void collect_sections(const Table& table, std::vector<const Entry*>& path,
                      std::vector<Section>& out, Orders orders) {
    for (const auto& entry : table.entries) {
        if (const auto* inner = entry.item.as_table()) {
            path.push_back(&entry);
            Orders below = orders;
            // An implicit table needs a header once it has values, or they would be read as part
            // of whichever table came before.
            if (!inner->dotted && (!inner->implicit || has_body(*inner))) {
                below.parent = orders.next(*inner);
                out.push_back({inner, path, false, true, below.parent});
            }
            // A table without a header is still searched, and its sub-tables take the order of the
            // nearest header above as their parent.
            collect_sections(*inner, path, out, below);
            path.pop_back();
        } else if (const auto* tables = entry.item.as_array_of_tables()) {
            path.push_back(&entry);
            for (const auto& element : tables->tables) {
                Orders below = orders;
                below.parent = orders.next(element);
                // The path is copied into the section, since the shared one is popped as the walk
                // goes on.
                out.push_back(
                    {&element, path, true, &element == &tables->tables.front(), below.parent});
                collect_sections(element, path, out, below);
            }
            path.pop_back();
        }
    }
}

void write_header(std::string& out, const Section& section, Introductions& introductions) {
    const Table& table = *section.table;
    start_line(out);
    // Stops before the last entry, which is this header's own table and is dealt with below.
    for (std::size_t i = 0; i + 1 < section.path.size(); ++i) {
        const Entry& parent = *section.path[i];
        if (const auto* inner = parent.item.as_table(); inner && inner->implicit) {
            introductions.write(out, parent.key, *inner);
        }
    }
    const Key& key = section.path.back()->key;
    // A sub-table's header may have come earlier and already written this table's prefixes. They
    // are then not repeated, and only a blank line sets the header apart.
    bool introduced = introductions.done(table);
    if (section.first && key.decor.prefix && !introduced) {
        out += *key.decor.prefix;
    }
    out +=
        introduced ? std::string_view("\n") : text_or(table.decor.prefix, out.empty() ? "" : "\n");
    // Keeps the headers of sub-tables further down from writing the same prefixes again.
    if (table.implicit && !introduced) {
        introductions.mark(table);
    }
    out += section.array ? "[[" : "[";
    auto key_of = [](const Entry* e) -> const Key& { return e->key; };
    // Compared against the full path, so renaming a parent table respells the headers of its
    // sub-tables as well.
    if (spells_path(table.header_repr, section.path, false, key_of)) {
        out += *table.header_repr;
    } else {
        for (std::size_t i = 0; i < section.path.size(); ++i) {
            if (i > 0) {
                out += '.';
            }
            write_key(out, section.path[i]->key);
        }
    }
    out += section.array ? "]]" : "]";
    out += text_or(table.decor.suffix, "");
    append_line_end(out, table.line_end);
}

} // namespace

// Writes the root's lines first, as keys after a header would belong to that header's table. The
// walk then collects the sections in tree order, a stable sort puts them in the order of the text,
// and each header is followed directly by its own body. One Introductions serves the whole run, so
// a prefix written in one section is not repeated in another.
std::string to_string(const Document& document) {
    std::string out;
    Introductions introductions;
    write_body(out, document.root, introductions);
    std::vector<Section> sections;
    std::vector<const Entry*> path;
    std::size_t previous = 0;
    collect_sections(document.root, path, sections, Orders{0, previous});
    std::stable_sort(sections.begin(), sections.end(),
                     [](const Section& a, const Section& b) { return a.order < b.order; });
    for (const auto& section : sections) {
        write_header(out, section, introductions);
        write_body(out, *section.table, introductions);
    }
    if (document.trailing && !document.trailing->empty()) {
        start_line(out);
        out += *document.trailing;
    }
    // Inserted last, because write_header tests for empty output to leave out the blank line above
    // a header that opens the text.
    if (document.byte_order_mark) {
        out.insert(0, "\xEF\xBB\xBF");
    }
    return out;
}

} // namespace tomldoc
