// What completion offers at a place in a query, and the edit that inserts a choice.
#include "boxql/complete.hpp"

#include "boxql/lexer.hpp"
#include "boxql/query.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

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
    {"select @|", "@path", "-", "@"},
    {"select * where @|path", "@path", "-", "@path"},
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

// The completer walks its own copy of the grammar; the parser is the one that decides. These
// tests hold the two together: at every place of a table of queries, each word offered, put in
// by completion_edit, gives a text the parser reads past it (it parses, or fails only after the
// word), and each word of the completer's vocabulary that the parser would read there is
// offered. The same holds for key paths. A parenthesis is offered only after `in`, where nothing
// else may stand, so it is left out of the second check.

constexpr std::string_view VOCABULARY[] = {
    "select",   "*",  "@path", "as",    "from", "where", "limit", "recursive", "not",
    "exists",   "=",  "!=",    "<",     ">",    "<=",    ">=",    "like",      "ilike",
    "contains", "in", "true",  "false", "inf",  "nan",   "and",   "or",        "(",
};

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// Whether the parser reads `text` past byte `end`.
bool reads_past(const std::string& text, std::size_t end) {
    auto parsed = boxql::parse(text, boxql::DefaultSource{"/folder", false});
    return parsed.has_value() || parsed.error().offset >= end;
}

// `item` put into `text` in place of `place`'s range; whether the parser reads it as a token
// (not as part of a comment) and reads past it.
bool accepts(std::string_view text, const boxql::CompletionPlace& place, std::string_view item) {
    const boxql::CompletionEdit edit = boxql::completion_edit(text, place, item);
    const std::string after =
        std::string(text.substr(0, edit.start)) + edit.text + std::string(text.substr(edit.end));
    const std::size_t item_start = edit.start + (edit.text.starts_with(' ') ? 1 : 0);
    auto tokens = boxql::tokenize(after);
    if (!tokens || std::none_of(tokens->begin(), tokens->end(), [&](const boxql::Token& token) {
            return token.start == item_start && token.kind != boxql::TokenKind::End;
        })) {
        return false;
    }
    return reads_past(after, item_start + item.size());
}

std::string shown(std::string_view text, std::size_t caret) {
    return std::string(text.substr(0, caret)) + "|" + std::string(text.substr(caret));
}

// Both checks at `caret`; the second only when nothing follows the caret, since the parser's
// look at the next token (a keyword is a key when a dot follows) would see the rest.
void check_against_parser(std::string_view text, std::size_t caret) {
    const auto place = boxql::completion_at(text, caret);
    const std::string where = shown(text, caret);
    if (place) {
        for (std::string_view word : place->words) {
            EXPECT_TRUE(accepts(text, *place, word)) << "offered " << word << " at " << where;
        }
        if (place->path) {
            // A key that starts with what is typed, after the keys before the last dot.
            const std::string path =
                std::string(text.substr(place->replace_start, caret - place->replace_start)) +
                "k_k";
            EXPECT_TRUE(accepts(text, *place, path))
                << "offered a path " << path << " at " << where;
        }
    }
    if (caret != text.size()) {
        return;
    }
    // The word being typed, as the completer replaces it.
    boxql::CompletionPlace typed;
    typed.replace_start = caret;
    while (typed.replace_start > 0 && is_word_char(text[typed.replace_start - 1])) {
        --typed.replace_start;
    }
    if (typed.replace_start > 0 && text[typed.replace_start - 1] == '@') {
        --typed.replace_start;
    }
    typed.replace_end = caret;
    const std::string_view word = text.substr(typed.replace_start);
    // A place that takes a name (after `as`) takes any word as that name, keywords included.
    const bool takes_name = !accepts(text, typed, std::string(word) + "zz.z") &&
                            accepts(text, typed, std::string(word) + "zz");
    for (std::string_view item : VOCABULARY) {
        if (item == "(" || takes_name || !boxql::starts_with_ignoring_case(item, word) ||
            !accepts(text, typed, item)) {
            continue;
        }
        const bool offered = place && std::find(place->words.begin(), place->words.end(), item) !=
                                          place->words.end();
        EXPECT_TRUE(offered) << "the parser takes " << item << " at " << where;
    }
    // Keys below an array element are not known (key listings do not enter arrays), so
    // nothing is offered after an index: "tags[0].".
    const std::size_t path_start = text.find_last_of(" (,", typed.replace_start);
    const bool below_index =
        text.find(']', path_start == std::string_view::npos ? 0 : path_start) < caret;
    if (!below_index && !word.starts_with('@') &&
        accepts(text, typed, std::string(word) + "k_k.z")) {
        EXPECT_TRUE(place && place->path) << "the parser takes a path at " << where;
    }
}

TEST(Completion, AgreesWithTheParserAtEveryPlaceOfAQuery) {
    const std::string_view queries[] = {
        "select title as t, content.file, @path from '/x' recursive where not (pages >= 10 or "
        "tags contains 'a') and n in (1, 2.5, true) and exists x.y and name not ilike 'a%' "
        "limit 5",
        "select 'odd key'.x, tags[1] as \"T\" where a != nan or b < inf and c = 1979-05-27 and "
        "d <= false and @path like 'x%' and e > -3 and not exists f and g not contains 'h'",
        "select * where (a = 1) and ((b = 2) or c not in ('x', 'y')) or not (d like 'e') limit 0",
        "select * from 'y' where k = 'v' limit 3",
        "select in.x, as.y, true.z where contains.z contains 1 and select.w = 2",
        "select a as b from 'c'",
    };
    for (std::string_view query : queries) {
        auto tokens = boxql::tokenize(query);
        ASSERT_TRUE(tokens.has_value()) << query;
        ASSERT_TRUE(boxql::parse(query, boxql::DefaultSource{"/folder", false})) << query;
        std::vector<std::size_t> carets = {0};
        for (const boxql::Token& token : *tokens) {
            const std::size_t end = token.start + token.length;
            if (token.kind == boxql::TokenKind::Word || token.kind == boxql::TokenKind::AtName) {
                for (std::size_t at = token.start + 1; at < end; ++at) {
                    carets.push_back(at); // in the middle of a word being typed
                }
            }
            carets.push_back(end);
            if (end < query.size()) {
                carets.push_back(end + 1); // after the blank that follows
            }
        }
        for (std::size_t caret : carets) {
            check_against_parser(query.substr(0, caret), caret); // nothing typed after it yet
            check_against_parser(query, caret);                  // the rest of the query after it
        }
    }
    // And the places of the table above.
    for (const Case& c : CASES) {
        std::string text(c.text);
        const std::size_t caret = text.find('|');
        text.erase(caret, 1);
        check_against_parser(text, caret);
    }
}

} // namespace
