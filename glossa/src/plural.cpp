// Plural rules: reading a Plural-Forms value into an expression tree by recursive descent, and
// evaluating it. The tree is a flat list of nodes so that a rule is one allocation and copying
// a catalogue copies no pointers; its depth is bounded while it is built, which bounds the
// evaluator's recursion as well.
#include "glossa/plural.hpp"

#include "textkit/space.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace glossa {
namespace {

using Op = PluralRule::Op;
using Node = PluralRule::Node;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The binary operators by precedence level, loosest first; "<=" is listed before "<" so that the
// longer spelling is tried first.
struct Binary {
    std::string_view spelling;
    Op op;
};
constexpr std::array<Binary, 1> OR_LEVEL{{{"||", Op::Or}}};
constexpr std::array<Binary, 1> AND_LEVEL{{{"&&", Op::And}}};
constexpr std::array<Binary, 2> EQUALITY_LEVEL{{{"==", Op::Equal}, {"!=", Op::NotEqual}}};
constexpr std::array<Binary, 4> RELATION_LEVEL{
    {{"<=", Op::LessEqual}, {">=", Op::GreaterEqual}, {"<", Op::Less}, {">", Op::Greater}}};
constexpr std::array<Binary, 2> SUM_LEVEL{{{"+", Op::Add}, {"-", Op::Subtract}}};
constexpr std::array<Binary, 3> PRODUCT_LEVEL{
    {{"*", Op::Multiply}, {"/", Op::Divide}, {"%", Op::Remainder}}};

// Reads one expression with a cursor, pos_, and appends nodes as operands and operators are
// completed. Children are added before their parent, so operand indices always point backwards and
// the tree has no cycles. "n != 1" gives N at 0, Number 1 at 1 and NotEqual(0, 1) at 2, which is
// the root. Call whole() once, and take_nodes() only after it succeeds.
class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::expected<std::uint32_t, PluralError> whole() {
        auto root = choose();
        if (!root) {
            return root;
        }
        skip_space();
        // choose() stops at the first thing it cannot use, so leftovers have to be refused here:
        // "n 1" reads n and then fails at offset 2.
        if (pos_ != text_.size()) {
            return fail("unexpected text");
        }
        return root;
    }

    // Empties the parser; the root index from whole() stays valid for the moved list.
    std::vector<Node> take_nodes() { return std::move(nodes_); }

  private:
    using Result = std::expected<std::uint32_t, PluralError>;

    std::unexpected<PluralError> fail(std::string_view what) const {
        return std::unexpected(
            PluralError(std::string(what) + " at offset " + std::to_string(pos_)));
    }

    void skip_space() {
        while (pos_ < text_.size() && textkit::is_ascii_space(text_[pos_])) {
            ++pos_;
        }
    }

    // Takes `token` if it comes next. A one-character "!", "<" or ">" is not taken where it
    // begins "!=", "<=" or ">=".
    bool take(std::string_view token) {
        skip_space();
        if (!text_.substr(pos_).starts_with(token)) {
            return false;
        }
        if (token.size() == 1 && (token == "!" || token == "<" || token == ">") &&
            text_.substr(pos_ + 1).starts_with('=')) {
            return false;
        }
        pos_ += token.size();
        return true;
    }

    // Appends a node and returns its index, unless its subtree would be higher than MAX_DEPTH. The
    // height is checked here as well as in the descent because a chain read by the loop in level()
    // grows the tree without recursion: "1+1+1" has height 3, so a sum of 101 terms is refused.
    std::expected<std::uint32_t, PluralError> add(Node node) {
        std::size_t depth = 1;
        const auto deeper = [&](std::uint32_t child) {
            depth = std::max<std::size_t>(depth, depths_[child] + 1);
        };
        switch (node.op) {
        case Op::Number:
        case Op::N:
            break;
        case Op::Not:
            deeper(node.a);
            break;
        case Op::Choose:
            // A choice has three operands; c is measured here, and a and b by the shared case that
            // also serves the binary operators.
            deeper(node.c);
            [[fallthrough]];
        default:
            deeper(node.a);
            deeper(node.b);
            break;
        }
        if (depth > PluralRule::MAX_DEPTH) {
            return fail("expression nested too deeply");
        }
        nodes_.push_back(node);
        depths_.push_back(depth);
        // The index fits 32 bits: each node uses up at least one byte of the text, and parse()
        // limits that to MAX_EXPRESSION_BYTES.
        return static_cast<std::uint32_t>(nodes_.size() - 1);
    }

    // Counts the recursion of the descent itself, which parentheses deepen without a node.
    struct Nesting {
        explicit Nesting(std::size_t& level) : level_(level) { ++level_; }
        ~Nesting() { --level_; }
        // A copy would lower the level a second time for a single raise.
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;
        std::size_t& level_;
    };

    Result choose() {
        Nesting nesting(level_);
        if (level_ > PluralRule::MAX_DEPTH) {
            return fail("expression nested too deeply");
        }
        auto condition = binary(0);
        // Without a "?" the condition is the whole expression, so its index is passed on and no
        // node is added; an error leaves the same way.
        if (!condition || !take("?")) {
            return condition;
        }
        auto then = choose();
        if (!then) {
            return then;
        }
        if (!take(":")) {
            return fail("expected ':'");
        }
        // Reading the last operand with choose() makes ?: group to the right: in "n==1 ? 0 : n==2
        // ? 1 : 2" the second choice is the "otherwise" of the first.
        auto otherwise = choose();
        if (!otherwise) {
            return otherwise;
        }
        return add({Op::Choose, 0, *condition, *then, *otherwise});
    }

    // Reads a chain of operators of equal precedence, with operands from the next tighter level.
    // Each result becomes the left operand of the next operator, so "10-3-2" is (10-3)-2 = 5. A
    // failed add() turns left into an error, which ends the loop and is returned.
    template <std::size_t N> Result level(const std::array<Binary, N>& ops, int next) {
        auto left = binary(next);
        while (left) {
            // The predicate has a side effect: take() moves the cursor on a match, and the search
            // stops there, so at most one operator is consumed per round.
            const auto* found = std::find_if(ops.begin(), ops.end(),
                                             [&](const Binary& b) { return take(b.spelling); });
            if (found == ops.end()) {
                break;
            }
            auto right = binary(next);
            if (!right) {
                return right;
            }
            left = add({found->op, 0, *left, *right, 0});
        }
        return left;
    }

    // Level 0 is ||, 5 is * / %, 6 the unary operand.
    Result binary(int which) {
        // The number passed down sets the precedence: in "1+2*3" level 4 takes the "+" and asks
        // level 5 for its right operand, which reads all of "2*3".
        switch (which) {
        case 0:
            return level(OR_LEVEL, 1);
        case 1:
            return level(AND_LEVEL, 2);
        case 2:
            return level(EQUALITY_LEVEL, 3);
        case 3:
            return level(RELATION_LEVEL, 4);
        case 4:
            return level(SUM_LEVEL, 5);
        case 5:
            return level(PRODUCT_LEVEL, 6);
        default:
            return unary();
        }
    }

    Result unary() {
        if (take("!")) {
            // A run of "!" recurses without passing through choose(), so it has to count its own
            // levels. Since the operand is unary too, "!n%10" means (!n)%10.
            Nesting nesting(level_);
            if (level_ > PluralRule::MAX_DEPTH) {
                return fail("expression nested too deeply");
            }
            auto operand = unary();
            if (!operand) {
                return operand;
            }
            return add({Op::Not, 0, *operand, 0, 0});
        }
        if (take("(")) {
            // Parentheses leave no node behind; the index of the inner expression stands for them,
            // and choose() counts the nesting.
            auto inner = choose();
            if (inner && !take(")")) {
                return fail("expected ')'");
            }
            return inner;
        }
        skip_space();
        if (pos_ < text_.size() && text_[pos_] == 'n') {
            ++pos_;
            return add({Op::N, 0, 0, 0, 0});
        }
        if (pos_ < text_.size() && is_digit(text_[pos_])) {
            std::uint64_t value = 0;
            const char* begin = text_.data() + pos_;
            const auto [end, ec] = std::from_chars(begin, text_.data() + text_.size(), value);
            // The text starts with a digit here, so overflow of 64 bits is the only way to fail.
            // The cursor has not moved yet, so the offset names the start of the number.
            if (ec != std::errc{}) {
                return fail("number too large");
            }
            pos_ += static_cast<std::size_t>(end - begin);
            return add({Op::Number, value, 0, 0, 0});
        }
        return pos_ == text_.size() ? fail("expression ends early") : fail("unexpected text");
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t level_ = 0;
    std::vector<Node> nodes_;
    // The height of the subtree under each node, index for index with nodes_; the two lists must
    // grow together.
    std::vector<std::size_t> depths_;
};

// "nplurals" and "plural" from the ";"-separated fields; other fields are ignored.
struct Fields {
    std::optional<std::string_view> nplurals;
    std::optional<std::string_view> plural;
};

// The first field of each name wins, and the results borrow from value.
Fields split_fields(std::string_view value) {
    Fields fields;
    while (!value.empty()) {
        const auto semicolon = value.find(';');
        const auto field = value.substr(0, semicolon);
        value =
            semicolon == std::string_view::npos ? std::string_view{} : value.substr(semicolon + 1);
        // Only the first "=" separates name and text, so "plural=n != 1" keeps its expression
        // whole.
        const auto equals = field.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const auto name = textkit::trim_ascii(field.substr(0, equals));
        const auto text = textkit::trim_ascii(field.substr(equals + 1));
        if (name == "nplurals" && !fields.nplurals) {
            fields.nplurals = text;
        } else if (name == "plural" && !fields.plural) {
            fields.plural = text;
        }
    }
    return fields;
}

// The counts a rule is tried on when it is read: every small one, where languages differ, and
// large ones, where arithmetic wraps.
std::vector<std::uint64_t> counts_to_try() {
    std::vector<std::uint64_t> counts;
    for (std::uint64_t n = 0; n <= 200; ++n) {
        counts.push_back(n);
    }
    // These catch rules that go wrong only beyond 200: "n > 1000000 ? 5 : 0" with nplurals=2 is
    // first refused at 1000000000.
    for (const std::uint64_t n :
         {std::uint64_t{1000}, std::uint64_t{10'000}, std::uint64_t{100'000},
          std::uint64_t{1'000'000}, std::uint64_t{1'000'000'000}, std::uint64_t{1} << 32,
          std::numeric_limits<std::uint64_t>::max()}) {
        counts.push_back(n);
    }
    return counts;
}

} // namespace

std::expected<PluralRule, PluralError> PluralRule::parse(std::string_view value) {
    const auto fields = split_fields(value);
    if (!fields.nplurals) {
        return std::unexpected(PluralError("no nplurals"));
    }
    std::uint64_t count = 0;
    const auto& np = *fields.nplurals;
    const auto [end, ec] = std::from_chars(np.data(), np.data() + np.size(), count);
    // The whole field must be digits, so "2x" and "+2" are refused, and at least one form is
    // required.
    if (np.empty() || ec != std::errc{} || end != np.data() + np.size() || count == 0 ||
        count > MAX_FORMS) {
        return std::unexpected(
            PluralError("nplurals is not a number from 1 to " + std::to_string(MAX_FORMS)));
    }
    if (!fields.plural || fields.plural->empty()) {
        return std::unexpected(PluralError("no plural expression"));
    }
    if (fields.plural->size() > MAX_EXPRESSION_BYTES) {
        return std::unexpected(PluralError("plural expression longer than " +
                                           std::to_string(MAX_EXPRESSION_BYTES) + " bytes"));
    }
    Parser parser(*fields.plural);
    const auto root = parser.whole();
    if (!root) {
        return std::unexpected(PluralError("plural expression: " + root.error().text()));
    }
    PluralRule rule(static_cast<std::size_t>(count), parser.take_nodes(), *root);
    // Built on the first call that gets this far and shared by later ones.
    static const std::vector<std::uint64_t> COUNTS = counts_to_try();
    for (const auto n : COUNTS) {
        // Calls evaluate() instead of index(), which answers nothing for both failures, so that
        // the message can tell them apart.
        const auto form = rule.evaluate(rule.root_, n);
        if (!form) {
            return std::unexpected(
                PluralError("plural expression divides by zero for n = " + std::to_string(n)));
        }
        if (*form >= count) {
            return std::unexpected(
                PluralError("plural expression gives form " + std::to_string(*form) + " for n = " +
                            std::to_string(n) + ", not below nplurals = " + std::to_string(count)));
        }
    }
    return rule;
}

std::optional<std::size_t> PluralRule::index(std::uint64_t n) const {
    const auto value = evaluate(root_, n);
    // The trial in parse() covers only some counts, so the check is repeated on each lookup:
    // "1/(n-500)" passes every trial with form 0 but divides by zero at n = 500.
    if (!value || *value >= count_) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(*value);
}

// Computes the subtree at a node. Nothing means that a division by zero was reached, and it passes
// up through every operator. The recursion is no deeper than the tree, which add() limits.
std::optional<std::uint64_t> PluralRule::evaluate(std::uint32_t at, std::uint64_t n) const {
    const Node& node = nodes_[at];
    // Truth values are plain 1 and 0, so a comparison can itself name the form: "n != 1" gives 0
    // for one and 1 for other counts.
    const auto truth = [](bool b) -> std::uint64_t { return b ? 1 : 0; };
    switch (node.op) {
    case Op::Number:
        return node.number;
    case Op::N:
        return n;
    case Op::Not: {
        const auto a = evaluate(node.a, n);
        return a ? std::optional(truth(*a == 0)) : std::nullopt;
    }
    case Op::And: {
        const auto a = evaluate(node.a, n);
        // The right side is skipped when the left is 0, so "n != 0 && 10/n > 1" is 0 for n = 0
        // instead of a failure.
        if (!a || *a == 0) {
            return a ? std::optional<std::uint64_t>(0) : std::nullopt;
        }
        const auto b = evaluate(node.b, n);
        return b ? std::optional(truth(*b != 0)) : std::nullopt;
    }
    case Op::Or: {
        const auto a = evaluate(node.a, n);
        if (!a || *a != 0) {
            return a ? std::optional<std::uint64_t>(1) : std::nullopt;
        }
        const auto b = evaluate(node.b, n);
        return b ? std::optional(truth(*b != 0)) : std::nullopt;
    }
    case Op::Choose: {
        const auto condition = evaluate(node.a, n);
        if (!condition) {
            return std::nullopt;
        }
        // Only the chosen branch is evaluated, so "n == 0 ? 0 : 10/n" can guard its own division.
        return evaluate(*condition != 0 ? node.b : node.c, n);
    }
    default:
        break;
    }
    const auto a = evaluate(node.a, n);
    const auto b = evaluate(node.b, n);
    if (!a || !b) {
        return std::nullopt;
    }
    switch (node.op) {
    case Op::Multiply:
        return *a * *b;
    case Op::Divide:
        return *b == 0 ? std::nullopt : std::optional(*a / *b);
    case Op::Remainder:
        return *b == 0 ? std::nullopt : std::optional(*a % *b);
    case Op::Add:
        return *a + *b;
    case Op::Subtract:
        // Unsigned arithmetic wraps: for n = 0, n-1 is 18446744073709551615, so "n-1 > 5" holds.
        return *a - *b;
    case Op::Less:
        return truth(*a < *b);
    case Op::LessEqual:
        return truth(*a <= *b);
    case Op::Greater:
        return truth(*a > *b);
    case Op::GreaterEqual:
        return truth(*a >= *b);
    case Op::Equal:
        return truth(*a == *b);
    case Op::NotEqual:
        return truth(*a != *b);
    default:
        return std::nullopt;
    }
}

} // namespace glossa
