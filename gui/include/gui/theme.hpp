// Colours the program asks for by meaning rather than by value; they follow the theme in force.
#pragma once

#include "gui/context.hpp"

#include <imgui.h>

namespace gui {

// How much of a disabled widget's colours shows (ImGui's style.DisabledAlpha).
inline constexpr float DISABLED_ALPHA = 0.85f;

// Replaces ImGui's style colours for `theme`. FollowSystem is ImGui's own default (dark).
void apply_theme(ThemePreference theme);
// The sizes that belong to the theme (the border around fields and boxes of the light style,
// the fading of disabled widgets), put back after the style's sizes were scaled anew.
void apply_theme_sizes(ThemePreference theme);

// A selected row or list item, and one under the pointer: the selection stands out more than
// the hover, and the text on either keeps 4.5:1.
ImVec4 selection_colour();
ImVec4 hover_colour();
// The edges of the window's panels: fainter than the border of fields and boxes, which the light
// style draws strongly.
ImVec4 panel_border_colour();

// The theme whose colours are in force in the current frame.
ThemePreference current_theme();

ImVec4 error_colour();
ImVec4 error_colour(ThemePreference theme);
ImVec4 weak_colour();
// Something the user should act on that is not an error (a run that stopped at its cap).
ImVec4 warning_colour();
ImVec4 warning_colour(ThemePreference theme);

// `top` drawn over the opaque colour `below` (alpha blending); the result is opaque.
ImVec4 over(ImVec4 top, ImVec4 below);
// The WCAG contrast ratio of two opaque colours, from 1 to 21.
double contrast_ratio(ImVec4 a, ImVec4 b);

} // namespace gui
