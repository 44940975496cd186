// The boxql parser: a recursive-descent reader of the token list into a Query, with the messages
// a user sees when a query does not parse. Also the display text of column paths.
#include "boxql/query.hpp"

#include "tomldoc/document.hpp"

#include "keywords.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace boxql {

namespace {

// Beyond MAX_NESTING parentheses and `not`s the reader itself would recurse too deep. A long
// `and`/`or` chain is read in a loop but still builds a tree as deep as the chain is long, and
// every walk over the tree (copying, comparing, destroying, evaluating) recurses through it: a
// chain of 10000 already overflowed an 8 MiB stack in a debug build. MAX_LOGIC_DEPTH keeps such
// walks well inside a thread's stack, also under the sanitizers.

using keywords::one_of;

// A condition with the depth of its tree, so that chains can be refused before they get deep.
struct Built {
    // The tree built so far. The joins in `chain` and the `not` branches move it out into a larger
    // node, so a Built is spent once it has been used as an operand.
    Condition condition;
    // Levels of nodes in the tree, with a single test counting as 1. `a = 1 and b = 2` gives 2,
    // and `not` in front of a condition adds one more.
    std::size_t depth = 1;
};

// Either a parsed piece or the first error met. The parser does not recover: each caller hands an
// error straight up, so a user sees one message per parse.
template <class T> using Result = std::expected<T, ParseError>;

// Walks the tokens with one cursor. Each reading method expects the cursor on the first token of
// its construct and, on success, leaves it on the token just after. Precedence comes from the call
// chain: `or_condition` calls `and_condition`, which calls `unary`, then `primary`, so `or` binds
// loosest. The cursor is not reset, so one Parser reads one query.
class Parser {
  public:
    // The tokens must be those of this very text, since `read_key` cuts the source by token
    // offsets, and there must be at least one, since `current` does not check. `text` is only
    // viewed, so it has to outlive the parser.
    Parser(std::string_view text, std::vector<Token> tokens)
        : text_(text), tokens_(std::move(tokens)) {}

    // Reads the clauses in their fixed order: `select`, `from`, `where`, `limit`. `where` and
    // `limit` may be missing, and `from` only when a default source is given. A clause out of
    // order is left unread and ends in the leftover-token error at the bottom.
    Result<Query> query(std::optional<DefaultSource> default_source) {
        Query result;
        if (!is_word("select")) {
            return expected_error("`select`");
        }
        advance();

        // With `*` the columns of the result stay as Query initialises them, while the list form
        // assigns at least one column. That difference is how the two are told apart later.
        if (current().kind == TokenKind::Star) {
            advance();
        } else {
            std::vector<Column> columns;
            // A comma commits to another path, so `select a,` fails at the end of the text with
            // "expected a key".
            for (;;) {
                auto path = read_path();
                if (!path) {
                    return std::unexpected(path.error());
                }
                Column column{std::move(*path), std::nullopt};
                if (is_word("as")) {
                    advance();
                    const Token& name = current();
                    // Keywords are words too, so in `select a as from` the alias is `from`. A
                    // number is refused unless it is quoted.
                    if (name.kind != TokenKind::Word && name.kind != TokenKind::StringLit) {
                        return expected_error("a column name after `as`");
                    }
                    column.alias = name.text;
                    advance();
                }
                columns.push_back(std::move(column));
                if (current().kind != TokenKind::Comma) {
                    break;
                }
                advance();
            }
            result.columns = std::move(columns);
        }

        // Remembered only for the leftover-token message: when the default was used, `from` could
        // still have been written at that place.
        bool source_from_default = false;
        if (is_word("from")) {
            advance();
            if (current().kind != TokenKind::StringLit) {
                return expected_error("a quoted directory path after `from`");
            }
            result.source = current().text;
            advance();
            // Looked for only after a written path. With a default source the flag comes from that
            // source instead.
            if (is_word("recursive")) {
                advance();
                result.recursive = true;
            }
        } else if (default_source) {
            result.source = std::move(default_source->folder);
            result.recursive = default_source->recursive;
            source_from_default = true;
        } else {
            return expected_error("`from`");
        }

        bool read_where = false;
        if (is_word("where")) {
            advance();
            auto condition = or_condition(0);
            if (!condition) {
                return std::unexpected(condition.error());
            }
            result.condition = std::move(condition->condition);
            read_where = true;
        }

        bool read_limit = false;
        if (is_word("limit")) {
            advance();
            // The sign is checked before the cast, because -1 as an unsigned 64-bit number would
            // become 18446744073709551615. A limit of 0 is accepted.
            if (current().kind != TokenKind::Integer || current().integer < 0) {
                return expected_error("a non-negative integer after `limit`");
            }
            result.limit = static_cast<std::uint64_t>(current().integer);
            advance();
            read_limit = true;
        }

        // Without this check, anything after the last readable clause would be dropped in silence.
        // The message names the clauses that may still follow: `select * limit 5 x` expects only
        // the end of the query, while the same stray word before `limit` also gets `limit`
        // suggested.
        if (current().kind != TokenKind::End) {
            std::string expected;
            if (read_limit) {
                expected = "end of query";
            } else if (read_where) {
                expected = "`limit`, end of query";
            } else {
                expected = source_from_default ? "`from`, " : "";
                expected += "`where`, `limit`, end of query";
            }
            return expected_error(expected);
        }
        return result;
    }

  private:
    // The reference points into `tokens_`, which does not change after construction, so it stays
    // valid and keeps naming the same token after `advance`. Several methods rely on this.
    const Token& current() const { return tokens_[cursor_]; }
    // On the last token this returns that token again, so looking ahead never leaves the list.
    const Token& peek() const { return tokens_[std::min(cursor_ + 1, tokens_.size() - 1)]; }

    // Stays on the last token once there. This keeps the cursor a valid index however often it is
    // called.
    void advance() {
        if (cursor_ + 1 < tokens_.size()) {
            ++cursor_;
        }
    }

    // Compares case and kind exactly: `SELECT` does not match `select`, and neither does the
    // quoted string 'select'.
    bool is_word(std::string_view word) const {
        return current().kind == TokenKind::Word && current().text == word;
    }

    // The bare `std::unexpected` converts to a Result of any type, so methods with different
    // results can all return it directly.
    static std::unexpected<ParseError> fail(std::size_t offset, std::string message) {
        return std::unexpected(ParseError{offset, std::move(message)});
    }

    // Reports at the current token without moving. If that token is a keyword with capitals in it,
    // the hint about lowercase replaces the `expected` text: `SELECT *` is told to write `select`.
    // A keyword already in lowercase but in the wrong place gets the general message.
    std::unexpected<ParseError> expected_error(std::string_view expected) const {
        const Token& token = current();
        if (token.kind == TokenKind::Word) {
            std::string lowered = token.text;
            bool has_upper = false;
            for (char& c : lowered) {
                if (c >= 'A' && c <= 'Z') {
                    c = static_cast<char>(c - 'A' + 'a');
                    has_upper = true;
                }
            }
            if (has_upper && one_of(keywords::ALL, lowered)) {
                return fail(token.start, "keywords are lowercase: write `" + lowered + "`, not `" +
                                             token.text + "`");
            }
        }
        return fail(token.start,
                    "expected " + std::string(expected) + ", found " + describe_token(token));
    }

    // Reads one segment name from a quoted string, a non-negative integer or a word, and returns
    // it as a string, so `a.1` and `a.'1'` name the same key.
    Result<std::string> read_key() {
        const Token& token = current();
        std::string key;
        switch (token.kind) {
        case TokenKind::StringLit:
            key = token.text;
            break;
        case TokenKind::Integer:
            if (token.integer < 0) {
                return expected_error("a key");
            }
            key = std::to_string(token.integer);
            // The token carries only the number's value, so the spelling has to be compared with
            // the source. A spelling such as `007` with the value 7 would otherwise quietly become
            // the key "7".
            if (key != text_.substr(token.start, token.length)) {
                return fail(token.start, "a numeric key must be plain decimal digits");
            }
            break;
        case TokenKind::Word: {
            // Words in SOFT are keys only when a dot or bracket shows that a path goes on; words
            // in HARD have to be quoted everywhere. The rule applies to later segments too: a soft
            // word can start `word.a` but has to be quoted as the end of `a.word`.
            const bool soft = one_of(keywords::SOFT, token.text);
            const bool followed =
                peek().kind == TokenKind::Dot || peek().kind == TokenKind::LBracket;
            if (one_of(keywords::HARD, token.text) || (soft && !followed)) {
                return fail(token.start,
                            "`" + token.text + "` is a keyword here; quote it to use it as a key");
            }
            key = token.text;
            break;
        }
        default:
            return expected_error("a key");
        }
        advance();
        return key;
    }

    // Reads `@path`, which takes no further segments, or a key followed by any mix of `.key` and
    // `[index]`. `a.b[2]` becomes Key a, Key b, Index 2. The first segment is always a key, so a
    // path cannot open with an index.
    Result<ColumnPath> read_path() {
        if (current().kind == TokenKind::AtName) {
            if (current().text != "path") {
                return fail(current().start, "unknown built-in column `@" + current().text +
                                                 "`; the only one is `@path`");
            }
            advance();
            return ColumnPath{AtPath{}};
        }
        std::vector<Segment> segments;
        auto first = read_key();
        if (!first) {
            return std::unexpected(first.error());
        }
        segments.emplace_back(Key{std::move(*first)});
        // Ends at the first token that is neither a dot nor a bracket and leaves it for the
        // caller, which may be looking for an operator, a comma or a clause.
        for (;;) {
            if (current().kind == TokenKind::Dot) {
                advance();
                auto key = read_key();
                if (!key) {
                    return std::unexpected(key.error());
                }
                segments.emplace_back(Key{std::move(*key)});
            } else if (current().kind == TokenKind::LBracket) {
                advance();
                if (current().kind != TokenKind::Integer || current().integer < 0) {
                    return expected_error("a non-negative integer index");
                }
                const auto position = static_cast<std::uint64_t>(current().integer);
                advance();
                if (current().kind != TokenKind::RBracket) {
                    return expected_error("`]`");
                }
                advance();
                segments.emplace_back(Index{position});
            } else {
                return ColumnPath{std::move(segments)};
            }
        }
    }

    // Reads one literal. `expected` only words the errors. A bare word other than the four handled
    // here is taken for a string without quotes, so `a = b` gets a hint about quoting rather than
    // being read as a second path.
    Result<Literal> read_value(std::string_view expected) {
        const Token& token = current();
        Literal value;
        switch (token.kind) {
        case TokenKind::StringLit:
            value = token.text;
            break;
        case TokenKind::Integer:
            value = token.integer;
            break;
        case TokenKind::Float:
            value = token.number;
            break;
        case TokenKind::DateTime:
            value = token.date_time;
            break;
        case TokenKind::Word:
            if (token.text == "true" || token.text == "false") {
                // The comparison is done first, so this stores a bool, not the word.
                value = token.text == "true";
            } else if (token.text == "inf") {
                value = std::numeric_limits<double>::infinity();
            } else if (token.text == "nan") {
                value = std::numeric_limits<double>::quiet_NaN();
            } else {
                return fail(token.start, "expected " + std::string(expected) + ", found `" +
                                             token.text + "`; a string literal needs quotes");
            }
            break;
        // Caught ahead of the general message so that `a = [1, 2]` points to the operators that
        // work with lists.
        case TokenKind::LBracket:
            return fail(token.start, "array literals are not supported; use `contains` or `in`");
        default:
            return expected_error(expected);
        }
        advance();
        return value;
    }

    // `nesting` counts the parentheses and `not`s around the current position.
    Result<Built> or_condition(std::size_t nesting) {
        // The operands are whole `and` chains, so `a or b and c` is read as `a or (b and c)`.
        return chain(nesting, "or", &Parser::and_condition, [](Condition l, Condition r) {
            return Condition{Or{std::move(l), std::move(r)}};
        });
    }

    Result<Built> and_condition(std::size_t nesting) {
        // The operands are `unary`, so `not a and b` negates only `a`.
        return chain(nesting, "and", &Parser::unary, [](Condition l, Condition r) {
            return Condition{And{std::move(l), std::move(r)}};
        });
    }

    // Shared by `and` and `or`: reads an operand, then folds each further one into the left side.
    // `a or b or c` becomes Or{Or{a, b}, c} with depth 3. Being a loop, it uses no extra stack for
    // a long chain, which is why the depth has to be counted separately.
    template <class Join>
    Result<Built> chain(std::size_t nesting, std::string_view word,
                        Result<Built> (Parser::*operand)(std::size_t), Join join) {
        auto left = (this->*operand)(nesting);
        if (!left) {
            return left;
        }
        while (is_word(word)) {
            // Kept because the cursor has passed the right operand by the time the depth is known,
            // and the error should point at the operator that went too far.
            const std::size_t at = current().start;
            advance();
            auto right = (this->*operand)(nesting);
            if (!right) {
                return right;
            }
            // Checked before the node is built. A chain of n single tests has depth n, so
            // MAX_LOGIC_DEPTH of them pass and the next operator is refused. Depth inside
            // parentheses counts too, since `parenthesised` returns its inner depth unchanged.
            const std::size_t depth = 1 + std::max(left->depth, right->depth);
            if (depth > MAX_LOGIC_DEPTH) {
                return fail(at, "condition nested too deeply: more than " +
                                    std::to_string(MAX_LOGIC_DEPTH) + " levels of `and` and `or`");
            }
            left = Built{join(std::move(left->condition), std::move(right->condition)), depth};
        }
        return left;
    }

    static std::unexpected<ParseError> too_deep(std::size_t offset) {
        return fail(offset, "condition nested too deeply: more than " +
                                std::to_string(MAX_NESTING) + " levels of parentheses and `not`");
    }

    // `not` calls itself, so `not not a` recurses once per word. Raising `nesting` each time, out
    // of the same budget as parentheses, is what bounds that recursion.
    Result<Built> unary(std::size_t nesting) {
        if (is_word("not")) {
            // Tested before going deeper: nesting starts at 0, so exactly MAX_NESTING levels are
            // let through.
            if (nesting >= MAX_NESTING) {
                return too_deep(current().start);
            }
            advance();
            auto inner = unary(nesting + 1);
            if (!inner) {
                return inner;
            }
            return Built{Condition{Not{std::move(inner->condition)}}, inner->depth + 1};
        }
        return primary(nesting);
    }

    Result<Built> primary(std::size_t nesting) {
        if (current().kind == TokenKind::LParen) {
            return parenthesised(nesting);
        }
        // Handled here so that a query ending after `where` or `and` asks for a condition;
        // `read_path` would ask for a key.
        if (current().kind == TokenKind::End) {
            return expected_error("a condition");
        }
        // In this position the bare word is always the operator, even before a dot. A key of that
        // name has to be quoted.
        if (is_word("exists")) {
            advance();
            auto path = read_path();
            if (!path) {
                return std::unexpected(path.error());
            }
            return Built{Condition{Exists{std::move(*path)}}};
        }
        return path_condition();
    }

    // At "(": a condition up to its ")".
    Result<Built> parenthesised(std::size_t nesting) {
        if (nesting >= MAX_NESTING) {
            return too_deep(current().start);
        }
        advance();
        // Starts again at the loosest level, so a full `or` condition may stand inside. No node is
        // made for the parentheses; they only shape the tree.
        auto inner = or_condition(nesting + 1);
        if (!inner) {
            return inner;
        }
        if (current().kind != TokenKind::RParen) {
            return expected_error("`)`");
        }
        advance();
        return inner;
    }

    // A path and what it is tested for: a comparison, or (after an optional `not`) a pattern,
    // a value it contains or a list of values.
    Result<Built> path_condition() {
        auto path = read_path();
        if (!path) {
            return std::unexpected(path.error());
        }
        // This `not` follows the path, as in `name not ilike 'a%'`. The one before a condition is
        // read by `unary`.
        const bool negated = is_word("not");
        if (negated) {
            advance();
        }
        const Token& token = current();
        if (const auto op = compare_op(token.kind)) {
            // `a not = 1` is refused rather than read as `not a = 1`, with the error placed on the
            // operator.
            if (negated) {
                return fail(token.start,
                            "`not` goes before the whole comparison, not before the operator");
            }
            advance();
            auto value = read_value("a value to compare against");
            if (!value) {
                return std::unexpected(value.error());
            }
            return Built{Condition{Compare{std::move(*path), *op, std::move(*value)}}};
        }
        auto condition = path_test(std::move(*path));
        if (!condition) {
            return std::unexpected(condition.error());
        }
        // Gives the same tree as `not` written in front: a Not over the test, hence two levels.
        if (negated) {
            return Built{Condition{Not{std::move(*condition)}}, 2};
        }
        return Built{std::move(*condition)};
    }

    // After a path (and `not`): `like`, `ilike`, `contains` or `in` and what they take.
    Result<Condition> path_test(ColumnPath path) {
        // Bound to the operator word and still naming it after `advance`, while `current()` moves
        // on to the operand.
        const Token& token = current();
        if (is_word("like") || is_word("ilike")) {
            const bool case_insensitive = token.text == "ilike";
            advance();
            if (current().kind != TokenKind::StringLit) {
                return expected_error("a quoted pattern");
            }
            Condition condition{Like{std::move(path), current().text, case_insensitive}};
            advance();
            return condition;
        }
        if (is_word("contains")) {
            advance();
            auto value = read_value("a value after `contains`");
            if (!value) {
                return std::unexpected(value.error());
            }
            return Condition{Contains{std::move(path), std::move(*value)}};
        }
        if (is_word("in")) {
            advance();
            auto values = value_list();
            if (!values) {
                return std::unexpected(values.error());
            }
            return Condition{In{std::move(path), std::move(*values)}};
        }
        // These two branches accept nothing. They turn likely slips, `tags exists` and `a is
        // null`, into advice before the general error is reached.
        if (is_word("exists")) {
            return fail(token.start, "`exists` goes before the path: `exists tags`");
        }
        if (is_word("is")) {
            return fail(token.start, "there is no `is null`: TOML has no null, so a key is "
                                     "present or absent; use `exists`");
        }
        return expected_error("a comparison, `in`, `like`, `ilike`, or `contains`");
    }

    // After `in`: "(", values separated by ",", ")".
    Result<std::vector<Literal>> value_list() {
        if (current().kind != TokenKind::LParen) {
            return expected_error("`(` after `in`");
        }
        advance();
        std::vector<Literal> values;
        for (;;) {
            auto value = read_value("a value");
            if (!value) {
                return std::unexpected(value.error());
            }
            values.push_back(std::move(*value));
            if (current().kind != TokenKind::Comma) {
                break;
            }
            advance();
        }
        if (current().kind != TokenKind::RParen) {
            return expected_error("`)`");
        }
        advance();
        return values;
    }

    // An empty result means the token is no comparison operator, which sends `path_condition` on
    // to the word tests.
    static std::optional<CompareOp> compare_op(TokenKind kind) {
        switch (kind) {
        case TokenKind::Eq:
            return CompareOp::Eq;
        case TokenKind::Ne:
            return CompareOp::Ne;
        case TokenKind::Lt:
            return CompareOp::Lt;
        case TokenKind::Gt:
            return CompareOp::Gt;
        case TokenKind::Le:
            return CompareOp::Le;
        case TokenKind::Ge:
            return CompareOp::Ge;
        default:
            return std::nullopt;
        }
    }

    // Used only to check how a numeric key was spelled.
    std::string_view text_;
    std::vector<Token> tokens_;
    std::size_t cursor_ = 0;
};

} // namespace

// Tokenizes the whole text first, so a lexical error near the end is reported ahead of a grammar
// error near the start.
std::expected<Query, ParseError> parse(std::string_view text,
                                       std::optional<DefaultSource> default_source) {
    auto tokens = tokenize(text);
    if (!tokens) {
        return std::unexpected(std::move(tokens.error()));
    }
    return Parser(text, std::move(*tokens)).query(std::move(default_source));
}

// Keys are written the way TOML writes a key of its own: bare when that is possible.
std::string key_text(std::string_view key) {
    return tomldoc::default_key_repr(key);
}

// Adds to the end of `out`, letting `path_text` build a path in a single string.
void append_key_text(std::string& out, std::string_view key) {
    tomldoc::append_default_key_repr(out, key);
}

// Writes a path in query notation: Key a, Index 2, Key b gives `a[2].b`. A dot goes only before a
// key that is not first, never before an index. A path without segments gives an empty string.
std::string path_text(const ColumnPath& path) {
    if (std::holds_alternative<AtPath>(path)) {
        return "@path";
    }
    std::string out;
    bool first = true;
    for (const Segment& segment : std::get<std::vector<Segment>>(path)) {
        if (const Key* key = std::get_if<Key>(&segment)) {
            if (!first) {
                out += '.';
            }
            append_key_text(out, key->name);
        } else {
            out += '[' + std::to_string(std::get<Index>(segment).position) + ']';
        }
        first = false;
    }
    return out;
}

} // namespace boxql
