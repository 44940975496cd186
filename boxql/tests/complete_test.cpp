// What completion offers at a place in a query, and the edit that inserts a choice.
#include "boxql/complete.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// `text` holds "|" where the caret is. `words` are the offered words joined by spaces; `path`
// is "-" where no key path may stand, else the typed keys and the partial key as
// "keys.../partial"; `replaced` is the text a choice replaces.
struct Case {
    std::string_view text;
    std::string_view words;
    std::string_view path;
    std::string_view replaced;
};

constexpr Case CASES[] = {
    // The start, and the word being typed narrowing the offer (ignoring case).
    {"|", "select", "-", ""},
    {"se|", "select", "-", "se"},
    {"SEL|", "select", "-", "SEL"},
    {"sel|ect *", "select", "-", "select"},
    {"select |", "* @path", "/", ""},
    {"select *|", "from where limit", "-", ""},
    {"select * |", "from where limit", "-", ""},
    {"select * wh|", "where", "-", "wh"},
    // Columns.
    {"select ti|", "", "/ti", "ti"},
    {"select @pa|", "@path", "-", "@pa"},
    {"select title |", "as from where limit", "-", ""},
    {"select title as t |", "from where limit", "-", ""},
    {"select title, |", "@path", "/", ""},
    {"select content.|", "", "content/", "content."},
    {"select content.pa|", "", "content/pa", "content.pa"},
    {"select 'odd key'.x.|", "", "odd key.x/", "'odd key'.x."},
    {"select 'größe'.b|", "", "größe/b", "'größe'.b"},
    {"select tags[0].|", "", "", ""},
    // From.
    {"select * from '/x' |", "recursive where limit", "-", ""},
    {"select * from '/x' recursive |", "where limit", "-", ""},
    // After `where`, after a path, after an operator.
    {"select * where |", "not exists @path", "/", ""},
    {"select * where no|", "not", "/no", "no"},
    {"select * where ex|", "exists", "/ex", "ex"},
    {"select * where not |", "not exists @path", "/", ""},
    {"select * where exists |", "@path", "/", ""},
    {"select * where (|", "not exists @path", "/", ""},
    {"select * where pages |", "= != < > <= >= like ilike contains in not", "-", ""},
    {"select * where content.pages |", "= != < > <= >= like ilike contains in not", "-", ""},
    {"select * where pages li|", "like", "-", "li"},
    {"select * where pages not |", "like ilike contains in", "-", ""},
    {"select * where pages > |", "true false inf nan", "-", ""},
    {"select * where pages >= t|", "true", "-", "t"},
    {"select * where tags contains |", "true false inf nan", "-", ""},
    {"select * where n in |", "(", "-", ""},
    {"select * where n in (1, |", "true false inf nan", "-", ""},
    {"select * where pages > 10 |", "and or limit", "-", ""},
    {"select * where (pages > 10 |", "and or", "-", ""},
    {"select * where (a = 1) |", "and or limit", "-", ""},
    {"select * where a = 1 and b|", "", "/b", "b"},
    {"select * where @path like 'x%' o|", "or", "-", "o"},
    // Nothing: inside a string or a comment, after a lexical error, a broken grammar, a place
    // that takes a name, a string or a number.
    {"select * where title = 'ab|", "", "", ""},
    {"select * where title = \"ab|", "", "", ""},
    {"select * where a = 1 # and |", "", "", ""},
    {"select * -- where |", "", "", ""},
    {"select * where a ! |", "", "", ""},
    {"select * select |", "", "", ""},
    {"select * where from |", "", "", ""},
    {"select * from |", "", "", ""},
    {"select a as |", "", "", ""},
    {"select * where a like |", "", "", ""},
    {"select * limit |", "", "", ""},
    {"select * limit 5 |", "", "", ""},
    {"select * where pages > 10 x|", "", "", ""},
    {"select a.1.|", "", "", ""}, // "1." is a bad number to the lexer
    // A comment that ended with its line is left behind.
    {"select * # all\n|", "from where limit", "-", ""},
};

TEST(Completion, OffersWhatTheGrammarAllowsAtTheCaret) {
    for (const Case& c : CASES) {
        std::string text(c.text);
        std::size_t caret = text.find('|');
        text.erase(caret, 1);
        auto place = boxql::completion_at(text, caret);
        if (c.words.empty() && c.path.empty()) {
            EXPECT_FALSE(place.has_value()) << c.text;
            continue;
        }
        if (!place) {
            ADD_FAILURE() << "nothing offered: " << c.text;
            continue;
        }
        std::string words;
        for (std::string_view word : place->words) {
            words += (words.empty() ? "" : " ") + std::string(word);
        }
        EXPECT_EQ(words, c.words) << c.text;
        std::string path = "-";
        if (place->path) {
            path.clear();
            for (const std::string& key : place->keys) {
                path += (path.empty() ? "" : ".") + key;
            }
            path += "/" + place->partial;
        }
        EXPECT_EQ(path, c.path) << c.text;
        EXPECT_EQ(text.substr(place->replace_start, place->replace_end - place->replace_start),
                  c.replaced)
            << c.text;
    }
}

TEST(Completion, TheEditSpacesTheChoiceFromItsNeighboursAndPutsTheCaretAfterIt) {
    struct EditCase {
        std::string_view text; // "|" is the caret
        std::string_view item;
        bool space_after;
        std::string_view result; // "|" is the caret after the edit
    };
    constexpr EditCase EDITS[] = {
        {"se|", "select", true, "select |"},
        {"sel|ect *", "select", true, "select |*"},
        {"select *|", "from", true, "select * from |"},
        {"select * where pages>|", "10", false, "select * where pages> 10|"},
        {"select * where (|", "pages", true, "select * where (pages |"},
        {"select content.pa| where x", "content.pages", true, "select content.pages |where x"},
        {"select * where 'größe'.|", "\"größe\".a", true, "select * where \"größe\".a |"},
        {"select |", "content", false, "select content|"},
    };
    for (const EditCase& e : EDITS) {
        std::string text(e.text);
        std::size_t caret = text.find('|');
        text.erase(caret, 1);
        boxql::CompletionPlace place;
        if (auto found = boxql::completion_at(text, caret)) {
            place = *found;
        } else {
            place.replace_start = place.replace_end = caret;
        }
        boxql::CompletionEdit edit = boxql::completion_edit(text, place, e.item, e.space_after);
        std::string after = text.substr(0, edit.start) + edit.text + text.substr(edit.end);
        after.insert(edit.caret, "|");
        EXPECT_EQ(after, e.result) << e.text;
    }
}

} // namespace
