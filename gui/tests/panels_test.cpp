// Panels tile the window: strips at the top and bottom, the resizable side panel on the right
// and the central area in what is left.
#include "gui/panels.hpp"
#include "gui/testing.hpp"
#include "gui/widgets.hpp"

#include <gtest/gtest.h>

namespace {

using gui::testing::Harness;

void draw_layout() {
    gui::top_panel("top 1", [] {
        gui::space(4);
        gui::label("first");
        gui::space(4);
    });
    gui::top_panel("top 2", [] {
        gui::label("second");
        gui::label("second, line 2");
    });
    gui::bottom_panel("bottom", [] { gui::label("status"); });
    gui::right_side_panel("detail", 480, 96, [] { gui::label("side"); });
    gui::central_panel([] { gui::label("middle"); });
}

float panel_x(const Harness& ui, const char* label) {
    return ui.find(label)->min.x - ImGui::GetStyle().WindowPadding.x;
}

TEST(Panels, TileTheWindowWithoutOverlap) {
    Harness ui(ImVec2(1040, 680));
    ui.settle(draw_layout);
    ASSERT_FALSE(ui.host().needs_another_frame());
    const auto* first = ui.find("first");
    const auto* second = ui.find("second");
    const auto* second2 = ui.find("second, line 2");
    const auto* status = ui.find("status");
    const auto* side = ui.find("side");
    const auto* middle = ui.find("middle");
    EXPECT_EQ(first->panel, "top 1");
    EXPECT_GT(first->min.y, 0.0f);            // the space above the row
    EXPECT_GT(second->min.y, first->max.y);   // second strip below the first
    EXPECT_LT(second2->max.y, middle->min.y); // central starts under both strips
    EXPECT_LE(status->max.y, 680.0f);
    EXPECT_GT(status->min.y, 600.0f); // bottom strip hugs the bottom
    EXPECT_GT(side->min.y, second2->max.y);
    EXPECT_LT(side->min.y, status->min.y);
    EXPECT_FLOAT_EQ(panel_x(ui, "side"), 1040.0f - 480.0f);
    EXPECT_LT(middle->max.x, 1040.0f - 480.0f);
}

TEST(Panels, SidePanelFollowsItsDraggedEdgeWithinLimits) {
    Harness ui(ImVec2(1040, 680));
    ui.settle(draw_layout);
    struct Case {
        float to_x;
        float width;
    };
    const Case cases[] = {
        {1040 - 600, 600}, // wider
        {1040 - 200, 200}, // narrower
        {1035, 96},        // not below the minimum
        {-50, 1040},       // not beyond the window
    };
    for (const auto& c : cases) {
        float edge = panel_x(ui, "side") + 2;
        float y = ui.find("side")->max.y + 40;
        ui.drag(ImVec2(edge, y), ImVec2(c.to_x, y), draw_layout);
        ui.settle(draw_layout);
        EXPECT_FLOAT_EQ(1040.0f - panel_x(ui, "side"), c.width) << "dragged to " << c.to_x;
    }
    // A press away from the edge does not resize.
    float before = panel_x(ui, "side");
    ui.drag(ImVec2(before + 40, 300), ImVec2(before - 100, 300), draw_layout);
    ui.settle(draw_layout);
    EXPECT_FLOAT_EQ(panel_x(ui, "side"), before);
}

} // namespace
