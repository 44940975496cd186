// Fonts: the desktop's sans-serif face found through fontconfig, rendered by FreeType, with a
// bold face of the same family for strong labels; DejaVu Sans when fontconfig finds nothing.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>

namespace gui {

struct FontFile {
    std::string path;
    int index = 0;          // face index inside a collection file
    bool synthetic = false; // no real bold face: FreeType emboldens the regular one
};

struct FontChoice {
    FontFile regular;
    FontFile bold;
};

// What fontconfig offers for "sans-serif" (regular and bold of one family), else DejaVu Sans;
// nothing when not even that is installed.
std::optional<FontChoice> choose_fonts();

// The glyph ranges loaded: Latin-1, Latin Extended-A and -B, Greek, Cyrillic, General
// Punctuation and the replacement character U+FFFD. Zero-terminated pairs.
const ImWchar* glyph_ranges();

struct LoadedFonts {
    ImFont* regular = nullptr;
    ImFont* bold = nullptr;
    std::optional<FontChoice> choice; // empty when ImGui's built-in font had to do
};

// Adds the fonts to `atlas` (FreeType builder) at `pixel_size` and builds it.
LoadedFonts load_fonts(ImFontAtlas& atlas, float pixel_size);

} // namespace gui
