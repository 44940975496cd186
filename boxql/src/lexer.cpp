// The boxql lexer: cuts query text into tokens, decodes string escapes, reads numbers and
// date-times, and reports the first lexical error at its byte offset. Also the quoted forms that
// messages use to show strings, characters and floats.
#include "boxql/lexer.hpp"

#include "textkit/decimal.hpp"
#include "textkit/escape.hpp"
#include "textkit/quoted.hpp"
#include "textkit/utf8.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

namespace boxql {

namespace {

// Shortest decimal that reads back to the same value, never in exponent form.
std::string float_text(double value) {
    // NaN is tested by itself because it compares false with every number, so the sign test used
    // for infinity would say nothing about it. Both are settled here, which leaves only finite
    // values for the decimal writer.
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    return textkit::shortest_decimal(value);
}

// Plain ASCII range tests, here and in the helpers below: the answer does not depend on the
// locale, and a byte of a multi-byte UTF-8 character never passes as a digit or letter.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// The hyphen counts as part of a name, so `a-b` is one word. So is `a--b`: the two hyphens start a
// comment only where a new token could begin.
bool is_name_char(char c) {
    return is_letter(c) || is_digit(c) || c == '_' || c == '-';
}
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Does `text` have digits where `pattern` has 'D' and exactly its other characters elsewhere?
bool matches(std::string_view text, std::size_t at, std::string_view pattern) {
    // Testing `at` first keeps the unsigned subtraction from wrapping around when `at` lies past
    // the end.
    if (at > text.size() || text.size() - at < pattern.size()) {
        return false;
    }
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = text[at + i];
        // With pattern "DD:DD", "12:30" fits and "1a:30" fails at its second character. Text after
        // the pattern's length is not looked at, so "12:305" fits too.
        if (pattern[i] == 'D' ? !is_digit(c) : c != pattern[i]) {
            return false;
        }
    }
    return true;
}

// A cursor over the text. The reading methods leave `pos_` at the first byte of the token they
// work on, so it serves as the token's start and as the error offset even after a long scan. Only
// run() and skip_blanks_and_comments() move it.
class Lexer {
  public:
    explicit Lexer(std::string_view text) : text_(text) {}

    // Stops at the first error and drops the tokens read so far, so a caller gets either the whole
    // list or one error.
    std::expected<std::vector<Token>, ParseError> run() {
        std::vector<Token> tokens;
        for (;;) {
            skip_blanks_and_comments();
            if (pos_ >= text_.size()) {
                // The closing token sits just past the text and is added even for an empty query.
                // completion_at() relies on this when it pops the last token without looking.
                Token end;
                end.start = text_.size();
                tokens.push_back(std::move(end));
                return tokens;
            }
            auto token = next();
            if (!token) {
                return std::unexpected(std::move(token.error()));
            }
            // The token's own length drives the loop, so it has to cover the source bytes, quotes
            // and escapes included, not the decoded text. Each reader returns a length of at least
            // 1, which guarantees progress.
            pos_ = token->start + token->length;
            tokens.push_back(std::move(*token));
        }
    }

  private:
    using Result = std::expected<Token, ParseError>;

    // Lookahead past the end yields '\0', which matches none of the characters tested for, so
    // callers can peek without a bounds check. A NUL byte within the text looks the same; has()
    // tells the two apart.
    char at(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }
    bool has(std::size_t i) const { return i < text_.size(); }

    static std::unexpected<ParseError> fail(std::size_t offset, std::string message) {
        return std::unexpected(ParseError{offset, std::move(message)});
    }

    void skip_blanks_and_comments() {
        while (has(pos_)) {
            const char c = text_[pos_];
            if (is_blank(c)) {
                ++pos_;
            } else if (c == '#' || (c == '-' && at(pos_ + 1) == '-')) {
                // A comment on the last line may have no line feed; the cursor then goes to the
                // end of the text and run() finishes normally.
                const std::size_t line_end = text_.find('\n', pos_);
                pos_ = line_end == std::string_view::npos ? text_.size() : line_end + 1;
            } else {
                return;
            }
        }
    }

    // Fills in what all tokens share. Readers of words, strings, numbers and date-times add the
    // value afterwards.
    Token simple(TokenKind kind, std::size_t length) const {
        Token token;
        token.kind = kind;
        token.start = pos_;
        token.length = length;
        return token;
    }

    Result next() {
        const char c = text_[pos_];
        const char following = at(pos_ + 1);
        // Decides what a sign begins: `-5`, `-inf` and `+nan` go to the number reader, while `-x`
        // is a word. The letters are needed because infinity and NaN can carry a sign.
        const bool starts_number =
            has(pos_ + 1) && (is_digit(following) || following == 'i' || following == 'n');
        switch (c) {
        case '(':
            return simple(TokenKind::LParen, 1);
        case ')':
            return simple(TokenKind::RParen, 1);
        case '[':
            return simple(TokenKind::LBracket, 1);
        case ']':
            return simple(TokenKind::RBracket, 1);
        case ',':
            return simple(TokenKind::Comma, 1);
        case '.':
            return simple(TokenKind::Dot, 1);
        case '*':
            return simple(TokenKind::Star, 1);
        case '=':
            return simple(TokenKind::Eq, 1);
        case '<':
            return following == '=' ? simple(TokenKind::Le, 2) : simple(TokenKind::Lt, 1);
        case '>':
            return following == '=' ? simple(TokenKind::Ge, 2) : simple(TokenKind::Gt, 1);
        case '!':
            if (following == '=') {
                return simple(TokenKind::Ne, 2);
            }
            return fail(pos_, "unexpected character '!'");
        case '"':
            return basic_string();
        case '\'':
            return literal_string();
        case '@':
            return at_name();
        case '+':
            if (starts_number) {
                return number_or_date_time();
            }
            return fail(pos_, "unexpected character '+'");
        case '-':
            // A double hyphen cannot arrive here, since run() skips comments before each call.
            return starts_number ? number_or_date_time() : word();
        default:
            break;
        }
        if (is_digit(c)) {
            return number_or_date_time();
        }
        // Unsigned `inf` and `nan` come out here as plain words, like `true` and `false`; telling
        // them from names is left to the code that reads the tokens.
        if (is_letter(c) || c == '_') {
            return word();
        }
        // The character is decoded from UTF-8 first, so that the message shows all of it and not
        // just its first byte.
        return fail(pos_, "unexpected character " +
                              textkit::quoted_char(textkit::decode_front(text_.substr(pos_)).code));
    }

    // Callers pass the position after the first character, which they have already accepted under
    // their own rule. With no name character there, `from` comes back unchanged.
    std::size_t name_end(std::size_t from) const {
        while (has(from) && is_name_char(text_[from])) {
            ++from;
        }
        return from;
    }

    // Keywords get no kind of their own: the token carries the text with its case kept, and the
    // grammar compares it with the words it expects.
    Result word() {
        const std::size_t end = name_end(pos_ + 1);
        Token token = simple(TokenKind::Word, end - pos_);
        token.text = std::string(text_.substr(pos_, end - pos_));
        return token;
    }

    Result at_name() {
        const std::size_t end = name_end(pos_ + 1);
        if (end == pos_ + 1) {
            // completion_at() recognises an `@` just being typed by this error's offset, so it has
            // to stay on the `@` itself.
            return fail(pos_, "`@` must be followed by a name, as in `@path`");
        }
        Token token = simple(TokenKind::AtName, end - pos_);
        // The text leaves out the `@` but the length counts it: `@path` gives "path" with length
        // 5. describe_token() puts the sign back for messages.
        token.text = std::string(text_.substr(pos_ + 1, end - pos_ - 1));
        return token;
    }

    // Backslashes have no meaning here: `'a\b'` yields the three characters between the quotes. A
    // single quote therefore cannot occur inside this form.
    Result literal_string() {
        for (std::size_t i = pos_ + 1; has(i); ++i) {
            if (text_[i] == '\n') {
                break;
            }
            if (text_[i] == '\'') {
                Token token = simple(TokenKind::StringLit, i + 1 - pos_);
                token.text = std::string(text_.substr(pos_ + 1, i - pos_ - 1));
                return token;
            }
        }
        return fail(pos_, "unterminated string");
    }

    // Decodes into a separate buffer while `i` walks the source, because the two lengths differ:
    // `"a\tb"` covers 6 bytes and yields 3. An unclosed string is reported at its opening quote, a
    // bad escape at its backslash.
    Result basic_string() {
        std::string decoded;
        std::size_t i = pos_ + 1;
        for (;;) {
            // A line feed ends the string unclosed even right after a backslash: an escape
            // never spans lines, and the message stays on one line.
            if (!has(i) || text_[i] == '\n') {
                return fail(pos_, "unterminated string");
            }
            const char c = text_[i];
            if (c == '"') {
                break;
            }
            if (c != '\\') {
                decoded += c;
                ++i;
                continue;
            }
            // Kept for the error messages, as `i` moves past the escape before it is judged.
            const std::size_t backslash = i;
            if (!has(i + 1) || text_[i + 1] == '\n') {
                return fail(pos_, "unterminated string");
            }
            const char escape = text_[i + 1];
            i += 2;
            switch (escape) {
            case '"':
                decoded += '"';
                break;
            case '\\':
                decoded += '\\';
                break;
            case 'b':
                decoded += '\b';
                break;
            case 'e':
                decoded += '\x1B';
                break;
            case 'f':
                decoded += '\f';
                break;
            case 'n':
                decoded += '\n';
                break;
            case 'r':
                decoded += '\r';
                break;
            case 't':
                decoded += '\t';
                break;
            case 'u':
            case 'U': {
                const std::size_t count = escape == 'u' ? 4 : 8;
                char32_t code = 0;
                for (std::size_t k = 0; k < count; ++k) {
                    const int digit = has(i + k) ? textkit::hex_digit_value(text_[i + k]) : -1;
                    if (digit < 0) {
                        return fail(backslash, std::string("`\\") + escape + "` needs " +
                                                   std::to_string(count) + " hex digits");
                    }
                    // Eight hex digits fill exactly 32 bits, so this cannot overflow before the
                    // range check below.
                    code = code * 16 + static_cast<char32_t>(digit);
                }
                if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                    return fail(backslash, "escape is not a unicode scalar value");
                }
                textkit::append_utf8(decoded, code);
                i += count;
                break;
            }
            default: {
                // The whole character after the backslash is decoded, so a multi-byte one is not
                // cut in the message. The check above made sure that there is one.
                std::string character;
                textkit::append_utf8(character,
                                     textkit::decode_front(text_.substr(backslash + 1)).code);
                return fail(backslash, "unknown escape `\\" + character + "` in string");
            }
            }
        }
        // `i` stands on the closing quote here, hence the extra 1 to cover it.
        Token token = simple(TokenKind::StringLit, i + 1 - pos_);
        token.text = std::move(decoded);
        return token;
    }

    // How many bytes at the token's start look like a date-time; 0 when none.
    std::size_t date_time_extent() const {
        const std::size_t s = pos_;
        std::size_t end = 0;
        bool has_time = false;
        // Only the shape is measured here; whether month, day or hour make sense is left to the
        // date-time parser. `2024-01-02T03:04:05Z` grows the extent from 10 to 16, 19 and finally
        // 20 bytes.
        const bool has_date = matches(text_, s, "DDDD-DD-DD");
        if (has_date) {
            end = s + 10;
            const char separator = at(s + 10);
            const bool time_follows =
                has(s + 10) && (separator == 'T' || separator == 't' ||
                                (separator == ' ' && matches(text_, s + 11, "DD:")));
            // Hours and minutes must both be there before the time is taken in. In `2024-01-02
            // and` the extent stays at 10, and the blank and the keyword are left for the next
            // tokens.
            if (time_follows && matches(text_, s + 11, "DD:DD")) {
                end = s + 16;
                has_time = true;
            }
        } else if (matches(text_, s, "DD:DD")) {
            end = s + 5;
            has_time = true;
        } else {
            return 0;
        }
        // Seconds, fraction and offset can only follow a time, so a bare date ends here.
        if (!has_time) {
            return end - s;
        }
        if (matches(text_, end, ":DD")) {
            end += 3;
            // The point is taken only when a digit follows it; otherwise it is left outside the
            // date-time. `12:30:05.25` covers 11 bytes.
            if (at(end) == '.' && has(end + 1) && is_digit(text_[end + 1])) {
                end += 1;
                while (has(end) && is_digit(text_[end])) {
                    ++end;
                }
            }
        }
        // A time without a date takes no offset from UTC.
        if (!has_date) {
            return end - s;
        }
        if (at(end) == 'Z' || at(end) == 'z') {
            end += 1;
        } else if (matches(text_, end, "+DD:DD") || matches(text_, end, "-DD:DD")) {
            end += 6;
        }
        return end - s;
    }

    Result number_or_date_time() {
        if (is_digit(text_[pos_])) {
            // Date-times are tried before numbers because both start with digits: the number
            // reader would stop at the first hyphen of `2024-01-02` and return 2024. Text with a
            // leading sign skips this test.
            if (const std::size_t extent = date_time_extent(); extent > 0) {
                const std::string_view covered = text_.substr(pos_, extent);
                // Once the shape fits, a refusal by the parser is final. Falling back to number()
                // would cut the text into unrelated tokens and hide the real reason.
                auto value = tomldoc::parse_date_time(covered);
                if (!value) {
                    return fail(pos_,
                                "bad datetime `" + std::string(covered) + "`: " + value.error());
                }
                Token token = simple(TokenKind::DateTime, extent);
                token.date_time = *value;
                return token;
            }
        }
        return number();
    }

    // Works in two stages: first it takes every byte that could belong to a number, then it judges
    // that piece as a whole. So `12abc` is one bad number, not 12 followed by a word.
    Result number() {
        std::size_t end = pos_;
        const bool signed_ = text_[end] == '+' || text_[end] == '-';
        if (signed_) {
            ++end;
        }
        // In hexadecimal `e` is a digit, not an exponent mark. `1e-5` is taken whole, while in
        // `0x1e-5` the scan stops before the hyphen.
        const bool hex = text_.substr(pos_).starts_with("0x");
        while (has(end)) {
            const char c = text_[end];
            if (is_digit(c) || is_letter(c) || c == '.' || c == '_') {
                ++end;
            } else if ((c == '+' || c == '-') && !hex &&
                       (text_[end - 1] == 'e' || text_[end - 1] == 'E')) {
                ++end;
            } else {
                break;
            }
        }
        const std::string_view n = text_.substr(pos_, end - pos_);
        const bool negative = n.front() == '-';
        const std::string_view s = signed_ ? n.substr(1) : n;
        // Float is the starting assumption; the two integer branches below change the kind.
        Token token = simple(TokenKind::Float, n.size());
        auto bad = [&] { return fail(pos_, "bad number `" + std::string(n) + "`"); };

        // Reached only behind a sign, since a bare `inf` or `nan` is read as a word.
        if (s == "inf") {
            token.number = negative ? -std::numeric_limits<double>::infinity()
                                    : std::numeric_limits<double>::infinity();
            return token;
        }
        if (s == "nan") {
            token.number = std::numeric_limits<double>::quiet_NaN();
            return token;
        }
        // Separators are checked before they are stripped, as their positions are lost afterwards:
        // `1_000` becomes `1000`, while `1_` and `1__0` are refused.
        if (s.front() == '_' || s.back() == '_' || s.find("__") != std::string_view::npos) {
            return bad();
        }
        std::string c;
        for (char ch : s) {
            if (ch != '_') {
                c += ch;
            }
        }

        // A minus before a base prefix does not enter this branch and ends as a bad number further
        // down.
        if (!negative && (c.starts_with("0x") || c.starts_with("0o") || c.starts_with("0b"))) {
            const int base = c[1] == 'x' ? 16 : c[1] == 'o' ? 8 : 2;
            const std::string_view digits = std::string_view(c).substr(2);
            std::int64_t value = 0;
            // The conversion would accept a minus sign by itself, so a sign after the prefix is
            // refused first, as is a prefix with nothing behind it.
            if (digits.empty() || digits.front() == '+' || digits.front() == '-') {
                return bad();
            }
            auto [ptr, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
            // Catches both a value beyond 64 signed bits and leftover characters: `0b12` stops at
            // the 2 with one character unread.
            if (ec != std::errc() || ptr != digits.data() + digits.size()) {
                return bad();
            }
            token.kind = TokenKind::Integer;
            token.integer = value;
            return token;
        }

        const bool all_digits =
            c.find_first_not_of("0123456789") == std::string::npos && !c.empty();
        if (all_digits) {
            // `0` is fine, `007` is not.
            if (c.size() > 1 && c.front() == '0') {
                return bad();
            }
            std::int64_t value = 0;
            auto [ptr, ec] = std::from_chars(c.data(), c.data() + c.size(), value);
            if (ec != std::errc() || ptr != c.data() + c.size()) {
                return bad();
            }
            token.kind = TokenKind::Integer;
            // The digits were read as a non-negative value, so negating it cannot overflow.
            token.integer = negative ? -value : value;
            return token;
        }

        if (c.find_first_of(".eE") != std::string::npos) {
            auto value = read_float(c);
            if (!value) {
                return bad();
            }
            token.number = negative ? -*value : *value;
            return token;
        }
        return bad();
    }

    // digits [ "." digits ] [ ("e" | "E") [sign] digits ], a digit on at least one side of the
    // point, no point at either end. A value beyond the double range reads as infinity, one
    // below it as zero, as a decimal reader rounds.
    static std::optional<double> read_float(const std::string& c) {
        if (c.front() == '.' || c.back() == '.') {
            return std::nullopt;
        }
        std::size_t i = 0;
        // Moves `i` over a run of digits and returns how many there were, so that each part can be
        // tested for being empty.
        const auto digits = [&] {
            const std::size_t from = i;
            while (i < c.size() && is_digit(c[i])) {
                ++i;
            }
            return i - from;
        };
        const std::size_t whole = digits();
        std::size_t fraction = 0;
        if (i < c.size() && c[i] == '.') {
            ++i;
            fraction = digits();
        }
        if (whole + fraction == 0) {
            return std::nullopt;
        }
        // Remembered so that an out-of-range number can later be split into mantissa and exponent.
        const std::size_t mantissa_end = i;
        if (i < c.size() && (c[i] == 'e' || c[i] == 'E')) {
            ++i;
            if (i < c.size() && (c[i] == '+' || c[i] == '-')) {
                ++i;
            }
            if (digits() == 0) {
                return std::nullopt;
            }
        }
        // Anything left over breaks the form, as the second point in `1.2.3` does.
        if (i != c.size()) {
            return std::nullopt;
        }
        double value = 0;
        auto [ptr, ec] = std::from_chars(c.data(), c.data() + c.size(), value);
        // On this error the conversion leaves `value` untouched and does not say which way the
        // number went, so the text itself has to decide. The sign is already stripped; number()
        // puts it back on the result.
        if (ec == std::errc::result_out_of_range) {
            return magnitude_is_large(std::string_view(c).substr(0, mantissa_end),
                                      std::string_view(c).substr(mantissa_end))
                       ? std::numeric_limits<double>::infinity()
                       : 0.0;
        }
        if (ec != std::errc() || ptr != c.data() + c.size()) {
            return std::nullopt;
        }
        return value;
    }

    // For a number the decimal reader found out of range: too large (true) or too small?
    static bool magnitude_is_large(std::string_view mantissa, std::string_view exponent) {
        // Position of the first significant digit relative to the decimal point.
        long long position = 0;
        bool seen_point = false;
        bool found = false;
        // After the loop the number equals 0.d... times ten to the `position`, where d is its
        // first nonzero digit: "123.4" gives 3 and "0.001" gives -2.
        for (char ch : mantissa) {
            if (ch == '.') {
                seen_point = true;
                continue;
            }
            if (!found && ch != '0') {
                found = true;
                if (!seen_point) {
                    position = 0;
                }
            }
            if (!seen_point && found) {
                ++position;
            } else if (seen_point && !found) {
                --position;
            }
        }
        long long exp = 0;
        if (exponent.size() > 1) {
            // Drops the leading `e`; read_float() has made sure that at least one digit follows
            // the optional sign.
            std::string_view digits = exponent.substr(1);
            const bool negative = digits.front() == '-';
            if (digits.front() == '+' || digits.front() == '-') {
                digits.remove_prefix(1);
            }
            for (char ch : digits) {
                // The cap keeps a very long exponent from overflowing. It stays far above what
                // `position` can reach in a query of at most 1 MiB, so it does not change the sign
                // of the sum.
                exp = std::min<long long>(exp * 10 + (ch - '0'), 1'000'000'000);
            }
            if (negative) {
                exp = -exp;
            }
        }
        // The sign is enough because the number is known to be out of range: `1e400` gives 1 + 400
        // = 401, so infinity, and `1e-400` gives 1 - 400 = -399, so zero.
        return position + exp > 0;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

} // namespace

std::string ParseError::text() const {
    return "parse error at offset " + std::to_string(offset) + ": " + message;
}

std::expected<std::vector<Token>, ParseError> tokenize(std::string_view text) {
    // Checked before any lexing; the offset points at the first byte over the limit.
    if (text.size() > MAX_QUERY_BYTES) {
        return std::unexpected(ParseError{MAX_QUERY_BYTES, "the query is longer than 1 MiB (" +
                                                               std::to_string(MAX_QUERY_BYTES) +
                                                               " bytes)"});
    }
    return Lexer(text).run();
}

TextPlace place_of(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    // An error at the end of the query would otherwise point at an empty last line. For "select
    // *\n" offset 9 becomes 8, just behind the star on the first line.
    if (offset == text.size()) {
        while (offset > 0 && (text[offset - 1] == '\n' || text[offset - 1] == '\r')) {
            --offset;
        }
    }
    TextPlace place;
    std::size_t start = 0;
    // A line feed at `offset` itself is not counted: it still belongs to the line that it ends.
    for (std::size_t at = text.find('\n'); at != std::string_view::npos && at < offset;
         at = text.find('\n', start)) {
        ++place.line;
        start = at + 1;
    }
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
        end = text.size();
    }
    // Drops the carriage return of a CRLF line end, so that the shown line holds no control
    // character from it.
    if (end > start && text[end - 1] == '\r') {
        --end;
    }
    place.line_text = text.substr(start, end - start);
    // An offset on the line break itself is pulled back to the end of the shown text.
    place.line_offset = std::min(offset, end) - start;
    // Steps by decoded characters, so a two-byte `é` moves the column by one while `line_offset`
    // counts both bytes. The loop needs decode_front() to report a length of at least 1.
    for (std::size_t at = start; at < start + place.line_offset;) {
        at += textkit::decode_front(text.substr(at)).length;
        ++place.column;
    }
    return place;
}

// Names a token for error messages. Values are rebuilt from the decoded token, so the spelling can
// differ from the query: `0x10` is shown as integer 16.
std::string describe_token(const Token& token) {
    switch (token.kind) {
    case TokenKind::Word:
        return "`" + token.text + "`";
    case TokenKind::StringLit:
        return "string " + textkit::quoted(token.text);
    case TokenKind::Integer:
        return "integer " + std::to_string(token.integer);
    case TokenKind::Float:
        return "float " + float_text(token.number);
    case TokenKind::DateTime:
        return "datetime " + tomldoc::to_string(token.date_time);
    case TokenKind::AtName:
        return "`@" + token.text + "`";
    case TokenKind::LParen:
        return "`(`";
    case TokenKind::RParen:
        return "`)`";
    case TokenKind::LBracket:
        return "`[`";
    case TokenKind::RBracket:
        return "`]`";
    case TokenKind::Comma:
        return "`,`";
    case TokenKind::Dot:
        return "`.`";
    case TokenKind::Star:
        return "`*`";
    case TokenKind::Eq:
        return "`=`";
    case TokenKind::Ne:
        return "`!=`";
    case TokenKind::Lt:
        return "`<`";
    case TokenKind::Gt:
        return "`>`";
    case TokenKind::Le:
        return "`<=`";
    case TokenKind::Ge:
        return "`>=`";
    // Leaves the switch for the text below; with each kind listed and no default, a compiler can
    // warn when a new one is added.
    case TokenKind::End:
        break;
    }
    return "end of query";
}

} // namespace boxql
