// Fonts: the desktop's sans-serif face found through fontconfig (DejaVu Sans when fontconfig
// finds nothing), with a bold face of the same family for strong labels, and fontconfig's
// fallback list for every character those faces lack.
//
// Glyphs are loaded for the characters the window draws. Texts reach ImGui through
// `FontStore::want` (the widgets of gui/widgets.hpp do that), which notes every character that
// is not in the atlas yet; between frames `update` rasterises the noted characters with
// FreeType, a few milliseconds' worth at a time, and rebuilds the atlas with them, at most
// REBUILD_INTERVAL apart. A character that no installed font covers is drawn as the
// missing-glyph mark, a hollow box that differs from U+FFFD (the mark of bytes that are not
// UTF-8). ImGui's characters are 16-bit here, so characters outside the Basic Multilingual
// Plane cannot be loaded at all: `drawable` turns each of them into the mark.
#pragma once

#include <imgui.h>

#include <bitset>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The codepoint under which the atlas keeps the missing-glyph mark. U+FFFE is a noncharacter
// that no font covers, so a U+FFFE in a text rightly shows the mark too.
inline constexpr ImWchar MISSING_GLYPH = 0xFFFE;

// `text` as ImGui can draw it: every character outside the Basic Multilingual Plane becomes
// MISSING_GLYPH (ImGui would show U+FFFD). Returns `text` itself when nothing needs changing,
// else a view of `storage`, which then holds the changed copy.
std::string_view drawable(std::string_view text, std::string& storage);

class FontStore {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds REBUILD_INTERVAL{250};
    // Rasterising in one `update` stops after this long; the rest waits for the next frame.
    static constexpr std::chrono::milliseconds RASTER_BUDGET{4};

    // Fills `atlas` (which must outlive the store) with the faces at `pixel_size` and builds it
    // with the glyphs the window's own texts need (Latin, Greek, Cyrillic, punctuation).
    FontStore(ImFontAtlas& atlas, float pixel_size);
    ~FontStore();
    FontStore(const FontStore&) = delete;
    FontStore& operator=(const FontStore&) = delete;

    // Valid until the next rebuild (an `update` that returns true, or `set_pixel_size`).
    ImFont* regular() const { return regular_; }
    ImFont* bold() const { return bold_; }
    // Empty when ImGui's built-in font had to do (no font file found at all).
    const std::optional<FontChoice>& choice() const { return choice_; }
    float pixel_size() const { return pixel_size_; }

    // Notes the characters of `text` that `font` (regular() or bold()) does not hold yet.
    void want(const ImFont* font, std::string_view text);

    // Between frames (never between NewFrame and Render): rasterises noted characters and,
    // when due, rebuilds the atlas. Returns true when the atlas was rebuilt, so its texture must
    // be uploaded again.
    bool update(Clock::time_point now);
    // When `update` has work: now for characters waiting to be rasterised, later for glyphs
    // ready but held back by REBUILD_INTERVAL; empty when there is nothing to do.
    std::optional<Clock::time_point> due(Clock::time_point now) const;

    // Rasterises every glyph again at another size (a change of scale); rebuilds at once.
    void set_pixel_size(float pixel_size);

    // How often the atlas was built so far.
    int rebuilds() const { return rebuilds_; }

  private:
    struct Faces;
    struct Glyph;
    struct Slot;
    struct Mark;
    struct Placed;
    // Builds the atlas anew from the faces and the glyphs rasterised so far, in these steps.
    void rebuild(Clock::time_point now);
    void add_faces(float size);
    std::vector<Placed> place_glyphs(const Mark& mark);
    void draw_placed(const std::vector<Placed>& placed, const Mark& mark);
    int slot_of(const ImFont* font) const;

    ImFontAtlas& atlas_;
    float pixel_size_;
    std::optional<FontChoice> choice_;
    std::unique_ptr<Faces> faces_;
    std::vector<Slot> slots_; // 0 regular, 1 bold
    ImFont* regular_ = nullptr;
    ImFont* bold_ = nullptr;
    bool dirty_ = false;
    std::optional<Clock::time_point> last_rebuild_;
    int rebuilds_ = 0;
};

} // namespace gui
