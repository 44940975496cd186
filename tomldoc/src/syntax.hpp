// Pieces of TOML syntax that the reader, the writer and the edits share.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tomldoc::detail {

// Keys are read a byte at a time, so this is a table lookup rather than a chain of comparisons.
inline constexpr auto BARE_KEY_CHARS = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[static_cast<std::size_t>(c)] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                             (c >= '0' && c <= '9') || c == '_' || c == '-';
    }
    return table;
}();

inline bool is_bare_key_char(char c) {
    return BARE_KEY_CHARS[static_cast<unsigned char>(c)];
}

// Decodes keys written as in a header or a dotted key, with the spacing around them. With
// `trailing_dot` the text must end in a "." (and spacing), as the leading part of a dotted key
// does. Nothing when the text does not read as such.
std::optional<std::vector<std::string>> decode_key_path(std::string_view text, bool trailing_dot);

} // namespace tomldoc::detail
