// Completion of query text. The tokens before the caret are walked through the grammar of the
// parser (the same rules, without building anything) until they run out; what the grammar expects
// there is what can be offered. A word touching the caret is the one being typed: it is left out
// of the walk and narrows the offer instead.
#include "boxql/complete.hpp"

#include "boxql/lexer.hpp"

#include "keywords.hpp"

#include <algorithm>
#include <array>
#include <span>

namespace boxql {

namespace {

using keywords::one_of;

// The places in a query where the tokens can run out, named by what comes next.
enum class At {
    QueryStart,   // `select`
    SelectList,   // `*` or the first column
    Column,       // a column after `,`
    AfterColumn,  // `as`, `,`, `from`, `where`, `limit`
    AliasName,    // the name after `as`
    AfterAlias,   // `,`, `from`, `where`, `limit`
    AfterSelect,  // `from`, `where`, `limit`
    FromString,   // the quoted folder
    AfterFrom,    // `recursive`, `where`, `limit`
    AfterRecurse, // `where`, `limit`
    Condition,    // `not`, `(`, `exists` or a path
    ExistsPath,   // the path after `exists`
    AfterPath,    // an operator, `like`, `ilike`, `contains`, `in` or `not`
    AfterPathNot, // `like`, `ilike`, `contains`, `in`
    Value,        // a value to compare against, or after `contains`
    Pattern,      // the quoted pattern
    InOpen,       // `(`
    InValue,      // a value of an `in` list
    InAfterValue, // `,` or `)`
    AfterPrimary, // `and`, `or`, `)` inside parentheses, `limit` outside
    LimitNumber,  // the integer
    QueryEnd,     // nothing
};

constexpr std::array<std::string_view, 6> COMPARISONS = {"=", "!=", "<", ">", "<=", ">="};
constexpr std::array<std::string_view, 4> VALUE_WORDS = {"true", "false", "inf", "nan"};

std::vector<std::string_view> words_at(At at, std::size_t depth) {
    switch (at) {
    case At::QueryStart:
        return {"select"};
    case At::SelectList:
        return {"*", "@path"};
    case At::Column:
    case At::ExistsPath:
        return {"@path"};
    case At::AfterColumn:
        return {"as", "from", "where", "limit"};
    case At::AfterAlias:
    case At::AfterSelect:
        return {"from", "where", "limit"};
    case At::AfterFrom:
        return {"recursive", "where", "limit"};
    case At::AfterRecurse:
        return {"where", "limit"};
    case At::Condition:
        return {"not", "exists", "@path"};
    case At::AfterPath: {
        std::vector<std::string_view> words(COMPARISONS.begin(), COMPARISONS.end());
        words.insert(words.end(), {"like", "ilike", "contains", "in", "not"});
        return words;
    }
    case At::AfterPathNot:
        return {"like", "ilike", "contains", "in"};
    case At::Value:
    case At::InValue:
        return {VALUE_WORDS.begin(), VALUE_WORDS.end()};
    case At::InOpen:
        return {"("};
    case At::AfterPrimary:
        if (depth == 0) {
            return {"and", "or", "limit"};
        }
        return {"and", "or"};
    case At::AliasName:
    case At::FromString:
    case At::Pattern:
    case At::InAfterValue:
    case At::LimitNumber:
    case At::QueryEnd:
        break;
    }
    return {};
}

bool path_may_start(At at) {
    return at == At::SelectList || at == At::Column || at == At::Condition || at == At::ExistsPath;
}

// What the walk found where the tokens ran out.
struct Expectation {
    At at = At::QueryStart;
    std::size_t depth = 0; // open parentheses
    // A path stopped right after a dot: its keys so far and where it starts.
    bool after_dot = false;
    std::vector<std::string> keys;
    std::size_t path_start = 0;
};

class Walk {
  public:
    Walk(std::string_view text, std::span<const Token> tokens) : text_(text), tokens_(tokens) {}

    // Nothing when the tokens break the grammar, or run out where nothing can be offered.
    std::optional<Expectation> run() {
        Expectation expect;
        At& at = expect.at;
        while (!done()) {
            if (path_may_start(at) && !(at == At::SelectList && kind() == TokenKind::Star) &&
                !(at == At::Condition && starts_condition())) {
                auto path = read_path(expect);
                if (!path) {
                    return std::nullopt;
                }
                if (expect.after_dot) {
                    return done() ? std::optional(expect) : std::nullopt;
                }
                at = at == At::ExistsPath  ? At::AfterPrimary
                     : at == At::Condition ? At::AfterPath
                                           : At::AfterColumn;
                continue;
            }
            if (!step(expect)) {
                return std::nullopt;
            }
        }
        return expect;
    }

  private:
    bool done() const { return next_ >= tokens_.size(); }
    const Token& current() const { return tokens_[next_]; }
    TokenKind kind() const { return current().kind; }
    bool is_word(std::string_view word) const {
        return kind() == TokenKind::Word && current().text == word;
    }
    bool starts_condition() const {
        return is_word("not") || is_word("exists") || kind() == TokenKind::LParen;
    }
    bool is_value() const {
        switch (kind()) {
        case TokenKind::StringLit:
        case TokenKind::Integer:
        case TokenKind::Float:
        case TokenKind::DateTime:
            return true;
        case TokenKind::Word:
            return one_of(VALUE_WORDS, current().text);
        default:
            return false;
        }
    }
    bool is_comparison() const { return kind() >= TokenKind::Eq && kind() <= TokenKind::Ge; }

    // One token in the place `expect.at`; false when it does not belong there.
    bool step(Expectation& expect) {
        At& at = expect.at;
        switch (at) {
        case At::QueryStart:
            return take_word("select", at, At::SelectList);
        case At::SelectList:
            return take(kind() == TokenKind::Star, at, At::AfterSelect);
        case At::AfterColumn:
            if (take_word("as", at, At::AliasName)) {
                return true;
            }
            [[fallthrough]];
        case At::AfterAlias:
            if (take(kind() == TokenKind::Comma, at, At::Column)) {
                return true;
            }
            [[fallthrough]];
        case At::AfterSelect:
            return take_word("from", at, At::FromString) || take_word("where", at, At::Condition) ||
                   take_word("limit", at, At::LimitNumber);
        case At::AliasName:
            return take(kind() == TokenKind::Word || kind() == TokenKind::StringLit, at,
                        At::AfterAlias);
        case At::FromString:
            return take(kind() == TokenKind::StringLit, at, At::AfterFrom);
        case At::AfterFrom:
            if (take_word("recursive", at, At::AfterRecurse)) {
                return true;
            }
            [[fallthrough]];
        case At::AfterRecurse:
            return take_word("where", at, At::Condition) || take_word("limit", at, At::LimitNumber);
        case At::Condition:
            if (kind() == TokenKind::LParen) {
                ++expect.depth;
            }
            return take_word("not", at, At::Condition) ||
                   take(kind() == TokenKind::LParen, at, At::Condition) ||
                   take_word("exists", at, At::ExistsPath);
        case At::AfterPath:
            if (take_word("not", at, At::AfterPathNot) || take(is_comparison(), at, At::Value)) {
                return true;
            }
            [[fallthrough]];
        case At::AfterPathNot:
            return take_word("like", at, At::Pattern) || take_word("ilike", at, At::Pattern) ||
                   take_word("contains", at, At::Value) || take_word("in", at, At::InOpen);
        case At::Value:
            return take(is_value(), at, At::AfterPrimary);
        case At::Pattern:
            return take(kind() == TokenKind::StringLit, at, At::AfterPrimary);
        case At::InOpen:
            return take(kind() == TokenKind::LParen, at, At::InValue);
        case At::InValue:
            return take(is_value(), at, At::InAfterValue);
        case At::InAfterValue:
            return take(kind() == TokenKind::Comma, at, At::InValue) ||
                   take(kind() == TokenKind::RParen, at, At::AfterPrimary);
        case At::AfterPrimary:
            if (kind() == TokenKind::RParen && expect.depth > 0) {
                --expect.depth;
                ++next_;
                return true;
            }
            return take_word("and", at, At::Condition) || take_word("or", at, At::Condition) ||
                   (expect.depth == 0 && take_word("limit", at, At::LimitNumber));
        case At::LimitNumber:
            return take(kind() == TokenKind::Integer, at, At::QueryEnd);
        case At::Column:
        case At::ExistsPath:
        case At::QueryEnd:
            break;
        }
        return false;
    }

    bool take(bool fits, At& at, At then) {
        if (fits) {
            at = then;
            ++next_;
        }
        return fits;
    }
    bool take_word(std::string_view word, At& at, At then) { return take(is_word(word), at, then); }

    // A key as the parser reads one, or nothing.
    std::optional<std::string> read_key() {
        if (done()) {
            return std::nullopt;
        }
        const Token& token = current();
        std::string key;
        switch (token.kind) {
        case TokenKind::StringLit:
            key = token.text;
            break;
        case TokenKind::Integer:
            key = std::to_string(token.integer);
            if (token.integer < 0 || key != text_.substr(token.start, token.length)) {
                return std::nullopt;
            }
            break;
        case TokenKind::Word: {
            const bool followed =
                next_ + 1 < tokens_.size() && (tokens_[next_ + 1].kind == TokenKind::Dot ||
                                               tokens_[next_ + 1].kind == TokenKind::LBracket);
            if (one_of(keywords::HARD, token.text) ||
                (one_of(keywords::SOFT, token.text) && !followed)) {
                return std::nullopt;
            }
            key = token.text;
            break;
        }
        default:
            return std::nullopt;
        }
        ++next_;
        return key;
    }

    // Reads a path; false when it is broken or the tokens end inside an index. A path that
    // ends right after a dot sets `after_dot`, unless an index came before (no offer then).
    bool read_path(Expectation& expect) {
        if (kind() == TokenKind::AtName) {
            const bool known = current().text == "path";
            ++next_;
            return known;
        }
        expect.path_start = current().start;
        std::vector<std::string> keys;
        bool indexed = false;
        auto first = read_key();
        if (!first) {
            return false;
        }
        keys.push_back(std::move(*first));
        while (!done()) {
            if (kind() == TokenKind::Dot) {
                ++next_;
                if (done()) {
                    if (indexed) {
                        return false;
                    }
                    expect.after_dot = true;
                    expect.keys = std::move(keys);
                    return true;
                }
                auto key = read_key();
                if (!key) {
                    return false;
                }
                keys.push_back(std::move(*key));
            } else if (kind() == TokenKind::LBracket) {
                ++next_;
                if (done() || kind() != TokenKind::Integer || current().integer < 0) {
                    return false;
                }
                ++next_;
                if (done() || kind() != TokenKind::RBracket) {
                    return false;
                }
                ++next_;
                indexed = true;
            } else {
                break;
            }
        }
        return true;
    }

    std::string_view text_;
    std::span<const Token> tokens_;
    std::size_t next_ = 0;
};

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// Whether `caret` lies in a comment that the tokens before it end with: after a "#" or "--"
// (which can stand between tokens only as a comment) with no line break since.
bool in_comment(std::string_view text, std::size_t from, std::size_t caret) {
    std::string_view gap = text.substr(from, caret - from);
    std::size_t mark = gap.find_first_of("#-");
    return mark != std::string_view::npos && gap.find('\n', mark) == std::string_view::npos;
}

} // namespace

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (prefix.size() > text.size()) {
        return false;
    }
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[i]) != lower(prefix[i])) {
            return false;
        }
    }
    return true;
}

std::optional<CompletionPlace> completion_at(std::string_view text, std::size_t caret) {
    caret = std::min(caret, text.size());
    auto lexed = tokenize(text.substr(0, caret));
    // A lone "@" just before the caret is `@path` being typed, not yet a token.
    const bool lone_at =
        !lexed && caret > 0 && text[caret - 1] == '@' && lexed.error().offset == caret - 1;
    if (lone_at) {
        lexed = tokenize(text.substr(0, caret - 1));
    }
    if (!lexed) {
        return std::nullopt; // an unterminated string among them
    }
    std::vector<Token>& tokens = *lexed;
    tokens.pop_back(); // End
    const std::size_t tokens_end = tokens.empty() ? 0 : tokens.back().start + tokens.back().length;
    if (in_comment(text, tokens_end, caret)) {
        return std::nullopt;
    }

    CompletionPlace place;
    place.replace_start = caret;
    place.replace_end = caret;
    std::string typed; // the word being typed, "@"-name included
    if (lone_at) {
        typed = "@";
        place.replace_start = caret - 1;
    } else if (!tokens.empty() && tokens_end == caret &&
               (tokens.back().kind == TokenKind::Word || tokens.back().kind == TokenKind::AtName)) {
        const Token& word = tokens.back();
        typed = std::string(text.substr(word.start, word.length));
        place.replace_start = word.start;
        tokens.pop_back();
    }
    if (!typed.empty()) {
        while (place.replace_end < text.size() && is_word_char(text[place.replace_end])) {
            ++place.replace_end;
        }
    }

    auto expect = Walk(text, tokens).run();
    if (!expect) {
        return std::nullopt;
    }
    if (expect->after_dot) {
        place.path = true;
        place.keys = std::move(expect->keys);
        place.replace_start = expect->path_start;
    } else {
        place.path = path_may_start(expect->at) && !typed.starts_with('@');
        for (std::string_view word : words_at(expect->at, expect->depth)) {
            if (starts_with_ignoring_case(word, typed)) {
                place.words.push_back(word);
            }
        }
    }
    if (place.path) {
        place.partial = typed;
    }
    if (place.words.empty() && !place.path) {
        return std::nullopt;
    }
    return place;
}

CompletionEdit completion_edit(std::string_view text, const CompletionPlace& place,
                               std::string_view item, bool space_after) {
    CompletionEdit edit;
    edit.start = std::min(place.replace_start, text.size());
    edit.end = std::clamp(place.replace_end, edit.start, text.size());
    if (edit.start > 0 && !is_blank(text[edit.start - 1]) && text[edit.start - 1] != '(') {
        edit.text += ' ';
    }
    edit.text += item;
    edit.caret = edit.start + edit.text.size();
    if (space_after) {
        if (edit.end < text.size() && is_blank(text[edit.end])) {
            ++edit.caret; // over the blank that is there
        } else {
            edit.text += ' ';
            ++edit.caret;
        }
    }
    return edit;
}

} // namespace boxql
