/*
 * Checks edits of tables, inline tables and arrays by parsing a TOML text, changing one container
 * in place, writing the document out and parsing the result again. The case tables compare exact
 * texts, and a refused edit must leave the source untouched. A broader test lists the containers
 * of some mixed documents and tries generated edits on each, with a fresh parse for every edit.
 * Containers are passed as pointers into a parsed document, so that document has to outlive them.
 * The last test asks `too_deep` before each edit and compares its answer with what the parser
 * accepts.
 */
#include "tabulet_core/comment.hpp"
#include "tabulet_core/document_edits.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using tabulet_core::edits::PendingArrayEdit;
using tabulet_core::edits::PendingTableEdit;

// The container at `path` (keys from the root; a number part picks an array element).
using Container = std::variant<tomldoc::Table*, tomldoc::InlineTable*, tomldoc::Array*>;

// Walks from the root, one path part per step; an empty path gives the root table itself. The
// result borrows from `document` and holds only as long as the edited structure is not moved or
// destroyed.
Container container_at(tomldoc::Document& document, const std::vector<std::string>& path) {
    Container at = &document.root;
    for (const auto& part : path) {
        tomldoc::Item* item = nullptr;
        if (auto* table = std::get_if<tomldoc::Table*>(&at)) {
            item = tomldoc::find(**table, part);
        } else if (auto* inline_table = std::get_if<tomldoc::InlineTable*>(&at)) {
            item = tomldoc::find(**inline_table, part);
        } else {
            // An array part must be a number within range, since `stoul` and `at` throw otherwise.
            // The element chosen must itself be an array or an inline table, because a path cannot
            // lead through a plain value.
            auto* value = &std::get<tomldoc::Array*>(at)->values.at(std::stoul(part));
            if (auto* array = std::get_if<tomldoc::Array>(&value->data)) {
                at = array;
            } else {
                at = &std::get<tomldoc::InlineTable>(value->data);
            }
            continue;
        }
        // A fatal gtest assertion needs a function that returns void, so a missing key is only
        // recorded here and the walk goes on. Paths in the cases must therefore name keys that
        // exist.
        EXPECT_NE(item, nullptr) << part;
        if (auto* table = item->as_table()) {
            at = table;
        } else if (auto* value = item->as_value()) {
            if (auto* array = std::get_if<tomldoc::Array>(&value->data)) {
                at = array;
            } else {
                at = &std::get<tomldoc::InlineTable>(value->data);
            }
        }
    }
    return at;
}

// `path` leads to the container that is edited, not to the entry; the entry is named inside
// `edit`. An empty path edits the root table.
struct TableCase {
    const char* name;
    const char* source;
    std::vector<std::string> path;
    PendingTableEdit edit;
    const char* expected; // nullptr: refused, the text stays as it was
};

// The path must end in a table or an inline table, as `std::get` throws for an array. A fatal
// assertion leaves only this function, so the caller's loop goes on with its next case.
void run(const TableCase& c) {
    SCOPED_TRACE(c.name);
    auto document = tomldoc::parse(c.source);
    ASSERT_TRUE(document) << document.error().text();
    Container at = container_at(*document, c.path);
    bool changed = false;
    if (auto* table = std::get_if<tomldoc::Table*>(&at)) {
        changed = tabulet_core::edits::apply_edit(**table, c.edit);
    } else {
        changed = tabulet_core::edits::apply_edit(*std::get<tomldoc::InlineTable*>(at), c.edit);
    }
    std::string text = tomldoc::to_string(*document);
    EXPECT_EQ(changed, c.expected != nullptr);
    // For a refused edit this compares with the source, so a half-done change fails even when
    // `apply_edit` reports false.
    EXPECT_EQ(text, c.expected ? c.expected : c.source);
    EXPECT_TRUE(tomldoc::parse(text).has_value()) << text;
}

using tabulet_core::edits::InsertKey;
using tabulet_core::edits::RemoveKey;
using tabulet_core::edits::RenameKey;
using tabulet_core::edits::RetypeKey;

// A name is quoted when bare TOML keys cannot hold it: "v1.2" without quotes would be read as key
// `2` inside table `v1`. Quotes that are no longer needed go away. Renaming to the same name is
// refused like a clash, because nothing would change.
TEST(TableEdits, RenameKeepsPlaceCommentsAndValueAndQuotesOnlyWhereNeeded) {
    const char* three = "a = 1\n\n# about b\nb = [1,  2]  # beside\nc = 3\n";
    const TableCase cases[] = {
        {"plain",
         three,
         {},
         RenameKey{"b", "x"},
         "a = 1\n\n# about b\nx = [1,  2]  # beside\nc = 3\n"},
        {"space",
         three,
         {},
         RenameKey{"b", "my key"},
         "a = 1\n\n# about b\n\"my key\" = [1,  2]  # beside\nc = 3\n"},
        {"dot",
         three,
         {},
         RenameKey{"b", "v1.2"},
         "a = 1\n\n# about b\n\"v1.2\" = [1,  2]  # beside\nc = 3\n"},
        {"back to bare", "\"my key\" = 1\n", {}, RenameKey{"my key", "plain"}, "plain = 1\n"},
        {"taken", three, {}, RenameKey{"b", "a"}, nullptr},
        {"empty", three, {}, RenameKey{"b", ""}, nullptr},
        {"same", three, {}, RenameKey{"b", "b"}, nullptr},
        {"missing", three, {}, RenameKey{"z", "y"}, nullptr},
        {"table header and its sub-table",
         "[a]\nx = 1\n[a.b]\ny = 2\n",
         {},
         RenameKey{"a", "a b"},
         "[\"a b\"]\nx = 1\n[\"a b\".b]\ny = 2\n"},
        {"in an inline table",
         "p = { x = 1, y = 2 }\n",
         {"p"},
         RenameKey{"x", "z"},
         "p = { z = 1, y = 2 }\n"},
        {"in an inline table, taken",
         "p = { x = 1, y = 2 }\n",
         {"p"},
         RenameKey{"x", "y"},
         nullptr},
    };
    for (const auto& c : cases) {
        run(c);
    }
}

// The comment block above an entry belongs to its key and goes with it: removing `b` also takes "#
// b". Removing table `t` takes its header and its contents, up to the next header.
TEST(TableEdits, RemoveTakesOnlyTheEntry) {
    const TableCase cases[] = {
        {"middle", "a = 1\n# b\nb = 2\nc = 3\n", {}, RemoveKey{"b"}, "a = 1\nc = 3\n"},
        {"table", "a = 1\n[t]\nx = 1\n[u]\ny = 2\n", {}, RemoveKey{"t"}, "a = 1\n[u]\ny = 2\n"},
        {"inline", "p = { x = 1, y = 2 }\n", {"p"}, RemoveKey{"x"}, "p = { y = 2 }\n"},
        {"missing", "a = 1\n", {}, RemoveKey{"b"}, nullptr},
    };
    for (const auto& c : cases) {
        run(c);
    }
}

// A new entry gets its kind's default value, such as 0, "" or false. In a table a new value has to
// be written before the first sub-table header, since behind "[t]" it would belong to `t`. An
// inline table keeps its own spacing at the braces: "{x=1}" becomes "{x=1, y = 0}".
TEST(TableEdits, InsertAppendsTheDefaultForm) {
    using namespace tabulet_core;
    const TableCase cases[] = {
        {"integer",
         "name = \"x\"\n",
         {},
         InsertKey{"port", KIND_INTEGER},
         "name = \"x\"\nport = 0\n"},
        {"before the tables",
         "a = 1\n[t]\nx = 1\n",
         {},
         InsertKey{"b", KIND_TEXT},
         "a = 1\nb = \"\"\n[t]\nx = 1\n"},
        {"sub-table",
         "[t]\nx = 1\n",
         {"t"},
         InsertKey{"sub", KIND_TABLE},
         "[t]\nx = 1\n\n[t.sub]\n"},
        {"every value kind",
         "",
         {},
         InsertKey{"w", KIND_OFFSET_DATE_TIME},
         "w = 1970-01-01T00:00:00Z\n"},
        {"array", "", {}, InsertKey{"list", KIND_ARRAY}, "list = []\n"},
        {"inline table", "", {}, InsertKey{"p", KIND_INLINE_TABLE}, "p = {}\n"},
        {"into an inline table",
         "p = { x = 1 }\n",
         {"p"},
         InsertKey{"y", KIND_BOOLEAN},
         "p = { x = 1, y = false }\n"},
        {"no table in an inline table",
         "p = { x = 1 }\n",
         {"p"},
         InsertKey{"y", KIND_TABLE},
         nullptr},
        {"into an empty inline table",
         "p = {}\n",
         {"p"},
         InsertKey{"y", KIND_INTEGER},
         "p = { y = 0 }\n"},
        {"into a tight inline table",
         "p = {x=1}\n",
         {"p"},
         InsertKey{"y", KIND_INTEGER},
         "p = {x=1, y = 0}\n"},
        {"taken", "a = 1\n", {}, InsertKey{"a", KIND_TEXT}, nullptr},
        {"empty", "a = 1\n", {}, InsertKey{"", KIND_TEXT}, nullptr},
        {"not a kind",
         "a = 1\n",
         {},
         InsertKey{"b", tabulet_core::CHOICE_ADD_COMMENT_ABOVE},
         nullptr},
    };
    for (const auto& c : cases) {
        run(c);
    }
}

// A value is converted if its content allows it: ' 42 ' becomes 42 without its blanks, while 'x'
// has no integer form and is refused. Asking for the kind an entry already has is refused too, as
// is a header table inside an inline table.
TEST(TableEdits, RetypeConvertsValuesAndMovesTablesBetweenTheirForms) {
    using namespace tabulet_core;
    // As an inline table, `server` keeps the block above it and moves "# main" from behind its
    // header to behind the closing brace.
    const char* tables = "a = 1\n\n# about server\n[server]  # main\nport = 80\n\n[last]\nz = 1\n";
    // Turned into a table, `p` has to be written after `w = 1`: a plain key that follows the
    // header "[p]" would be read as part of `p`. Its block and its beside comment move with it.
    const char* inline_point = "z = 0\n# the point\np = { x = 1, y = 2 }  # here\nw = 1\n[t]\n";
    const TableCase cases[] = {
        {"integer to array keeps decor",
         "n = 5  # five\nm = 1\n",
         {},
         RetypeKey{"n", KIND_ARRAY},
         "n = [5]  # five\nm = 1\n"},
        {"text to integer", "n = ' 42 '\n", {}, RetypeKey{"n", KIND_INTEGER}, "n = 42\n"},
        {"impossible", "n = 'x'\n", {}, RetypeKey{"n", KIND_INTEGER}, nullptr},
        {"already that kind", "n = 5\n", {}, RetypeKey{"n", KIND_INTEGER}, nullptr},
        {"value to table", "n = 5\n", {}, RetypeKey{"n", KIND_TABLE}, nullptr},
        {"table to inline table",
         tables,
         {},
         RetypeKey{"server", KIND_INLINE_TABLE},
         "a = 1\n\n# about server\nserver = { port = 80 }  # main\n\n[last]\nz = 1\n"},
        {"inline table to table",
         inline_point,
         {},
         RetypeKey{"p", KIND_TABLE},
         "z = 0\nw = 1\n# the point\n[p]  # here\nx = 1\ny = 2\n[t]\n"},
        {"array of tables", "[[p]]\nx = 1\n", {}, RetypeKey{"p", KIND_INLINE_TABLE}, nullptr},
        {"in an inline table",
         "p = { x = 1 }\n",
         {"p"},
         RetypeKey{"x", KIND_FLOAT},
         "p = { x = 1.0 }\n"},
        {"no table in an inline table",
         "p = { q = { x = 1 } }\n",
         {"p"},
         RetypeKey{"q", KIND_TABLE},
         nullptr},
    };
    for (const auto& c : cases) {
        run(c);
    }
}

// Retyping to the other form and back must restore the comments and the position. In both sources
// the table under test is the second entry of the root, hence index 1 throughout.
TEST(TableEdits, TableFormsRoundTripToTheSameText) {
    using namespace tabulet_core;
    for (const char* source : {"a = 1\n\n# about server\n[server]  # main\nport = 80\n\n[last]\n",
                               "z = 0\n# the point\np = { x = 1, y = 2 }  # here\nw = 1\n[t]\n"}) {
        auto document = tomldoc::parse(source);
        ASSERT_TRUE(document);
        // The key is copied because retyping changes the entry it is read from.
        std::string key(*document->root.entries[1].key.text);
        // Taken once, before the first retype, so that it still tells the starting form after the
        // entry has changed.
        bool is_table = document->root.entries[1].item.as_table() != nullptr;
        ASSERT_TRUE(tabulet_core::edits::retype_key(document->root, key,
                                                    is_table ? KIND_INLINE_TABLE : KIND_TABLE));
        ASSERT_TRUE(tabulet_core::edits::retype_key(document->root, key,
                                                    is_table ? KIND_TABLE : KIND_INLINE_TABLE));
        // The entry's index in memory must not change, even though a header table is written after
        // the plain values that follow it in the list.
        EXPECT_EQ(document->root.entries[1].key.text, key) << "keeps its place";
        std::string text = tomldoc::to_string(*document);
        // The comments come back; only the spellings inside the table take the default form.
        EXPECT_NE(text.find(is_table ? "# about server\n[server]  # main\n" : "# the point\np = "),
                  std::string::npos)
            << text;
        // An empty search string is found in any text, so this check bears only on the source that
        // starts as an inline table.
        EXPECT_NE(text.find(is_table ? "" : "  # here\nw = 1"), std::string::npos) << text;
    }
}

struct ArrayCase {
    const char* name;
    const char* source; // the array is the value of `a`
    PendingArrayEdit edit;
    const char* expected; // nullptr: refused
};

// The new element copies the line layout of the last one, and a trailing comma is written after it
// only if there was one before. For "2 # two" the new comma goes in front of the comment, giving
// "2, # two", because behind the sign it would be comment text.
TEST(ArrayEdits, AppendFollowsTheLastElementsLayout) {
    using tabulet_core::KIND_INTEGER;
    using tabulet_core::KIND_TEXT;
    using tabulet_core::edits::AppendElement;
    const ArrayCase cases[] = {
        {"one line", "a = [1, 2]\n", AppendElement{KIND_INTEGER}, "a = [1, 2, 0]\n"},
        {"empty", "a = []\n", AppendElement{KIND_TEXT}, "a = [\"\"]\n"},
        {"one per line, trailing comma", "a = [\n  1,\n  2,\n]\n", AppendElement{KIND_INTEGER},
         "a = [\n  1,\n  2,\n  0,\n]\n"},
        {"one per line, no trailing comma", "a = [\n    1,\n    2\n]\n",
         AppendElement{KIND_INTEGER}, "a = [\n    1,\n    2,\n    0\n]\n"},
        {"comments stay with their elements",
         "a = [\n  # first\n  1, # one\n  # second\n  2 # two\n]\n", AppendElement{KIND_INTEGER},
         "a = [\n  # first\n  1, # one\n  # second\n  2, # two\n  0\n]\n"},
        {"crlf", "a = [\r\n  1\r\n]\r\n", AppendElement{KIND_INTEGER},
         "a = [\r\n  1,\r\n  0\r\n]\r\n"},
        {"comment on one line", "a = [1, 2 # two\n]\n", AppendElement{KIND_INTEGER},
         "a = [1, 2, # two\n 0\n]\n"},
        {"comments after commas", "a = [\n  1, # one\n  2,  # two\n]\n",
         AppendElement{KIND_INTEGER}, "a = [\n  1, # one\n  2,  # two\n  0,\n]\n"},
        {"table is no element", "a = [1]\n", AppendElement{tabulet_core::KIND_TABLE}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = tomldoc::parse(c.source);
        ASSERT_TRUE(document) << document.error().text();
        // `std::get` throws if the value of `a` is not an array, so a mistyped case cannot pass
        // unnoticed.
        auto& array = *std::get<tomldoc::Array*>(container_at(*document, {"a"}));
        EXPECT_EQ(tabulet_core::edits::apply_edit(array, c.edit), c.expected != nullptr);
        std::string text = tomldoc::to_string(*document);
        EXPECT_EQ(text, c.expected ? c.expected : c.source);
        EXPECT_TRUE(tomldoc::parse(text).has_value()) << text;
    }
}

// Indexes count from 0, so `RemoveElement{1}` is out of range for a one-element array and is
// refused. When the last element goes and the array had no trailing comma, the comma before it
// goes too, while the comment "# one" stays with its element. Retyping [5] to an integer unwraps
// its single element.
TEST(ArrayEdits, RemoveAndRetypeTouchOnlyTheirElement) {
    using tabulet_core::edits::RemoveElement;
    using tabulet_core::edits::RetypeElement;
    const ArrayCase cases[] = {
        {"remove middle", "a = [1, 2, 3]\n", RemoveElement{1}, "a = [1, 3]\n"},
        {"remove out of range", "a = [1]\n", RemoveElement{1}, nullptr},
        {"remove keeps the comments of the others",
         "a = [\n  1, # one\n  2, # two\n  3, # three\n]\n", RemoveElement{1},
         "a = [\n  1, # one\n  3, # three\n]\n"},
        {"remove the last of one per line", "a = [\n  1, # one\n  2 # two\n]\n", RemoveElement{1},
         "a = [\n  1 # one\n]\n"},
        {"retype keeps a comment after the comma", "a = [\n  1,  # one\n  2,\n]\n",
         RetypeElement{0, tabulet_core::KIND_FLOAT}, "a = [\n  1.0,  # one\n  2,\n]\n"},
        {"retype keeps decor", "a = [\n  1, # one\n  2\n]\n",
         RetypeElement{0, tabulet_core::KIND_TEXT}, "a = [\n  \"1\", # one\n  2\n]\n"},
        {"retype impossible", "a = ['x']\n", RetypeElement{0, tabulet_core::KIND_BOOLEAN}, nullptr},
        {"retype out of range", "a = [1]\n", RetypeElement{3, tabulet_core::KIND_TEXT}, nullptr},
        {"retype a one-element array", "a = [[5]]\n", RetypeElement{0, tabulet_core::KIND_INTEGER},
         "a = [5]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = tomldoc::parse(c.source);
        ASSERT_TRUE(document) << document.error().text();
        auto& array = *std::get<tomldoc::Array*>(container_at(*document, {"a"}));
        EXPECT_EQ(tabulet_core::edits::apply_edit(array, c.edit), c.expected != nullptr);
        std::string text = tomldoc::to_string(*document);
        EXPECT_EQ(text, c.expected ? c.expected : c.source);
        EXPECT_TRUE(tomldoc::parse(text).has_value()) << text;
    }
}

// After every edit, each comment is read back beside the element it was written beside.
TEST(ArrayEdits, CommentsFollowTheirElementsThroughAppendAndRemove) {
    // Both comments stand behind their commas, which puts them in the `comma_suffix` of the
    // element before the comma rather than in its own decor.
    auto document =
        tomldoc::parse("tags = [\n  \"alpha\", # first tag\n  \"beta\",  # second tag\n]\n");
    ASSERT_TRUE(document);
    auto& array = *std::get<tomldoc::Array*>(container_at(*document, {"tags"}));
    // Writes and parses the document anew on each call, so the answer is what a reader of the text
    // would see, not what the edited structure in memory holds. `at` throws if the element is
    // missing after the reread.
    auto beside = [&](std::size_t i) {
        auto reread = tomldoc::parse(tomldoc::to_string(*document));
        EXPECT_TRUE(reread);
        auto& again = *std::get<tomldoc::Array*>(container_at(*reread, {"tags"}));
        auto comment = tabulet_core::read_beside_comment(again.values.at(i).comma_suffix);
        return comment.value_or("(none)");
    };
    ASSERT_TRUE(tabulet_core::edits::apply_edit(
        array, tabulet_core::edits::AppendElement{tabulet_core::KIND_TEXT}));
    EXPECT_EQ(beside(0), "first tag");
    EXPECT_EQ(beside(1), "second tag");
    EXPECT_EQ(beside(2), "(none)");
    // Removing index 1 moves the appended element from 2 to 1. Its comment must then read
    // "(none)"; "second tag" there would mean that the comment had stayed behind its element.
    ASSERT_TRUE(tabulet_core::edits::apply_edit(array, tabulet_core::edits::RemoveElement{1}));
    EXPECT_EQ(beside(0), "first tag");
    EXPECT_EQ(beside(1), "(none)");
}

} // namespace

namespace {

// Every table, inline table and array of a document, however deep.
void collect(tomldoc::Table& table, std::vector<Container>& out);

// Adds a container before the ones inside it, and elements in their stored order. Plain values add
// nothing.
void collect(tomldoc::Value& value, std::vector<Container>& out) {
    if (auto* array = std::get_if<tomldoc::Array>(&value.data)) {
        out.push_back(array);
        for (auto& element : array->values) {
            collect(element, out);
        }
    } else if (auto* table = std::get_if<tomldoc::InlineTable>(&value.data)) {
        out.push_back(table);
        for (auto& entry : table->entries) {
            if (auto* inner = entry.item.as_value()) {
                collect(*inner, out);
            }
        }
    }
}

// The order depends only on the document's structure, so the same index finds the same container
// in two parses of one text. The edit test relies on this to carry an index from one parse to
// another.
void collect(tomldoc::Table& table, std::vector<Container>& out) {
    out.push_back(&table);
    for (auto& entry : table.entries) {
        if (auto* value = entry.item.as_value()) {
            collect(*value, out);
        } else if (auto* inner = entry.item.as_table()) {
            collect(*inner, out);
        } else if (auto* tables = entry.item.as_array_of_tables()) {
            // Each table of an array of tables is listed by itself; the array of tables has no
            // place in the list, as `Container` has no alternative for it.
            for (auto& element : tables->tables) {
                collect(element, out);
            }
        }
    }
}

// Copies the keys into strings of their own, so the list stays usable when the document changes or
// goes away.
template <typename Entries> std::vector<std::string> keys_of(const Entries& entries) {
    std::vector<std::string> keys;
    for (const auto& entry : entries) {
        keys.emplace_back(*entry.key.text);
    }
    return keys;
}

// A `Container` argument fits both overloads equally well, and overload resolution then prefers
// this plain function to the template. Arrays give an empty list, which keeps the key edits away
// from them.
std::vector<std::string> keys_of(const Container& at) {
    if (auto* table = std::get_if<tomldoc::Table*>(&at)) {
        return keys_of((*table)->entries);
    }
    if (auto* table = std::get_if<tomldoc::InlineTable*>(&at)) {
        return keys_of((*table)->entries);
    }
    return {};
}

} // namespace

// Every edit the controls can ask for, on every container of documents that mix the forms
// TOML allows, must leave a document that reads back.
TEST(Edits, EveryEditEverywhereLeavesAValidDocument) {
    // The sources mix dotted keys, nested inline forms, sub-tables below an array of tables, a
    // deep header without parent headers, and a byte order mark with CRLF and a multi-line string.
    const char* const documents[] = {
        "# top\na = 1  # one\nlist = [\n  1, # first\n  2 # second\n]\n"
        "point = { x = 1, y = [1, 2], z = { w = 'a' } }\n"
        "dotted.key = 'v'\ndotted.more.deep = 2\n\n"
        "[server]  # main\nport = 80\nhosts = ['a', 'b']\n\n[server.tls]\non = true\n\n"
        "[[products]]\nsku = 1\nsub = { q = 1 }\n[products.detail]\nd = 1\n\n"
        "[[products]]\nsku = 2\n\n[x.y.z]\nk = 1979-05-27\n",
        "a = [[1, 2], [{ b = 1 }], []]\nb = {}\n[t]\n[t.u]\n[[t.v]]\n",
        "\xEF\xBB\xBFkey = \"\"\"\nmulti\n\"\"\"\r\n[a]\r\nb = 1\r\n",
    };
    for (const char* source : documents) {
        auto original = tomldoc::parse(source);
        ASSERT_TRUE(original) << original.error().text();
        // These pointers serve only to list containers, keys and element counts. The edits run on
        // other parses, so this document stays unchanged while the list is built.
        std::vector<Container> containers;
        collect(original->root, containers);
        for (std::size_t which = 0; which < containers.size(); ++which) {
            // Each edit is stored under a name for failure messages and run later. The closures
            // capture by value because the loop variables they use are gone by then.
            std::vector<std::pair<std::string, std::function<void(Container)>>> edits;
            std::vector<std::string> keys = keys_of(containers[which]);
            std::size_t elements = 0;
            if (auto* array = std::get_if<tomldoc::Array*>(&containers[which])) {
                elements = (*array)->values.size();
            }
            // Counts on the value kinds being numbered without gaps from 0 up to `KIND_TABLE`; a
            // kind numbered above it would not be tried.
            for (tabulet_core::ValueKind kind = 0; kind <= tabulet_core::KIND_TABLE; ++kind) {
                std::string k = std::to_string(kind);
                // The result of the edit is ignored on purpose: a refusal, such as a table
                // inserted into an inline table, is fine as long as the text still parses.
                edits.emplace_back("insert " + k, [=](Container at) {
                    if (auto* t = std::get_if<tomldoc::Table*>(&at)) {
                        tabulet_core::edits::insert_key(**t, "new key", kind);
                    } else if (auto* i = std::get_if<tomldoc::InlineTable*>(&at)) {
                        tabulet_core::edits::insert_key(**i, "new", kind);
                    } else {
                        tabulet_core::edits::append_element(*std::get<tomldoc::Array*>(at), kind);
                    }
                });
                // `keys` is empty for an array, so the `std::get` for an inline table in these
                // closures never meets one.
                for (const auto& key : keys) {
                    edits.emplace_back("retype " + key + " " + k, [=](Container at) {
                        PendingTableEdit edit = RetypeKey{key, kind};
                        if (auto* t = std::get_if<tomldoc::Table*>(&at)) {
                            tabulet_core::edits::apply_edit(**t, edit);
                        } else {
                            tabulet_core::edits::apply_edit(*std::get<tomldoc::InlineTable*>(at),
                                                            edit);
                        }
                    });
                }
                for (std::size_t i = 0; i < elements; ++i) {
                    edits.emplace_back("retype [" + std::to_string(i) + "] " + k,
                                       [=](Container at) {
                                           tabulet_core::edits::retype_element(
                                               *std::get<tomldoc::Array*>(at), i, kind);
                                       });
                }
            }
            for (const auto& key : keys) {
                // The new name holds a dot and a space, so a rename that forgot the quotes would
                // write other keys or a text that does not parse.
                for (PendingTableEdit edit : {PendingTableEdit{RemoveKey{key}},
                                              PendingTableEdit{RenameKey{key, "re.named key"}}}) {
                    edits.emplace_back("remove/rename " + key, [=](Container at) {
                        if (auto* t = std::get_if<tomldoc::Table*>(&at)) {
                            tabulet_core::edits::apply_edit(**t, edit);
                        } else {
                            tabulet_core::edits::apply_edit(*std::get<tomldoc::InlineTable*>(at),
                                                            edit);
                        }
                    });
                }
            }
            for (std::size_t i = 0; i < elements; ++i) {
                edits.emplace_back("remove [" + std::to_string(i) + "]", [=](Container at) {
                    tabulet_core::edits::remove_element(*std::get<tomldoc::Array*>(at), i);
                });
            }
            for (const auto& [name, edit] : edits) {
                // A new parse for every edit keeps the edits from building on each other. The same
                // source already parsed above, so the result is used without another check.
                auto document = tomldoc::parse(source);
                std::vector<Container> fresh;
                collect(document->root, fresh);
                // `fresh[which]` is the counterpart of `containers[which]`, because both lists
                // come from the same text in the same order.
                edit(fresh[which]);
                std::string text = tomldoc::to_string(*document);
                auto reread = tomldoc::parse(text);
                ASSERT_TRUE(reread) << "container " << which << ", " << name << ":\n"
                                    << text << "\n"
                                    << (reread ? "" : reread.error().text());
                // What was added reads back where it was added, not in some other table.
                if (!name.starts_with("insert")) {
                    // Other edits can remove or move containers, as retyping an inline table to a
                    // table does, so the index need not name the same container after the reread.
                    continue;
                }
                std::vector<Container> read_back;
                collect(reread->root, read_back);
                // Guards the indexing below: if the edited container vanished from the written
                // text, the list could be too short.
                ASSERT_GT(read_back.size(), which) << name << ":\n" << text;
                if (name.starts_with("insert") &&
                    !std::holds_alternative<tomldoc::Array*>(fresh[which])) {
                    // (in a table a new value is written before the sub-tables' headers)
                    auto added = keys_of(read_back[which]);
                    // The expected keys are taken from the container after the edit, so a refused
                    // insert is compared with its unchanged keys and passes as well.
                    auto expected = keys_of(fresh[which]);
                    std::ranges::sort(added);
                    std::ranges::sort(expected);
                    EXPECT_EQ(added, expected) << name << ":\n" << text;
                }
                if (name.starts_with("insert")) {
                    if (auto* array = std::get_if<tomldoc::Array*>(&fresh[which])) {
                        // If another kind of container now sits at this index, the pointer is null
                        // and the test stops before using it.
                        auto* again = std::get_if<tomldoc::Array*>(&read_back[which]);
                        ASSERT_NE(again, nullptr) << name << ":\n" << text;
                        EXPECT_EQ((*again)->values.size(), (*array)->values.size());
                    }
                }
            }
        }
    }
}

// The reader reads 256 levels of tables, arrays and inline tables. An edit that would nest one
// level deeper is refused, and exactly those: carried out anyway, each would write a text that
// the reader refuses, while every edit let through writes one it reads.
TEST(DocumentEdits, EditsThatWouldNestDeeperThanTheReaderReadsAreRefused) {
    using tabulet_core::edits::AppendElement;
    using tabulet_core::edits::RetypeElement;
    // Builds a dotted path, so `keys(3)` gives "k1.k2.k3".
    const auto keys = [](std::size_t count) {
        std::string path;
        for (std::size_t i = 1; i <= count; ++i) {
            // The inner parentheses make the right side a `std::string` first; the separator in
            // front is a plain character pointer and needs one to be joined to.
            path += (i > 1 ? "." : "") + ("k" + std::to_string(i));
        }
        return path;
    };
    // Dotted tables k1 … k256 down to the value k257: the deepest table is 256 deep.
    const std::string dotted = keys(257) + " = 1\n";
    // Arrays nested 256 deep around an integer.
    const std::string arrays =
        "a = " + std::string(255, '[') + "[1]" + std::string(255, ']') + "\n";
    // The tables of an array of tables are as deep as its header.
    const std::string tables = "[[" + keys(256) + "]]\nx = 1\n";

    // `source` is a reference to one of the strings above, so those must outlive the cases.
    struct Case {
        const char* name;
        const std::string& source;
        std::size_t depth; // of the container edited: the path leads to it
        // The alternative held also picks the walk below: table edits go down through the keys
        // `k1`, `k2` and so on, array edits through the first elements of `a`.
        std::variant<PendingTableEdit, PendingArrayEdit> edit;
        bool too_deep;
    };
    // The limit is met exactly: a table added at depth 256 would be at level 257 and is refused,
    // while one added at depth 255 lands on level 256 and is allowed. Retyping `k256` to an inline
    // table keeps it on its level, and plain numbers add no level.
    const Case cases[] = {
        {"a table in the deepest table", dotted, 256, InsertKey{"t", tabulet_core::KIND_TABLE},
         true},
        {"an inline table there", dotted, 256, InsertKey{"t", tabulet_core::KIND_INLINE_TABLE},
         true},
        {"an array there", dotted, 256, InsertKey{"t", tabulet_core::KIND_ARRAY}, true},
        {"its value made an array", dotted, 256, RetypeKey{"k257", tabulet_core::KIND_ARRAY}, true},
        {"a number there", dotted, 256, InsertKey{"n", tabulet_core::KIND_INTEGER}, false},
        {"a table one level up", dotted, 255, InsertKey{"t", tabulet_core::KIND_TABLE}, false},
        {"the deepest table made inline", dotted, 255,
         RetypeKey{"k256", tabulet_core::KIND_INLINE_TABLE}, false},
        {"an array in the deepest array", arrays, 256, AppendElement{tabulet_core::KIND_ARRAY},
         true},
        {"its number made an array", arrays, 256, RetypeElement{0, tabulet_core::KIND_ARRAY}, true},
        {"a number in the deepest array", arrays, 256, AppendElement{tabulet_core::KIND_INTEGER},
         false},
        {"a table in a table of the array", tables, 256, InsertKey{"t", tabulet_core::KIND_TABLE},
         true},
        {"a number in a table of the array", tables, 256,
         InsertKey{"n", tabulet_core::KIND_INTEGER}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = tomldoc::parse(c.source);
        ASSERT_TRUE(document) << document.error().text();
        bool refused = false;
        bool changed = false;
        if (const auto* edit = std::get_if<PendingTableEdit>(&c.edit)) {
            tomldoc::Table* table = &document->root;
            // The root counts as level 0, so `depth` steps end in the table named by the last key.
            // In `tables` the last key is an array of tables, where `back` steps into its table
            // without counting another level.
            for (std::size_t level = 1; level <= c.depth; ++level) {
                tomldoc::Item* item = tomldoc::find(*table, "k" + std::to_string(level));
                ASSERT_NE(item, nullptr);
                table = item->as_table() != nullptr ? item->as_table()
                                                    : &item->as_array_of_tables()->tables.back();
            }
            refused = tabulet_core::edits::too_deep(*table, *edit, c.depth);
            changed = tabulet_core::edits::apply_edit(*table, *edit);
        } else {
            tomldoc::Value* value = tomldoc::find(document->root, "a")->as_value();
            // The value of `a` is already the array at depth 1, so the walk takes one step fewer
            // than for tables: 255 steps reach the array at depth 256.
            for (std::size_t level = 1; level < c.depth; ++level) {
                value = &std::get<tomldoc::Array>(value->data).values.front();
            }
            auto& array = std::get<tomldoc::Array>(value->data);
            const auto& array_edit = std::get<PendingArrayEdit>(c.edit);
            // Asked before the edit, while the container still has its old contents. The depth is
            // passed in by the caller.
            refused = tabulet_core::edits::too_deep(array, array_edit, c.depth);
            changed = tabulet_core::edits::apply_edit(array, array_edit);
        }
        EXPECT_EQ(refused, c.too_deep);
        // The edit must go through even where `too_deep` says yes: `apply_edit` does not enforce
        // the limit itself, so a caller has to ask first. Carrying it out here is what lets the
        // parser confirm the answer.
        ASSERT_TRUE(changed);
        const std::string text = tomldoc::to_string(*document);
        // The parser must reject exactly the texts that were called too deep. The failure message
        // is cut to 200 characters because these sources are very long.
        EXPECT_EQ(tomldoc::parse(text).has_value(), !c.too_deep) << text.substr(0, 200);
    }
}
