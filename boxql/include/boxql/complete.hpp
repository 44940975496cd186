// Completion of query text: what the grammar allows at a place in a half-written query, read
// from the tokens before that place, and the edit that puts a chosen completion there.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace boxql {

struct CompletionPlace {
    // The bytes a chosen completion replaces: the word being typed (all of it, also the part
    // after the caret) or, where a key path is being typed, the whole path so far. Both are the
    // caret's offset when nothing has been typed there yet.
    std::size_t replace_start = 0;
    std::size_t replace_end = 0;
    // The keywords and operators the grammar allows here that begin with the word being typed
    // (ignoring ASCII case), in a fixed order; `@path` among them where a path may stand.
    std::vector<std::string_view> words;
    // Whether a key path may stand here. If so, the keys typed before its last dot (none at the
    // path's start) and the start of the key being typed (empty right after a dot).
    bool path = false;
    std::vector<std::string> keys;
    std::string partial;
};

// What may be typed at byte offset `caret` of `text` (clamped to its length). Nothing inside a
// string or a comment, after a lexical error, and where the tokens before the caret already
// break the grammar.
std::optional<CompletionPlace> completion_at(std::string_view text, std::size_t caret);

// Replacing `place`'s range of `text` by `item`: a space is put before it unless a blank or `(`
// already stands there (or it starts the text), and after it unless `space_after` is false or a
// blank follows. `caret` is where the text cursor goes: after the inserted text.
struct CompletionEdit {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string text;
    std::size_t caret = 0;
};
CompletionEdit completion_edit(std::string_view text, const CompletionPlace& place,
                               std::string_view item, bool space_after = true);

// Whether `text` begins with `prefix`, ASCII letters compared without case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix);

} // namespace boxql
