// Dark and light styles and the colours named by meaning.
//
// Both styles are ImGui's own with the few colours changed that would put text below a contrast
// of 4.5:1 (the WCAG level for body text): the dimmed text of the light style (#999 on #F0F0F0
// is 2.5:1), the bright blue of hovered and pressed buttons and rows under white text in the
// dark style, and the faded text of disabled widgets. Controls and the focus ring keep 3:1
// against the panel (the level for what is not text): the light style's fields and boxes, white
// on #F0F0F0, get a border; its focus ring is a darker blue. A selected row is an opaque colour
// of its own, well apart from the translucent hover (ImGui's selection was fainter than its
// hover in the dark style and the colour of the table's header in the light one).
#include "gui/theme.hpp"

#include "gui/host.hpp"

#include <algorithm>
#include <cmath>

namespace gui {

namespace {

// ImGui's blue, darkened so that white text on it keeps 4.5:1.
const ImVec4 DARK_HOVERED(0.17f, 0.40f, 0.70f, 1.00f);
const ImVec4 DARK_ACTIVE(0.12f, 0.33f, 0.62f, 1.00f);
const ImVec4 DARK_SELECTION(0.17f, 0.40f, 0.70f, 1.00f);
const ImVec4 DARK_HOVER(0.26f, 0.59f, 0.98f, 0.22f);
const ImVec4 LIGHT_SELECTION(0.55f, 0.72f, 0.95f, 1.00f);
const ImVec4 LIGHT_HOVER(0.26f, 0.59f, 0.98f, 0.16f);
const ImVec4 LIGHT_BORDER(0.45f, 0.45f, 0.45f, 1.00f);
const ImVec4 LIGHT_FOCUS(0.10f, 0.35f, 0.75f, 1.00f);

double linear(float c) {
    return c <= 0.04045f ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(ImVec4 c) {
    return 0.2126 * linear(c.x) + 0.7152 * linear(c.y) + 0.0722 * linear(c.z);
}

} // namespace

void apply_theme(ThemePreference theme) {
    ImGuiStyle& style = ImGui::GetStyle();
    ImVec4* colours = style.Colors;
    if (theme == ThemePreference::Light) {
        ImGui::StyleColorsLight(&style);
        colours[ImGuiCol_TextDisabled] = ImVec4(0.32f, 0.32f, 0.32f, 1.00f);
        colours[ImGuiCol_Border] = LIGHT_BORDER;
        colours[ImGuiCol_NavHighlight] = LIGHT_FOCUS;
    } else {
        ImGui::StyleColorsDark(&style);
        colours[ImGuiCol_TextDisabled] = ImVec4(0.64f, 0.64f, 0.64f, 1.00f);
        colours[ImGuiCol_ButtonHovered] = DARK_HOVERED;
        colours[ImGuiCol_ButtonActive] = DARK_ACTIVE;
        colours[ImGuiCol_HeaderHovered] =
            ImVec4(DARK_HOVERED.x, DARK_HOVERED.y, DARK_HOVERED.z, 0.80f);
        colours[ImGuiCol_HeaderActive] = DARK_ACTIVE;
    }
    apply_theme_sizes(theme);
}

void apply_theme_sizes(ThemePreference theme) {
    ImGuiStyle& style = ImGui::GetStyle();
    // Disabled widgets fade less than ImGui's 0.6, so their text stays readable; they are told
    // apart by their look instead (gui/widgets.cpp).
    style.DisabledAlpha = DISABLED_ALPHA;
    style.FrameBorderSize = theme == ThemePreference::Light ? 1.0f : 0.0f;
}

ImVec4 selection_colour() {
    return current_theme() == ThemePreference::Light ? LIGHT_SELECTION : DARK_SELECTION;
}

ImVec4 panel_border_colour() {
    return current_theme() == ThemePreference::Light ? ImVec4(0.0f, 0.0f, 0.0f, 0.30f)
                                                     : ImGui::GetStyle().Colors[ImGuiCol_Border];
}

ImVec4 hover_colour() {
    return current_theme() == ThemePreference::Light ? LIGHT_HOVER : DARK_HOVER;
}

ThemePreference current_theme() {
    return Host::current().theme();
}

ImVec4 error_colour() {
    return error_colour(current_theme());
}

ImVec4 error_colour(ThemePreference theme) {
    return theme == ThemePreference::Light ? ImVec4(0.70f, 0.05f, 0.05f, 1.0f)
                                           : ImVec4(1.0f, 0.45f, 0.43f, 1.0f);
}

ImVec4 warning_colour() {
    return warning_colour(current_theme());
}

ImVec4 warning_colour(ThemePreference theme) {
    return theme == ThemePreference::Light ? ImVec4(0.55f, 0.33f, 0.0f, 1.0f)
                                           : ImVec4(1.0f, 0.76f, 0.30f, 1.0f);
}

ImVec4 weak_colour() {
    return ImGui::GetStyle().Colors[ImGuiCol_TextDisabled];
}

ImVec4 over(ImVec4 top, ImVec4 below) {
    const float a = top.w;
    return ImVec4(top.x * a + below.x * (1 - a), top.y * a + below.y * (1 - a),
                  top.z * a + below.z * (1 - a), 1.0f);
}

double contrast_ratio(ImVec4 a, ImVec4 b) {
    double la = luminance(a);
    double lb = luminance(b);
    if (la < lb) {
        std::swap(la, lb);
    }
    return (la + 0.05) / (lb + 0.05);
}

} // namespace gui
