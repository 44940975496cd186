// Numbers written for people to read.
#pragma once

#include <string>

namespace textkit {

// The shortest decimal that reads back to the same double, laid out without an exponent:
// 1e23 gives "100000000000000000000000", 2^60 "1152921504606847000", 0.1 "0.1", 1e-7
// "0.0000001", -0.0 "-0". The digits are the fewest significant digits that round-trip (what
// std::to_chars gives without a format), not the fewest characters of the fixed form, which for
// large values is the exact binary expansion (99999999999999991611392 for 1e23).
// `value` must be finite; callers name NaN and infinities in their own way.
std::string shortest_decimal(double value);

} // namespace textkit
