// The TOML reader's numbers and date-times: the shape of the text decides which it is, then each
// is read and checked on its own (date-times by the date-time parser, datetime.cpp).
#include "parse_detail.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tomldoc::detail {

namespace {

bool digits_at(std::string_view s, std::size_t pos, std::size_t count) {
    if (pos + count > s.size()) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!is_digit(s[pos + i])) {
            return false;
        }
    }
    return true;
}

// Digits with single underscores between them, for the given digit test.
bool well_grouped(std::string_view s, bool (*digit)(char)) {
    if (s.empty() || !digit(s.front()) || !digit(s.back())) {
        return false;
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '_') {
            if (!digit(s[i + 1]) || !digit(s[i - 1])) {
                return false;
            }
        } else if (!digit(s[i])) {
            return false;
        }
    }
    return true;
}

bool is_octal(char c) {
    return c >= '0' && c <= '7';
}
bool is_binary(char c) {
    return c == '0' || c == '1';
}

std::string without_underscores(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c != '_') {
            out += c;
        }
    }
    return out;
}

// Length of the date-time at the start of `rest`: a date, optionally followed by a time, or a
// time alone; 0 when `rest` does not start like one. Only the shape is looked at here; the
// parser of date-times checks the fields.
std::size_t date_time_length(std::string_view rest) {
    bool date = rest.size() >= 10 && digits_at(rest, 0, 4) && rest[4] == '-' &&
                digits_at(rest, 5, 2) && rest[7] == '-' && digits_at(rest, 8, 2);
    bool time = !date && rest.size() >= 3 && digits_at(rest, 0, 2) && rest[2] == ':';
    if (!date && !time) {
        return 0;
    }
    std::size_t end = 0;
    if (date) {
        end = 10;
        if (end < rest.size() && (rest[end] == 'T' || rest[end] == 't' ||
                                  (rest[end] == ' ' && digits_at(rest, end + 1, 2) &&
                                   end + 3 < rest.size() && rest[end + 3] == ':'))) {
            ++end;
            time = true;
        }
    }
    if (time) {
        while (end < rest.size() && (is_digit(rest[end]) || rest[end] == ':' || rest[end] == '.')) {
            ++end;
        }
        if (date) {
            if (end < rest.size() && (rest[end] == 'Z' || rest[end] == 'z')) {
                ++end;
            } else if (end < rest.size() && (rest[end] == '+' || rest[end] == '-')) {
                ++end;
                while (end < rest.size() && (is_digit(rest[end]) || rest[end] == ':')) {
                    ++end;
                }
            }
        }
    }
    return end;
}

// Length of the run at the start of `rest` that a number can be made of: digits, letters, "_",
// ".", and a sign at the start or after an exponent mark. Its shape is checked afterwards.
std::size_t number_length(std::string_view rest) {
    std::size_t end = 0;
    while (end < rest.size()) {
        char c = rest[end];
        if (is_digit(c) || c == '_' || c == '.' || (c >= 'a' && c <= 'z') ||
            (c >= 'A' && c <= 'Z') ||
            ((c == '+' || c == '-') &&
             (end == 0 || rest[end - 1] == 'e' || rest[end - 1] == 'E'))) {
            ++end;
        } else {
            break;
        }
    }
    return end;
}

} // namespace

void Parser::number_or_date(Value& out) {
    const std::size_t start = pos_;
    const std::string_view rest = src_.substr(pos_);
    if (const std::size_t length = date_time_length(rest)) {
        date_time(out, rest.substr(0, length), start);
    } else {
        number(out, rest.substr(0, number_length(rest)), start);
    }
}

void Parser::date_time(Value& out, std::string_view text, std::size_t start) {
    auto parsed = parse_date_time(text);
    if (!parsed) {
        fail(start, "bad datetime `" + std::string(text) + "`: " + parsed.error());
    }
    pos_ += text.size();
    out.data = *parsed;
    out.repr = borrow(text);
}

void Parser::bad_number(std::string_view text, std::size_t start) const {
    if (text.empty()) {
        auto where = describe_here();
        fail(start, where.empty() ? std::string("expected a value")
                                  : "expected a value, found " + std::string(where));
    }
    fail(start, "bad number `" + std::string(text) + "`");
}

void Parser::number(Value& out, std::string_view text, std::size_t start) {
    pos_ += text.size();
    out.repr = borrow(text);
    std::string_view body = text;
    bool negative = false;
    bool sign = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        sign = true;
        body.remove_prefix(1);
    }
    if (body == "inf" || body == "nan") {
        double v = body == "inf" ? std::numeric_limits<double>::infinity()
                                 : std::numeric_limits<double>::quiet_NaN();
        out.data = negative ? -v : v;
        return;
    }
    if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'o' || body[1] == 'b')) {
        if (sign) {
            bad_number(text, start);
        }
        out.data = prefixed_integer(text, body, start);
        return;
    }
    decimal(out, text, body, start);
}

std::int64_t Parser::prefixed_integer(std::string_view text, std::string_view body,
                                      std::size_t start) const {
    auto digits = body.substr(2);
    bool (*test)(char) = body[1] == 'x' ? is_hex : body[1] == 'o' ? is_octal : is_binary;
    if (!well_grouped(digits, test)) {
        bad_number(text, start);
    }
    std::string clean = without_underscores(digits);
    std::uint64_t value = 0;
    int base = body[1] == 'x' ? 16 : body[1] == 'o' ? 8 : 2;
    auto [p, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), value, base);
    if (ec != std::errc() || p != clean.data() + clean.size() ||
        value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        fail(start, "integer `" + std::string(text) + "` is out of range");
    }
    return static_cast<std::int64_t>(value);
}

void Parser::decimal(Value& out, std::string_view text, std::string_view body,
                     std::size_t start) const {
    // An integer part without leading zeros, then optionally a fraction and an exponent.
    std::size_t i = 0;
    while (i < body.size() && (is_digit(body[i]) || body[i] == '_')) {
        ++i;
    }
    std::string_view int_part = body.substr(0, i);
    if (!well_grouped(int_part, is_digit) || (int_part.size() > 1 && int_part[0] == '0')) {
        bad_number(text, start);
    }
    if (i == body.size()) {
        std::string clean = without_underscores(text[0] == '+' ? text.substr(1) : text);
        std::int64_t value = 0;
        auto [p, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), value);
        if (ec != std::errc() || p != clean.data() + clean.size()) {
            fail(start, "integer `" + std::string(text) + "` is out of range");
        }
        out.data = value;
        return;
    }
    if (body[i] == '.') {
        std::size_t f = i + 1;
        while (f < body.size() && (is_digit(body[f]) || body[f] == '_')) {
            ++f;
        }
        if (!well_grouped(body.substr(i + 1, f - i - 1), is_digit)) {
            bad_number(text, start);
        }
        i = f;
    }
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        std::size_t e = i + 1;
        if (e < body.size() && (body[e] == '+' || body[e] == '-')) {
            ++e;
        }
        if (!well_grouped(body.substr(e), is_digit)) {
            bad_number(text, start);
        }
        i = body.size();
    }
    if (i != body.size()) {
        bad_number(text, start);
    }
    out.data = float_value(text, start);
}

// `text` has the shape of a decimal float; its value, where a value too small rounds to zero
// and one too large is refused.
double Parser::float_value(std::string_view text, std::size_t start) const {
    std::string clean = without_underscores(text[0] == '+' ? text.substr(1) : text);
    double value = 0;
    auto [p, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), value);
    if (p != clean.data() + clean.size() ||
        (ec != std::errc() && ec != std::errc::result_out_of_range)) {
        bad_number(text, start);
    }
    if (ec == std::errc::result_out_of_range) {
        value = std::strtod(clean.c_str(), nullptr);
        if (std::isinf(value)) {
            fail(start, "float `" + std::string(text) + "` is out of range");
        }
    }
    return value;
}

} // namespace tomldoc::detail
