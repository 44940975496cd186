// Query trees, parse errors and the display text of column paths.
#include "boxql/query.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace {

using boxql::Condition;
using boxql::DefaultSource;
using boxql::Literal;

// Each type gets its own spelling so that an expected tree also proves the type of a value:
// integer 1 prints as `1`, the float as `1f`, and the string as `"1"` in quotes.
std::string literal_text(const Literal& literal) {
    // There is an exact overload for each kind of value listed here. Without the one for bool,
    // `true` would have to convert to a number, and the tree could no longer tell the two apart.
    struct Visitor {
        std::string operator()(const std::string& s) const { return '"' + s + '"'; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const {
            // NaN is handled before the general conversion so that its spelling and sign are fixed
            // here. The row with `n = -nan` expects `nanf`, which means the parsed value must have
            // its sign bit clear.
            if (std::isnan(d)) {
                return std::signbit(d) ? "-nanf" : "nanf";
            }
            // `to_chars` writes no terminating zero, so the string is cut at the returned end. The
            // shortest form of a double takes at most 24 characters, which leaves ample room.
            char buffer[64];
            auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
            return std::string(buffer, end) + "f";
        }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(const tomldoc::DateTime& t) const {
            return "dt(" + tomldoc::to_string(t) + ")";
        }
    };
    return std::visit(Visitor{}, literal);
}

// Calls itself for each operand and writes operators in front with parentheses, so grouping is
// explicit. `a = 1 or b = 2 and c = 3` becomes `Or(a = 1, And(b = 2, c = 3))`, and a wrong
// precedence would change the string.
std::string condition_text(const Condition& condition) {
    // Indexed by the numeric value of the operator in a Compare node, so the symbols must stay in
    // the order of that enumeration.
    static constexpr std::string_view OPS[] = {"=", "!=", "<", ">", "<=", ">="};
    struct Visitor {
        std::string operator()(const boxql::Or& n) const {
            return "Or(" + condition_text(*n.left) + ", " + condition_text(*n.right) + ")";
        }
        std::string operator()(const boxql::And& n) const {
            return "And(" + condition_text(*n.left) + ", " + condition_text(*n.right) + ")";
        }
        // Negated operators have no form of their own: `a not like 'x%'` and `t not in (...)` are
        // expected as a Not around the plain condition. `not a not like 'x'` therefore gives two
        // nested Nots.
        std::string operator()(const boxql::Not& n) const {
            return "Not(" + condition_text(*n.inner) + ")";
        }
        std::string operator()(const boxql::Compare& n) const {
            return boxql::path_text(n.path) + " " + std::string(OPS[static_cast<int>(n.op)]) + " " +
                   literal_text(n.value);
        }
        std::string operator()(const boxql::Exists& n) const {
            return "Exists(" + boxql::path_text(n.path) + ")";
        }
        std::string operator()(const boxql::Contains& n) const {
            return "Contains(" + boxql::path_text(n.path) + ", " + literal_text(n.value) + ")";
        }
        std::string operator()(const boxql::In& n) const {
            // The path comes first and the values follow in the order they were written, so `b in
            // (1, 2)` prints as `In(b, 1, 2)`.
            std::string out = "In(" + boxql::path_text(n.path);
            for (const Literal& value : n.values) {
                out += ", " + literal_text(value);
            }
            return out + ")";
        }
        std::string operator()(const boxql::Like& n) const {
            // `like` and `ilike` share one node type and differ only in a flag, so the flag has to
            // show in the name.
            return std::string(n.case_insensitive ? "ILike(" : "Like(") + boxql::path_text(n.path) +
                   ", \"" + n.pattern + "\")";
        }
    };
    return std::visit(Visitor{}, condition.node);
}

// A query written back as one line: the columns (or *), the source, then the optional parts.
std::string query_text(const boxql::Query& query) {
    std::string out;
    // Absent columns stand for `*`; this is a different state from a list that holds columns.
    if (!query.columns) {
        out = "*";
    } else {
        for (const boxql::Column& column : *query.columns) {
            // An empty string marks the first column. This works even for the key `''`, since its
            // path text is a pair of quotes and not nothing.
            if (!out.empty()) {
                out += ", ";
            }
            out += boxql::path_text(column.path);
            if (column.alias) {
                // The angle brackets show where the alias begins and ends, so `two words` can't be
                // confused with the text around it. The source below is framed in the same way.
                out += " as <" + *column.alias + ">";
            }
        }
    }
    out += " from <" + query.source + ">";
    if (query.recursive) {
        out += " recursive";
    }
    if (query.condition) {
        out += " where " + condition_text(*query.condition);
    }
    // Tests whether a limit is present, not its value, so `limit 0` is still written out and
    // differs from a query without a limit.
    if (query.limit) {
        out += " limit " + std::to_string(*query.limit);
    }
    return out;
}

// A failed parse turns into text as well, so a tree row that is wrongly refused prints its error
// and offset next to the tree that was expected.
std::string parsed(std::string_view text, std::optional<DefaultSource> default_source) {
    auto query = boxql::parse(text, std::move(default_source));
    return query ? query_text(*query) : "error: " + query.error().text();
}

// The source used when a query has no `from`. The two constants differ only in the recursive flag,
// which shows that a written `from` replaces the default entirely: `from "x"` with the recursive
// default still expects a source that is not recursive.
const DefaultSource HOME{"/home/u", false};
const DefaultSource HOME_RECURSIVE{"/home/u", true};

// `default_source` is empty in rows that name their own source, which shows that no default is
// needed then.
struct TreeCase {
    std::string_view text;
    std::optional<DefaultSource> default_source;
    std::string_view tree;
};

// Some rows show where a keyword can still be a key: `like.x` and `in[0]` are paths because of
// what follows the word, and `FROM` is an ordinary key because keywords are lowercase. `a.1` and
// `a[1]` must stay distinct, the first a key and the second an index. Parentheses leave no node
// behind, so `((b = 2))` prints as `b = 2`.
const TreeCase TREE_CASES[] = {
    {"select name, size as 'Size' from '/data' recursive where (kind = 'pdf' or kind = 'doc') and "
     "not tags contains 'old' limit 20",
     std::nullopt,
     R"(name, size as <Size> from </data> recursive where And(Or(kind = "pdf", kind = "doc"), )"
     R"(Not(Contains(tags, "old"))) limit 20)"},
    // Where the source comes from.
    {"select *", HOME, "* from </home/u>"},
    {"select *", HOME_RECURSIVE, "* from </home/u> recursive"},
    {"select * from 'x' recursive", HOME, "* from <x> recursive"},
    {"select * from \"x\"", HOME_RECURSIVE, "* from <x>"},
    {"select * from '~/a b'", std::nullopt, "* from <~/a b>"},
    // Columns, paths and aliases.
    {"select a, b as 'B', c[0], 'odd key'.x", HOME,
     R"(a, b as <B>, c[0], "odd key".x from </home/u>)"},
    {"select like.x, in[0], FROM, a.1, a[1], '', @path as select", HOME,
     R"(like.x, in[0], FROM, a.1, a[1], "", @path as <select> from </home/u>)"},
    {"select a[0][1].b, \"a.b\", 'x'.\"y\" as \"two words\"", HOME,
     R"(a[0][1].b, "a.b", x.y as <two words> from </home/u>)"},
    {"select a.0, a[9223372036854775807]", HOME, "a.0, a[9223372036854775807] from </home/u>"},
    // Precedence: not over and over or; chains lean left.
    {"select * where a = 1 or b = 2 and c = 3", HOME,
     "* from </home/u> where Or(a = 1, And(b = 2, c = 3))"},
    {"select * where not a = 1 and b = 2", HOME, "* from </home/u> where And(Not(a = 1), b = 2)"},
    {"select * where a = 1 or b = 2 or c = 3", HOME,
     "* from </home/u> where Or(Or(a = 1, b = 2), c = 3)"},
    {"select * where a = 1 and b = 2 and c = 3 or d = 4", HOME,
     "* from </home/u> where Or(And(And(a = 1, b = 2), c = 3), d = 4)"},
    {"select * where a = 1 and (b = 2 or c = 3)", HOME,
     "* from </home/u> where And(a = 1, Or(b = 2, c = 3))"},
    {"select * where not not (a = 1 or ((b = 2)))", HOME,
     "* from </home/u> where Not(Not(Or(a = 1, b = 2)))"},
    {"select * where not a not like 'x'", HOME, R"(* from </home/u> where Not(Not(Like(a, "x"))))"},
    // Every kind of condition and literal.
    {"select * where a not like 'x%'", HOME, R"(* from </home/u> where Not(Like(a, "x%")))"},
    {"select * where a ilike \"X_\"", HOME, R"(* from </home/u> where ILike(a, "X_"))"},
    {"select * where exists a.b and not exists @path", HOME,
     "* from </home/u> where And(Exists(a.b), Not(Exists(@path)))"},
    {"select * where t not in (1, 'x', 2.5, false) or t contains nan", HOME,
     R"(* from </home/u> where Or(Not(In(t, 1, "x", 2.5f, false)), Contains(t, nanf)))"},
    {"select * where a = 'x' and b != -1 and c < 2.5 and d > true and e <= 2024-05-01 and "
     "f >= inf and @path = 10:30:00",
     HOME,
     R"(* from </home/u> where And(And(And(And(And(And(a = "x", b != -1), c < 2.5f), d > true), )"
     R"(e <= dt(2024-05-01)), f >= inff), @path = dt(10:30:00)))"},
    {"select * where d = 2024-05-01 10:30:00Z and n = -nan and m = -inf", HOME,
     "* from </home/u> where And(And(d = dt(2024-05-01T10:30:00Z), n = nanf), m = -inff)"},
    // Limits.
    {"select * limit 0", HOME, "* from </home/u> limit 0"},
    {"select * where a = 1 limit 9223372036854775807", HOME,
     "* from </home/u> where a = 1 limit 9223372036854775807"},
    // Blanks and comments anywhere.
    {"select\t*\n-- all of them\nwhere a=1 # done", HOME, "* from </home/u> where a = 1"},
};

TEST(Parse, BuildsTheQueryTree) {
    for (const TreeCase& c : TREE_CASES) {
        EXPECT_EQ(parsed(c.text, c.default_source), c.tree) << "text: " << c.text;
    }
}

// `message` and `offset` are compared separately, so both the wording and the place are pinned.
// When the text ends too early the offset is its length: `select a as` reports 11.
struct ErrorCase {
    std::string_view text;
    std::string_view message;
    std::size_t offset;
    // Rows that set this to false parse without a default source, and then a missing `from` is
    // itself the error. With the default on, `select *` would be accepted.
    bool with_default = true;
};

// The whole text has to pass the lexer, so its errors and its way of cutting decide some rows.
// `a.1.b` fails as the bad number `1.b`, while in `a.1.2` the digits form the float 1.2, which the
// parser then refuses as a key. The lists of what may follow shrink as clauses are read: after
// `limit 2` only the end of the query is left, so a later `where` is an error.
const ErrorCase ERROR_CASES[] = {
    // Lexical errors come through unchanged.
    {"select * where a = 'x", "unterminated string", 19},
    {"select a.1.b", "bad number `1.b`", 9},
    // The statement's frame.
    {"", "expected `select`, found end of query", 0},
    {"from 'x'", "expected `select`, found `from`", 0},
    {"SELECT *", "keywords are lowercase: write `select`, not `SELECT`", 0},
    {"select * Where a = 1", "keywords are lowercase: write `where`, not `Where`", 9},
    {"select a as 1", "expected a column name after `as`, found integer 1", 12},
    {"select a as", "expected a column name after `as`, found end of query", 11},
    {"select * from x", "expected a quoted directory path after `from`, found `x`", 14},
    {"select *", "expected `from`, found end of query", 8, false},
    {"select a", "expected `from`, found end of query", 8, false},
    {"select * limit -1", "expected a non-negative integer after `limit`, found integer -1", 15},
    {"select * limit 1.5", "expected a non-negative integer after `limit`, found float 1.5", 15},
    {"select * limit 1e23",
     "expected a non-negative integer after `limit`, found float 100000000000000000000000", 15},
    {"select * limit", "expected a non-negative integer after `limit`, found end of query", 14},
    // What may follow, listed by what was read.
    {"select a b", "expected `from`, `where`, `limit`, end of query, found `b`", 9},
    {"select *, a", "expected `from`, `where`, `limit`, end of query, found `,`", 8},
    {"select * from 'x', a", "expected `where`, `limit`, end of query, found `,`", 17},
    {"select * from 'x' recursive recursive",
     "expected `where`, `limit`, end of query, found `recursive`", 28},
    {"select * where x = 1 y", "expected `limit`, end of query, found `y`", 21},
    {"select * where x = 1 limit 2 y", "expected end of query, found `y`", 29},
    {"select * limit 2 where x = 1", "expected end of query, found `where`", 17},
    {"select @path.x", "expected `from`, `where`, `limit`, end of query, found `.`", 12},
    {"select a,", "expected a key, found end of query", 9},
    // Paths and keys.
    {"select", "expected a key, found end of query", 6},
    {"select -1", "expected a key, found integer -1", 7},
    {"select a.1.2", "expected a key, found float 1.2", 9},
    {"select dates.2024-01-01", "expected a key, found datetime 2024-01-01", 13},
    {"select a..b", "expected a key, found `.`", 9},
    {"select @Path", "unknown built-in column `@Path`; the only one is `@path`", 7},
    {"select * where @name = 'x'", "unknown built-in column `@name`; the only one is `@path`", 15},
    {"select +1", "a numeric key must be plain decimal digits", 7},
    {"select a.1_0", "a numeric key must be plain decimal digits", 9},
    {"select 0x10", "a numeric key must be plain decimal digits", 7},
    {"select a.-0", "a numeric key must be plain decimal digits", 9},
    {"select like", "`like` is a keyword here; quote it to use it as a key", 7},
    {"select from", "`from` is a keyword here; quote it to use it as a key", 7},
    {"select where.x", "`where` is a keyword here; quote it to use it as a key", 7},
    {"select a.as", "`as` is a keyword here; quote it to use it as a key", 9},
    {"select * where exists and", "`and` is a keyword here; quote it to use it as a key", 22},
    {"select a[-1]", "expected a non-negative integer index, found integer -1", 9},
    {"select a[x]", "expected a non-negative integer index, found `x`", 9},
    {"select a[]", "expected a non-negative integer index, found `]`", 9},
    {"select a[1", "expected `]`, found end of query", 10},
    {"select a[1 2]", "expected `]`, found integer 2", 11},
    // Conditions.
    {"select * where", "expected a condition, found end of query", 14},
    {"select * where not", "expected a condition, found end of query", 18},
    {"select * where (", "expected a condition, found end of query", 16},
    {"select * where (a = 1", "expected `)`, found end of query", 21},
    {"select * where ()", "expected a key, found `)`", 16},
    {"select * where = 1", "expected a key, found `=`", 15},
    {"select * where a",
     "expected a comparison, `in`, `like`, `ilike`, or `contains`, found end of query", 16},
    {"select * where a b", "expected a comparison, `in`, `like`, `ilike`, or `contains`, found `b`",
     17},
    {"select * where a LIKE 'x'", "keywords are lowercase: write `like`, not `LIKE`", 17},
    {"select * where a not = 1", "`not` goes before the whole comparison, not before the operator",
     21},
    {"select * where a exists", "`exists` goes before the path: `exists tags`", 17},
    {"select * where a is null",
     "there is no `is null`: TOML has no null, so a key is present or absent; use `exists`", 17},
    // Values.
    {"select * where a = b",
     "expected a value to compare against, found `b`; a string literal needs quotes", 19},
    {"select * where a = TRUE",
     "expected a value to compare against, found `TRUE`; a string literal needs quotes", 19},
    {"select * where a = )", "expected a value to compare against, found `)`", 19},
    {"select * where a = @path", "expected a value to compare against, found `@path`", 19},
    {"select * where a like 1", "expected a quoted pattern, found integer 1", 22},
    {"select * where a like x", "expected a quoted pattern, found `x`", 22},
    {"select * where tags contains", "expected a value after `contains`, found end of query", 28},
    {"select * where tags contains [1]", "array literals are not supported; use `contains` or `in`",
     29},
    {"select * where a = [1]", "array literals are not supported; use `contains` or `in`", 19},
    {"select * where a in 1", "expected `(` after `in`, found integer 1", 20},
    {"select * where a in ()", "expected a value, found `)`", 21},
    {"select * where a in (1,)", "expected a value, found `)`", 23},
    {"select * where a in (1, x)", "expected a value, found `x`; a string literal needs quotes",
     24},
    {"select * where a in (1 2)", "expected `)`, found integer 2", 23},
    {"select * where a in (1", "expected `)`, found end of query", 22},
};

TEST(Parse, ReportsTheFirstErrorAtTheTokenConcerned) {
    for (const ErrorCase& c : ERROR_CASES) {
        auto query = boxql::parse(c.text, c.with_default ? std::optional(HOME) : std::nullopt);
        // The failure text reads the parsed query, which is possible because it is only evaluated
        // when the assertion fails, and that is exactly when a query exists. It shows what the
        // parser made of a text it should have refused.
        ASSERT_FALSE(query) << "text: " << c.text << "\nparsed: " << query_text(*query);
        EXPECT_EQ(query.error().message, c.message) << "text: " << c.text;
        EXPECT_EQ(query.error().offset, c.offset) << "text: " << c.text;
    }
}

// A count of zero gives an empty string.
std::string repeated(std::string_view piece, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

// Parentheses and `not` draw on one shared count of levels. The limit turns input that nests
// without end into a normal error instead of ever deeper recursion.
TEST(Parse, RefusesDeepNestingInsteadOfExhaustingTheStack) {
    const std::string nesting = "condition nested too deeply: more than 256 levels of parentheses "
                                "and `not`";
    const std::string prefix = "select * where ";

    // 256 levels are fine, the 257th is refused where it opens.
    EXPECT_TRUE(boxql::parse(prefix + repeated("(", 256) + "a = 1" + repeated(")", 256), HOME));
    EXPECT_TRUE(boxql::parse(prefix + repeated("not ", 256) + "a = 1", HOME));
    // Each `not (` uses two levels, so 128 of them reach the limit of 256 exactly.
    EXPECT_TRUE(boxql::parse(prefix + repeated("not (", 128) + "a = 1" + repeated(")", 128), HOME));
    struct Case {
        std::string text;
        std::size_t offset;
    };
    // The offset is that of the opening token which would make level 257. `prefix` is 15 bytes, so
    // with plain parentheses it is 15 + 256 = 271. A `not ` takes 4 bytes, giving 15 + 1024 =
    // 1039, and a `not (` takes 5 bytes for two levels, giving 15 + 640 = 655. Two rows never
    // close their parentheses, yet the depth is reported and not the missing `)`, because the
    // parser stops on the way in.
    const Case cases[] = {
        {prefix + repeated("(", 257) + "a = 1" + repeated(")", 257), prefix.size() + 256},
        {prefix + repeated("(", 10000), prefix.size() + 256},
        {prefix + repeated("not ", 10000) + "a = 1", prefix.size() + 4 * 256},
        {prefix + repeated("not (", 10000), prefix.size() + 5 * 128},
    };
    for (const Case& c : cases) {
        auto query = boxql::parse(c.text, HOME);
        ASSERT_FALSE(query);
        EXPECT_EQ(query.error().message, nesting);
        EXPECT_EQ(query.error().offset, c.offset);
    }
}

// A chain needs no parentheses to become deep. It leans left, so each further `and` or `or` puts a
// new node on top of the tree built so far, and code that walks the tree recursively goes down one
// level for each.
TEST(Parse, RefusesChainsDeeperThanTheTreeLimit) {
    const std::string prefix = "select * where a = 1";
    // 1024 operands make a tree 1024 deep: the largest allowed. It can be copied, compared and
    // destroyed.
    auto longest = boxql::parse(prefix + repeated(" or a = 1", 1023), HOME);
    // Fatal, since the copy below reads the query.
    ASSERT_TRUE(longest);
    // Copying, comparing and, at the end of the test, destroying the tree each have to cope with
    // its full depth, which is why the largest allowed size is used here.
    const boxql::Query copy = *longest;
    EXPECT_EQ(copy, *longest);

    const std::string chain = prefix + repeated(" and a = 1", 3000);
    auto query = boxql::parse(chain, HOME);
    ASSERT_FALSE(query);
    EXPECT_EQ(query.error().message,
              "condition nested too deeply: more than 1024 levels of `and` and `or`");
    // The first 1023 links of 10 bytes each are accepted, which makes 1024 operands. The next link
    // starts at 20 + 10230, and one more byte skips its leading blank, so the error points at the
    // `and` itself, offset 10251.
    EXPECT_EQ(query.error().offset, prefix.size() + 10 * 1023 + 1);
}

TEST(Query, CopiesOwnTheirConditionTree) {
    auto original = boxql::parse("select * where not (a = 1 or b in (1, 2))", HOME);
    ASSERT_TRUE(original);
    boxql::Query copy = *original;
    // The two must be equal before the change; otherwise the inequality checked later would prove
    // nothing.
    ASSERT_EQ(copy, *original);

    // A reference into the copy, so that the assignment below changes the copy's own tree. The
    // parsed text has a Not at the top with an Or inside it; with any other shape `std::get` would
    // throw and the test would fail.
    auto& inner = std::get<boxql::Not>(copy.condition->node).inner;
    // Replaces the whole `b in (1, 2)` branch, two levels below the root, so a copy that
    // duplicated only the top node would be caught.
    std::get<boxql::Or>(inner->node).right = Condition{boxql::Exists{boxql::AtPath{}}};
    // If both queries shared nodes, the change would show in each of them and they would still
    // compare equal. The printed trees below then confirm which side changed.
    EXPECT_NE(copy, *original);
    EXPECT_EQ(query_text(*original), "* from </home/u> where Not(Or(a = 1, In(b, 1, 2)))");
    EXPECT_EQ(query_text(copy), "* from </home/u> where Not(Or(a = 1, Exists(@path)))");
}

// Paths are assembled by hand from segments, so this covers forms that are awkward to reach
// through a query, such as a path that starts with an index.
TEST(PathText, WritesKeysBareOrQuotedAndIndexesInBrackets) {
    using boxql::Index;
    using boxql::Key;
    using Segments = std::vector<boxql::Segment>;
    struct Case {
        boxql::ColumnPath path;
        std::string_view text;
    };
    const Case cases[] = {
        {boxql::AtPath{}, "@path"},
        {Segments{Key{"content"}, Key{"file"}}, "content.file"},
        {Segments{Key{"tags"}, Index{1}}, "tags[1]"},
        {Segments{Index{0}, Key{"a"}, Index{2}, Index{3}}, "[0].a[2][3]"},
        {Segments{Key{"a b"}, Key{"x"}}, R"("a b".x)"},
        {Segments{Key{""}}, R"("")"},
        {Segments{Key{"A-z_09"}}, "A-z_09"},
        {Segments{Key{"a.b"}}, R"("a.b")"},
        {Segments{Key{"@path"}}, R"("@path")"},
        {Segments{Key{"say \"hi\" \\o/"}}, R"("say \"hi\" \\o/")"},
        {Segments{Key{"\b\t\n\f\r"}}, R"("\b\t\n\f\r")"},
        {Segments{Key{std::string("\x00\x1F\x7F", 3)}}, R"("\u0000\u001F\u007F")"},
        {Segments{Key{"gr\xC3\xB6\xC3\x9F"
                      "e"}},
         "\"gr\xC3\xB6\xC3\x9F"
         "e\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(boxql::path_text(c.path), c.text);
    }
}

} // namespace
