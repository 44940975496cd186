// The desktop's scale: from the Xft.dpi resource and from a display's DPI.
#include "gui/scale.hpp"

#include <gtest/gtest.h>

namespace {

// Runs two tables of inputs through xft_dpi and scale_from_dpi. A later Xft.dpi line overrides an
// earlier one, and a longer key or a value that is no number gives nullopt.
TEST(Scale, XftDpiIsReadFromTheResourceDatabase) {
    struct Case {
        std::string_view resources;
        std::optional<float> dpi;
    };
    const Case cases[] = {
        {"Xft.dpi:\t192\n", 192.0f},
        {"Xcursor.size:\t24\nXft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144.0f},
        {"Xft.dpi: 120", 120.0f},
        {"Xft.dpi:\t96\nXft.dpi:\t192\n", 192.0f},
        {"Xft.dpix:\t192\n", std::nullopt},
        {"Xft.dpi:\tlarge\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.dpi, gui::xft_dpi(c.resources)) << c.resources;
    }
}

TEST(Scale, DpiGivesTheScaleInQuarterSteps) {
    struct Case {
        float dpi;
        float scale;
    };
    // 110 / 96 is about 1.15 and becomes 1.25; 72 would be 0.75 but stays at 1, as do zero and
    // negative values, and 1000 is capped at 4.
    const Case cases[] = {{96, 1.0f}, {192, 2.0f}, {144, 1.5f}, {120, 1.25f}, {110, 1.25f},
                          {72, 1.0f}, {0, 1.0f},   {-5, 1.0f},  {384, 4.0f},  {1000, 4.0f}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(c.scale, gui::scale_from_dpi(c.dpi)) << c.dpi;
    }
}

} // namespace
