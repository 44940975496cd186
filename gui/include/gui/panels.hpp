// Panels for a window that ImGui fills with nothing but floating windows: each call claims a
// strip of what is left of the window and draws `body` inside it. Call them in this order:
// top panels (from the top down), bottom panels (from the bottom up), side panels, and last
// the central panel, which takes the rest.
//
// Top and bottom panels are as tall as their content was in the previous frame; when that
// changes the shell draws one more frame, so the layout settles without input. They have no
// vertical padding of their own: put the space you want inside `body`.
#pragma once

#include <functional>
#include <string_view>

namespace gui {

void top_panel(std::string_view id, const std::function<void()>& body);
void bottom_panel(std::string_view id, const std::function<void()>& body);

// Resizable by dragging its left edge. Widths are in points. The panel starts `default_width`
// wide, but at most `most_share` of the window's width; a width the user drags to is kept as
// that share of the window, for the life of the window. It is never narrower than `min_width`
// or than `least_pixels` (what its content needs, in window coordinates), room permitting.
void right_side_panel(std::string_view id, float default_width, float min_width,
                      const std::function<void()>& body, float most_share = 1.0f,
                      float least_pixels = 0.0f);

void central_panel(const std::function<void()>& body);

} // namespace gui
