// A catalogue's plural rule: the "nplurals=N; plural=EXPR;" value of its Plural-Forms header,
// read once into a small expression tree and evaluated for each count. EXPR is gettext's C-like
// language: n, decimal integer literals, ! * / % + - < <= > >= == != && || ?: and parentheses,
// with C's precedence and unsigned 64-bit arithmetic (as GNU gettext's unsigned long).
//
// A catalogue comes from outside the program's control, so nothing here can crash or run away:
// the text and its nesting are bounded when it is read, and evaluation answers "no form" for a
// division by zero or an index that is not below nplurals, for the caller to fall back on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glossa {

// Why a Plural-Forms value cannot be used, as one line for a start-up notice.
class PluralError {
  public:
    explicit PluralError(std::string message) : message_(std::move(message)) {}
    const std::string& text() const { return message_; }

  private:
    std::string message_;
};

class PluralRule {
  public:
    // Longest expression and deepest nesting (parentheses, ?:, !) that are read.
    static constexpr std::size_t MAX_EXPRESSION_BYTES = 1024;
    static constexpr std::size_t MAX_DEPTH = 100;
    static constexpr std::uint64_t MAX_FORMS = 64;

    // Reads "nplurals=N; plural=EXPR;" (spaces anywhere between tokens, the last ";" optional).
    // Besides syntax, the rule is tried for n = 0 to 200 and a few large counts, so that a
    // division by zero or an index beyond nplurals there is reported now rather than met later.
    static std::expected<PluralRule, PluralError> parse(std::string_view value);

    std::size_t count() const { return count_; }

    // The form for `n`, or nothing when the expression divides by zero or names a form that is
    // not below count().
    std::optional<std::size_t> index(std::uint64_t n) const;

    enum class Op : std::uint8_t {
        Number,
        N,
        Not,
        Multiply,
        Divide,
        Remainder,
        Add,
        Subtract,
        Less,
        LessEqual,
        Greater,
        GreaterEqual,
        Equal,
        NotEqual,
        And,
        Or,
        Choose,
    };
    struct Node {
        Op op;
        std::uint64_t number = 0;          // Op::Number
        std::uint32_t a = 0, b = 0, c = 0; // operands: indices into the node list
    };

  private:
    PluralRule(std::size_t count, std::vector<Node> nodes, std::uint32_t root)
        : count_(count), nodes_(std::move(nodes)), root_(root) {}

    std::optional<std::uint64_t> evaluate(std::uint32_t node, std::uint64_t n) const;

    std::size_t count_;
    std::vector<Node> nodes_;
    std::uint32_t root_;
};

} // namespace glossa
