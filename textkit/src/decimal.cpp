// The shortest round-trip decimal of a double in plain positional notation.
#include "textkit/decimal.hpp"

#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <string_view>

namespace textkit {

std::string shortest_decimal(double value) {
    assert(std::isfinite(value));
    // The scientific form without a precision carries exactly the shortest round-trip digits:
    // "-d.ddde+XX". Those digits are then placed around the decimal point.
    std::array<char, 32> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         std::chars_format::scientific);
    (void)ec; // 32 characters hold every double's scientific form
    const char* at = buffer.data();
    const bool negative = *at == '-';
    if (negative) {
        ++at;
    }
    std::array<char, 20> digits{}; // a double needs at most 17 significant digits
    std::size_t count = 0;
    for (; *at != 'e'; ++at) {
        if (*at != '.') {
            digits[count++] = *at;
        }
    }
    int exponent = 0;
    std::from_chars(at + (at[1] == '+' ? 2 : 1), end, exponent);

    // value = d0.d1d2... x 10^exponent: the point goes after exponent + 1 digits.
    const long point = static_cast<long>(exponent) + 1;
    const std::string_view shown(digits.data(), count);
    std::string out;
    out.reserve((negative ? 1 : 0) + count +
                static_cast<std::size_t>(point < 0 ? 2 - point : point + 1));
    if (negative) {
        out += '-';
    }
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += shown;
    } else if (static_cast<std::size_t>(point) >= count) {
        out += shown;
        out.append(static_cast<std::size_t>(point) - count, '0');
    } else {
        out += shown.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += shown.substr(static_cast<std::size_t>(point));
    }
    return out;
}

} // namespace textkit
