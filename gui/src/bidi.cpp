// Display forms with GNU FriBidi: each line is one paragraph, laid out as fribidi_log2vis does
// it (bidi types, brackets, embedding levels, Arabic joining and shaping, mirroring, then the
// reordering of the line), and cached per text for the window's thread.
#include "gui/bidi.hpp"

#include "textkit/utf8.hpp"

#include <fribidi.h>

#include <array>
#include <cstddef>
#include <functional>
#include <unordered_map>
#include <vector>

namespace gui {
namespace {

bool is_right_to_left(FriBidiCharType type) {
    return type == FRIBIDI_TYPE_RTL || type == FRIBIDI_TYPE_AL || type == FRIBIDI_TYPE_RLE ||
           type == FRIBIDI_TYPE_RLO || type == FRIBIDI_TYPE_RLI;
}

// Whether a UTF-8 sequence starting with `lead` can encode a right-to-left character: Hebrew to
// Arabic Extended (U+0590..U+08FF: D6..DF, E0), the direction controls (U+200F, U+202B,
// U+202E, U+2067: E2), the presentation forms (U+FB1D..U+FEFF: EF) and the right-to-left
// scripts of the first supplementary plane (F0). Every other lead byte (ASCII, Latin, Greek,
// Cyrillic, CJK, …) is passed over without decoding.
bool may_start_right_to_left(unsigned char lead) {
    return (lead >= 0xD6 && lead <= 0xE0) || lead == 0xE2 || lead == 0xEF || lead == 0xF0;
}

FriBidiParType par_type(BaseDirection base) {
    switch (base) {
    case BaseDirection::LeftToRight:
        return FRIBIDI_PAR_LTR;
    case BaseDirection::RightToLeft:
        return FRIBIDI_PAR_RTL;
    case BaseDirection::FirstStrong:
        break;
    }
    return FRIBIDI_PAR_ON;
}

std::vector<FriBidiChar> characters(std::string_view text) {
    std::vector<FriBidiChar> out;
    out.reserve(text.size());
    for (const char32_t code : textkit::decode(text)) {
        out.push_back(static_cast<FriBidiChar>(code));
    }
    return out;
}

// One paragraph, in place: `line` in logical order becomes its display form. True when its
// direction is right to left.
bool lay_out_paragraph(std::vector<FriBidiChar>& line, BaseDirection base) {
    const auto length = static_cast<FriBidiStrIndex>(line.size());
    if (length == 0) {
        return base == BaseDirection::RightToLeft;
    }
    std::vector<FriBidiCharType> types(line.size());
    std::vector<FriBidiBracketType> brackets(line.size());
    std::vector<FriBidiLevel> levels(line.size());
    std::vector<FriBidiArabicProp> joining(line.size());
    fribidi_get_bidi_types(line.data(), length, types.data());
    fribidi_get_bracket_types(line.data(), length, types.data(), brackets.data());
    FriBidiParType direction = par_type(base);
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &direction,
                                            levels.data()) == 0) {
        return base == BaseDirection::RightToLeft; // out of memory: shown in logical order
    }
    constexpr FriBidiFlags FLAGS = FRIBIDI_FLAGS_DEFAULT | FRIBIDI_FLAGS_ARABIC;
    fribidi_get_joining_types(line.data(), length, joining.data());
    fribidi_join_arabic(types.data(), length, levels.data(), joining.data());
    const std::vector<FriBidiChar> before = line;
    fribidi_shape(FLAGS, levels.data(), length, joining.data(), line.data());
    // A ligature (lam with alef) takes the place of its first letter and leaves a zero-width
    // filler in that of the second, which would be drawn as a box: the filler goes.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == FRIBIDI_CHAR_FILL && before[i] != FRIBIDI_CHAR_FILL) {
            continue;
        }
        line[kept] = line[i];
        types[kept] = types[i];
        levels[kept] = levels[i];
        ++kept;
    }
    line.resize(kept);
    const FriBidiLevel reordered =
        fribidi_reorder_line(FLAGS, types.data(), static_cast<FriBidiStrIndex>(kept), 0, direction,
                             levels.data(), line.data(), nullptr);
    static_cast<void>(reordered); // 0 only when out of memory, leaving the line as it was
    return direction == FRIBIDI_PAR_RTL;
}

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
        return std::hash<std::string_view>{}(text);
    }
};

// Far more texts than a window shows at once, few enough that the cache stays a few megabytes.
constexpr std::size_t CACHE_LIMIT = 32768;

} // namespace

bool needs_bidi_layout(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        if (!may_start_right_to_left(static_cast<unsigned char>(text[at]))) {
            ++at;
            continue;
        }
        const auto decoded = textkit::decode_front(text.substr(at));
        at += decoded.length;
        if (decoded.valid && is_right_to_left(fribidi_get_bidi_type(decoded.code))) {
            return true;
        }
    }
    return false;
}

bool first_strong_is_right_to_left(std::string_view paragraph) {
    if (!needs_bidi_layout(paragraph)) {
        return false;
    }
    const auto line = characters(paragraph.substr(0, paragraph.find('\n')));
    std::vector<FriBidiCharType> types(line.size());
    fribidi_get_bidi_types(line.data(), static_cast<FriBidiStrIndex>(line.size()), types.data());
    return fribidi_get_par_direction(types.data(), static_cast<FriBidiStrIndex>(types.size())) ==
           FRIBIDI_PAR_RTL;
}

BidiLayout bidi_layout(std::string_view logical, BaseDirection base) {
    BidiLayout out;
    out.visual.reserve(logical.size());
    bool first = true;
    while (true) {
        const auto end = logical.find('\n');
        auto line = characters(logical.substr(0, end));
        const bool right_to_left = lay_out_paragraph(line, base);
        if (first) {
            out.right_to_left = right_to_left;
            first = false;
        }
        for (const FriBidiChar code : line) {
            textkit::append_utf8(out.visual, static_cast<char32_t>(code));
        }
        if (end == std::string_view::npos) {
            break;
        }
        out.visual += '\n';
        logical.remove_prefix(end + 1);
    }
    return out;
}

DisplayForm display_form(std::string_view logical, BaseDirection base) {
    // Text without a right-to-left character (all of ASCII, Chinese, Cyrillic, …) is shown as it
    // is in a paragraph that is not right to left; telling so is one pass over it, cheaper than
    // a look into a large cache.
    if (base != BaseDirection::RightToLeft && !needs_bidi_layout(logical)) {
        return {logical, false};
    }
    using Cache = std::unordered_map<std::string, BidiLayout, TextHash, std::equal_to<>>;
    thread_local std::array<Cache, 3> caches; // one for each BaseDirection
    Cache& cache = caches[static_cast<std::size_t>(base)];
    auto found = cache.find(logical);
    if (found == cache.end()) {
        if (cache.size() >= CACHE_LIMIT) {
            cache.clear();
        }
        found = cache.emplace(std::string(logical), bidi_layout(logical, base)).first;
    }
    return {found->second.visual, found->second.right_to_left};
}

} // namespace gui
