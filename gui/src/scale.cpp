// Scale from DPI and the Xft.dpi resource.
#include "gui/scale.hpp"

#include "textkit/space.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace gui {

float scale_from_dpi(float dpi) {
    // Written as a negated comparison so that NaN, like zero and negative values, falls back to
    // scale 1.
    if (!(dpi > 0)) {
        return 1.0f;
    }
    // Rounds to the nearest quarter: 110 / 96 * 4 is about 4.58, rounds to 5 and gives 1.25. A 72
    // dpi screen gives 0.75, raised to 1.
    return std::clamp(std::round(dpi / 96.0f * 4.0f) / 4.0f, 1.0f, 4.0f);
}

std::optional<float> xft_dpi(std::string_view resources) {
    std::optional<float> found;
    while (!resources.empty()) {
        std::size_t end = resources.find('\n');
        std::string_view line = resources.substr(0, end);
        // Without the npos case, npos + 1 would wrap to 0 and an unterminated last line would be
        // read forever.
        resources = end == std::string_view::npos ? std::string_view{} : resources.substr(end + 1);
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos ||
            textkit::trim_ascii(line.substr(0, colon)) != "Xft.dpi") {
            continue;
        }
        std::string_view value = textkit::trim_ascii(line.substr(colon + 1));
        float dpi = 0;
        auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), dpi);
        // A value that does not parse or is not positive leaves an earlier good entry standing.
        if (ec == std::errc() && dpi > 0) {
            found = dpi; // the last entry wins, as in Xlib's database
        }
    }
    return found;
}

} // namespace gui
