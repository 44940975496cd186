// The reserved words of boxql, shared by the parser and the completion of query text.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace boxql::keywords {

// Never a key unless quoted.
constexpr std::array<std::string_view, 7> HARD = {"and",   "not",   "or",    "from",
                                                  "where", "limit", "exists"};
// A key only when a `.` or `[` follows.
constexpr std::array<std::string_view, 11> SOFT = {
    "as", "in", "like", "ilike", "contains", "true", "false", "inf", "nan", "select", "recursive"};
// Every keyword, for the message about upper-case keywords.
constexpr std::array<std::string_view, 18> ALL = {
    "as",   "or",    "in",    "and",   "not",   "inf",    "nan",    "from",     "like",
    "true", "where", "ilike", "limit", "false", "select", "exists", "contains", "recursive"};

template <std::size_t N>
constexpr bool one_of(const std::array<std::string_view, N>& words, std::string_view w) {
    return std::find(words.begin(), words.end(), w) != words.end();
}

} // namespace boxql::keywords
