// The desktop's scale for text and panels: on X11 the Xft.dpi resource, else the display's DPI;
// on Wayland the compositor scales the window itself and SDL reports the output's scale as the
// drawable's pixel density.
#pragma once

#include <optional>
#include <string_view>

namespace gui {

// Points to window coordinates for a DPI: 96 is 1, in steps of a quarter, from 1 to 4.
float scale_from_dpi(float dpi);

// The Xft.dpi value of an X resource database text ("Xft.dpi:\t192\n..."), if it has one.
std::optional<float> xft_dpi(std::string_view resources);

} // namespace gui
