// Colours the program asks for by meaning rather than by value; they follow the theme in force.
#pragma once

#include "gui/context.hpp"

#include <imgui.h>

namespace gui {

// Replaces ImGui's style colours for `theme`. FollowSystem is ImGui's own default (dark).
void apply_theme(ThemePreference theme);

// The theme whose colours are in force in the current frame.
ThemePreference current_theme();

ImVec4 error_colour();
ImVec4 weak_colour();

} // namespace gui
