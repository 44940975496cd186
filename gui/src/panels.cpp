// Panels carved out of the window, one borderless ImGui window each.
#include "gui/panels.hpp"

#include "gui/host.hpp"
#include "gui/theme.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace gui {

namespace {

constexpr ImGuiWindowFlags PANEL_FLAGS = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus;
constexpr ImGuiWindowFlags STRIP_FLAGS =
    PANEL_FLAGS | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;

// Width of the grip along the side panel's left edge, in points.
constexpr float GRIP_POINTS = 6.0f;

void begin_panel(const std::string& name, ImVec2 pos, ImVec2 size, ImGuiWindowFlags flags,
                 ImVec2 padding) {
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::PushStyleColor(ImGuiCol_Border, panel_border_colour());
    ImGui::Begin(name.c_str(), nullptr, flags);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
}

// Height of what the current window's body drew, plus the window's own padding.
float content_height() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    return std::ceil(window->DC.CursorMaxPos.y - window->Pos.y + window->WindowPadding.y);
}

// Draws a strip across the window, at the top or at the bottom of what is left.
void strip(std::string_view id, bool top, const std::function<void()>& body) {
    Host& host = Host::current();
    auto& layout = host.layout();
    std::string name(id);
    const ImGuiStyle& style = ImGui::GetStyle();
    float guess = ImGui::GetFrameHeightWithSpacing();
    auto [it, fresh] = layout.sizes.try_emplace(name, guess);
    float height = std::min(it->second, layout.max.y - layout.min.y);
    ImVec2 pos(layout.min.x, top ? layout.min.y : layout.max.y - height);
    begin_panel(name, pos, ImVec2(layout.max.x - layout.min.x, height), STRIP_FLAGS,
                ImVec2(style.WindowPadding.x, 0.0f));
    body();
    float measured = content_height();
    ImGui::End();
    if (fresh || std::abs(measured - it->second) >= 1.0f) {
        it->second = measured;
        host.mark_unsettled();
    }
    if (top) {
        layout.min.y += height;
    } else {
        layout.max.y -= height;
    }
}

} // namespace

void top_panel(std::string_view id, const std::function<void()>& body) {
    strip(id, true, body);
}

void bottom_panel(std::string_view id, const std::function<void()>& body) {
    strip(id, false, body);
}

void right_side_panel(std::string_view id, float default_width, float min_width,
                      const std::function<void()>& body, float most_share, float least_pixels) {
    Host& host = Host::current();
    auto& layout = host.layout();
    std::string name(id);
    float scale = host.scale();
    float available = std::max(1.0f, layout.max.x - layout.min.x);
    float least = std::min(std::max(min_width * scale, least_pixels), available);
    auto share = layout.shares.find(name);
    float width = share != layout.shares.end()
                      ? share->second * available
                      : std::min(default_width * scale, most_share * available);
    width = std::clamp(width, least, std::max(least, available));
    ImVec2 pos(layout.max.x - width, layout.min.y);
    float height = layout.max.y - layout.min.y;
    begin_panel(name, pos, ImVec2(width, height), PANEL_FLAGS, ImGui::GetStyle().WindowPadding);

    // The grip: an item on the left edge that is not laid out, so it takes no room.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImRect grip(pos, ImVec2(pos.x + GRIP_POINTS * scale, pos.y + height));
    ImGuiID grip_id = window->GetID("##panel-resize");
    ImGui::PushClipRect(grip.Min, grip.Max, false);
    ImGui::ItemAdd(grip, grip_id, nullptr, ImGuiItemFlags_NoNav);
    bool hovered = false;
    bool held = false;
    ImGui::ButtonBehavior(grip, grip_id, &hovered, &held);
    if (hovered || held) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        window->DrawList->AddLine(
            ImVec2(pos.x + 1, pos.y), ImVec2(pos.x + 1, pos.y + height),
            ImGui::GetColorU32(held ? ImGuiCol_SeparatorActive : ImGuiCol_SeparatorHovered),
            2.0f * scale);
    }
    ImGui::PopClipRect();

    body();
    ImGui::End();
    // The user's choice is kept as a share of the window: only a drag changes it, and a window
    // made smaller and then larger again shows the panel as wide as it was.
    if (held) {
        // Dragging the left edge left widens the panel: follow the mouse, not its delta, so
        // the edge stays under the pointer even after hitting a limit.
        const float wanted =
            std::clamp(layout.max.x - ImGui::GetIO().MousePos.x, least, std::max(least, available));
        if (wanted != width) {
            layout.shares[name] = wanted / available;
            host.mark_unsettled();
        }
    }
    layout.max.x -= width;
}

void central_panel(const std::function<void()>& body) {
    auto& layout = Host::current().layout();
    begin_panel("central", layout.min,
                ImVec2(layout.max.x - layout.min.x, layout.max.y - layout.min.y), PANEL_FLAGS,
                ImGui::GetStyle().WindowPadding);
    body();
    ImGui::End();
    layout.min = layout.max;
}

} // namespace gui
