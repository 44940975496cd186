// Plural rules: the published Plural-Forms of several languages against the same rules written
// out by hand, C's precedence and unsigned arithmetic, and every way a value can be unusable.
#include "glossa/plural.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace {

using glossa::PluralRule;

// The rules as they are written in catalogues (GNU gettext's manual, and CLDR's five forms for
// Irish), and the same rules said in terms of the last digits.
struct Language {
    std::string_view name;
    std::string_view plural_forms;
    // The nplurals that parsing must report, one more than the highest form by_hand can return.
    std::size_t count;
    // The lambdas in the table have different types and return types; std::function brings them
    // under one signature so that a loop can call them.
    std::function<std::size_t(std::uint64_t)> by_hand;
};

std::uint64_t last(std::uint64_t n) {
    return n % 10;
}
std::uint64_t last_two(std::uint64_t n) {
    return n % 100;
}
// Within the last two digits this is the exact opposite of the published n%100<10 || n%100>=20, so
// !teen(n) stands for that whole condition. 112 counts as a teen because its last two digits are
// 12.
bool teen(std::uint64_t n) {
    return last_two(n) >= 10 && last_two(n) <= 19;
}

// KnownFormsOfKnownCounts finds its rows by name, so a renamed language must be renamed there too.
const Language LANGUAGES[] = {
    {"English", "nplurals=2; plural=(n != 1);", 2, [](auto n) { return n == 1 ? 0u : 1u; }},
    {"German", "nplurals=2; plural=n != 1;", 2, [](auto n) { return n == 1 ? 0u : 1u; }},
    {"Japanese", "nplurals=1; plural=0;", 1, [](auto) { return 0u; }},
    {"Polish",
     "nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);", 3,
     [](auto n) -> std::size_t {
         if (n == 1) {
             return 0;
         }
         // 1 is already handled, so other counts ending in 1, such as 21, go to form 2. That is
         // the difference from Russian below.
         return (last(n) >= 2 && last(n) <= 4 && !teen(n)) ? 1 : 2;
     }},
    {"Russian",
     "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || "
     "n%100>=20) ? 1 : 2);",
     3,
     [](auto n) -> std::size_t {
         // 21 and 101 take form 0, while 11 and 111 are held back by the second test and end up in
         // form 2.
         if (last(n) == 1 && last_two(n) != 11) {
             return 0;
         }
         return (last(n) >= 2 && last(n) <= 4 && !teen(n)) ? 1 : 2;
     }},
    {"Arabic",
     "nplurals=6; plural=(n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 "
     "? 4 : 5);",
     6,
     [](auto n) -> std::size_t {
         // 0, 1 and 2 are their own form numbers. The whole count is compared, not its last
         // digits, so 102 does not stop here.
         if (n <= 2) {
             return static_cast<std::size_t>(n);
         }
         if (last_two(n) >= 3 && last_two(n) <= 10) {
             return 3;
         }
         // What is left below 11 are last digits 00, 01 and 02, as in 100 to 102, which take form
         // 5.
         return last_two(n) >= 11 ? 4 : 5;
     }},
    {"Irish", "nplurals=5; plural=n==1 ? 0 : n==2 ? 1 : (n>2 && n<7) ? 2 :(n>6 && n<11) ? 3 : 4;",
     5,
     [](auto n) -> std::size_t {
         // Forms count from 0, hence the minus one: 1 gives 0 and 2 gives 1. Zero is not caught
         // here and reaches the last form, 4.
         if (n == 1 || n == 2) {
             return static_cast<std::size_t>(n - 1);
         }
         if (n >= 3 && n <= 6) {
             return 2;
         }
         return n >= 7 && n <= 10 ? 3 : 4;
     }},
};

TEST(PluralRule, PublishedRulesAgreeWithTheRulesWrittenByHand) {
    for (const auto& language : LANGUAGES) {
        const auto rule = PluralRule::parse(language.plural_forms);
        ASSERT_TRUE(rule) << language.name << ": " << rule.error().text();
        EXPECT_EQ(rule->count(), language.count) << language.name;
        // Going to 200 covers each ending from 00 to 99 both below and above one hundred, so rules
        // on n%100 are tried at 11 and at 111.
        for (std::uint64_t n = 0; n <= 200; ++n) {
            // index gives an optional, so a count without a form also fails this comparison.
            EXPECT_EQ(rule->index(n), language.by_hand(n)) << language.name << ", n = " << n;
        }
    }
}

// Some counts whose forms a native speaker would name, as a check on the hand-written rules.
struct Known {
    std::string_view language;
    std::uint64_t n;
    std::size_t form;
};

// These forms are written as plain numbers and do not pass through by_hand, so a mistake made
// alike in a published rule and its handwritten twin would still show.
TEST(PluralRule, KnownFormsOfKnownCounts) {
    const Known cases[] = {
        {"Polish", 1, 0},    {"Polish", 2, 1},   {"Polish", 5, 2},   {"Polish", 12, 2},
        {"Polish", 22, 1},   {"Polish", 112, 2}, {"Russian", 21, 0}, {"Russian", 11, 2},
        {"Russian", 111, 2}, {"Arabic", 0, 0},   {"Arabic", 3, 3},   {"Arabic", 11, 4},
        {"Arabic", 100, 5},  {"Arabic", 102, 5}, {"Arabic", 103, 3}, {"Irish", 7, 3},
        {"Irish", 11, 4},
    };
    for (const auto& c : cases) {
        const auto* language =
            std::find_if(std::begin(LANGUAGES), std::end(LANGUAGES),
                         [&](const Language& l) { return l.name == c.language; });
        // A misspelt name in the cases gives the end pointer, and the ASSERT stops before it is
        // dereferenced.
        ASSERT_NE(language, std::end(LANGUAGES));
        const auto rule = PluralRule::parse(language->plural_forms);
        ASSERT_TRUE(rule);
        EXPECT_EQ(rule->index(c.n), c.form) << c.language << ", n = " << c.n;
    }
}

// Expressions over n whose value is the form; nplurals is large enough for every value here.
struct Expression {
    std::string_view plural;
    std::uint64_t n;
    std::size_t value;
};

TEST(PluralRule, FollowsCsPrecedenceAndUnsignedArithmetic) {
    // The values are chosen so that wrong grouping gives another number. 10 - 4 - 3 is 3 from the
    // left but 9 from the right, and 7 % 4 * 2 is 6 but would be 7 as 7 % 8. For the largest
    // count, n * 2 wraps to 2^64 - 2, and half of that is 2^63 - 1, which is no longer n.
    const Expression cases[] = {
        {"1 + 2 * 3", 0, 7},
        {"(1 + 2) * 3", 0, 9},
        {"10 - 4 - 3", 0, 3},        // left to right
        {"20 / 2 / 5", 0, 2},        // left to right
        {"7 % 4 * 2", 0, 6},         // same level, left to right
        {"n < 5 == 1", 3, 1},        // relations bind tighter than equality
        {"1 || 0 && 0", 0, 1},       // && binds tighter than ||
        {"n ? 1 : 0 ? 2 : 3", 0, 3}, // ?: groups to the right
        {"n ? n ? 1 : 2 : 3", 5, 1},
        {"!n", 0, 1},
        {"!!n", 7, 1},
        {"!n == 0", 4, 1}, // ! binds tightest
        {"n != 1", 1, 0},
        {"n>=2&&n<=4", 3, 1},
        {"n<=2", 3, 0},
        {"n>2", 3, 1},
        {"2 + 3 > 4", 0, 1},
        {"(n - 1) > 5", 0, 1}, // 0 - 1 wraps to the largest count
        {"n * 2 / 2 == n", std::numeric_limits<std::uint64_t>::max(), 0}, // wraps
        {"0 && 1 / 0", 0, 0},    // the right side of && is not evaluated
        {"1 || 1 / 0", 0, 1},    // nor that of ||
        {"n ? 1 / 0 : 2", 0, 2}, // nor the branch not taken
        {"\t( n )\n", 3, 3},
        {"007", 0, 7},
    };
    for (const auto& c : cases) {
        // Parsing tries the rule on a range of counts, so the expression is guarded to run only
        // for its own n and to give 0 elsewhere. Without the guard, n ? 1 / 0 : 2 would be
        // rejected for n = 1. The inner parentheses keep the expression's own operators from
        // mixing with the guard.
        const auto rule = PluralRule::parse("nplurals=64; plural=n == " + std::to_string(c.n) +
                                            " ? (" + std::string(c.plural) + ") : 0");
        ASSERT_TRUE(rule) << c.plural << ": " << rule.error().text();
        EXPECT_EQ(rule->index(c.n), c.value) << c.plural << " for n = " << c.n;
    }
}

TEST(PluralRule, FieldsMayComeInAnyOrderAndSpacing) {
    // The last semicolon may be missing, and a field with an unknown name is passed over.
    for (std::string_view value : {"nplurals=2; plural=n != 1;", " plural = n != 1 ; nplurals = 2",
                                   "nplurals=2;plural=n!=1", "nplurals=2; other=x; plural=n!=1;"}) {
        const auto rule = PluralRule::parse(value);
        ASSERT_TRUE(rule) << value << ": " << rule.error().text();
        EXPECT_EQ(rule->index(1), 0u) << value;
        EXPECT_EQ(rule->index(2), 1u) << value;
    }
}

struct Broken {
    std::string_view what;
    std::string value;
    std::string_view why; // a part of the error's text
};

TEST(PluralRule, UnusableValuesAreErrorsThatSayWhy) {
    // The last cases parse as expressions and fail only when tried. In n % (7 - n) the divisor
    // first becomes 0 at n = 7, so that count is named. The condition n > 100000 is reported for
    // 1000000, which shows that the trial also reaches some large counts.
    const Broken cases[] = {
        {"empty", "", "no nplurals"},
        {"no nplurals", "plural=n != 1;", "no nplurals"},
        {"nplurals not a number", "nplurals=two; plural=n != 1;", "nplurals"},
        {"nplurals zero", "nplurals=0; plural=0;", "nplurals"},
        {"nplurals huge", "nplurals=99999999999999999999; plural=0;", "nplurals"},
        {"no plural", "nplurals=2;", "no plural expression"},
        {"empty plural", "nplurals=2; plural=;", "no plural expression"},
        {"unclosed parenthesis", "nplurals=2; plural=(n != 1;", "expected ')'"},
        {"missing colon", "nplurals=2; plural=n ? 1;", "expected ':'"},
        {"dangling operator", "nplurals=2; plural=n !=;", "ends early"},
        {"unknown name", "nplurals=2; plural=m != 1;", "unexpected text"},
        {"trailing text", "nplurals=2; plural=n != 1 1;", "unexpected text"},
        {"assignment", "nplurals=2; plural=n = 1;", "unexpected text"},
        {"unary minus", "nplurals=2; plural=-n;", "unexpected text"},
        {"single ampersand", "nplurals=2; plural=n & 1;", "unexpected text"},
        {"number too large", "nplurals=2; plural=n > 99999999999999999999;", "too large"},
        {"overlong", "nplurals=2; plural=n" + std::string(1100, ' ') + "!= 1;", "longer than"},
        {"nested parentheses",
         "nplurals=2; plural=" + std::string(150, '(') + "n" + std::string(150, ')') + ";",
         "nested too deeply"},
        {"nested negations", "nplurals=2; plural=" + std::string(200, '!') + "n;",
         "nested too deeply"},
        {"long chain",
         "nplurals=2; plural=n" +
             [] {
                 // A chain of 150 additions has no parentheses at all, yet it must meet the same
                 // depth limit as nested ones.
                 std::string s;
                 for (int i = 0; i < 150; ++i) {
                     s += "+n";
                 }
                 return s;
             }() +
             " > 1;",
         "nested too deeply"},
        {"division by zero", "nplurals=2; plural=n / 0;", "divides by zero for n = 0"},
        {"remainder by zero later", "nplurals=2; plural=n % (7 - n) != 0;",
         "divides by zero for n = 7"},
        {"index beyond nplurals", "nplurals=2; plural=n;",
         "form 2 for n = 2, not below nplurals = 2"},
        {"index beyond nplurals for a large count", "nplurals=3; plural=n > 100000 ? 3 : 0;",
         "form 3 for n = 1000000"},
    };
    for (const auto& c : cases) {
        const auto rule = PluralRule::parse(c.value);
        ASSERT_FALSE(rule) << c.what;
        EXPECT_NE(rule.error().text().find(c.why), std::string::npos)
            << c.what << ": " << rule.error().text();
    }
}

TEST(PluralRule, AFaultBeyondTheCountsTriedAtStartUpGivesNoForm) {
    // At 5000 the divisor n - n is 0, and at 7000 the value 2 is not below nplurals. Both must
    // come back as an empty optional, so callers have to be ready for no form even from a rule
    // that parsed.
    const auto rule = PluralRule::parse("nplurals=2; plural=n == 5000 ? 1 / (n - n) : n == 7000 ? "
                                        "2 : n != 1;");
    ASSERT_TRUE(rule) << rule.error().text();
    EXPECT_EQ(rule->index(4999), 1u);
    EXPECT_EQ(rule->index(5000), std::nullopt);
    EXPECT_EQ(rule->index(7000), std::nullopt);
}

TEST(PluralRule, DeepButAllowedNestingEvaluates) {
    std::string chain = "0";
    // The chain grows from the inside out, so n == 1 ends up outermost and n == 30 deepest. Each
    // step adds a conditional and a pair of parentheses, and the innermost "0" answers for any
    // count that matches none.
    for (int i = 30; i > 0; --i) {
        chain = "n == " + std::to_string(i) + " ? " + std::to_string(i) + " : (" + chain + ")";
    }
    const auto rule = PluralRule::parse("nplurals=31; plural=" + chain + ";");
    ASSERT_TRUE(rule) << rule.error().text();
    for (std::uint64_t n = 0; n <= 35; ++n) {
        // The forms run from 0 to 30, which is why nplurals is 31. Counts 31 to 35 match no test
        // and fall through the whole chain to 0.
        EXPECT_EQ(rule->index(n), n <= 30 ? n : 0u) << n;
    }
}

} // namespace
