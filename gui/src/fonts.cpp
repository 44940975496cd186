// Font lookup through fontconfig, glyphs rasterised by FreeType on demand, and the atlas that
// ImGui draws from.
//
// ImGui's own FreeType builder rasterises only printable ASCII; every other glyph is rasterised
// here, kept, and handed to the atlas as a custom rectangle glyph on each rebuild. So a rebuild
// costs packing and copying rather than rasterising everything again, and glyphs are found in
// the face chain "primary face, then fontconfig's fallback list" one character at a time. The
// vertical metrics follow ImGui's FreeType builder (a size request of the real dimension, the
// ascender rounded up), so both kinds of glyph sit on one baseline.
#include "gui/fonts.hpp"

#include "textkit/utf8.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

namespace gui {

namespace {

const char* const DEJAVU_REGULAR = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const DEJAVU_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// ImGui's builder rasterises these itself: the characters of almost every text.
const ImWchar ASCII_RANGE[] = {0x0020, 0x007E, 0};

// Loaded before the first frame: what the window's English and German texts and the display
// form of paths use beyond ASCII. Everything else comes when a frame draws it.
constexpr std::pair<ImWchar, ImWchar> FIRST_FRAME_RANGES[] = {
    {0x00A0, 0x00FF}, // Latin-1 Supplement
    {0x2010, 0x2027}, // dashes, quotation marks, "…"
    {0xFFFD, 0xFFFD}, // the replacement character of names that are not UTF-8
};

struct Match {
    std::string path;
    std::string family;
    int index = 0;
    int weight = FC_WEIGHT_REGULAR;
};

// Only scalable outline fonts: bitmap faces would look wrong at any other size.
std::optional<Match> match(FcConfig* config, const char* family, int weight) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, weight);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (found == nullptr) {
        return std::nullopt;
    }
    std::optional<Match> out;
    FcChar8* file = nullptr;
    FcChar8* name = nullptr;
    FcBool scalable = FcFalse;
    if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch &&
        FcPatternGetBool(found, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable) {
        Match m;
        m.path = reinterpret_cast<const char*>(file);
        if (FcPatternGetString(found, FC_FAMILY, 0, &name) == FcResultMatch) {
            m.family = reinterpret_cast<const char*>(name);
        }
        FcPatternGetInteger(found, FC_INDEX, 0, &m.index);
        FcPatternGetInteger(found, FC_WEIGHT, 0, &m.weight);
        out = m;
    }
    FcPatternDestroy(found);
    return out;
}

std::optional<FontChoice> from_fontconfig(FcConfig* config) {
    auto regular = match(config, "sans-serif", FC_WEIGHT_REGULAR);
    if (!regular || !std::filesystem::exists(regular->path)) {
        return std::nullopt;
    }
    FontChoice choice;
    choice.regular = {regular->path, regular->index, false};
    // The bold face must come from the same family; otherwise embolden the regular one.
    auto bold = match(config, regular->family.c_str(), FC_WEIGHT_BOLD);
    if (bold && bold->family == regular->family && bold->weight >= FC_WEIGHT_DEMIBOLD &&
        std::filesystem::exists(bold->path)) {
        choice.bold = {bold->path, bold->index, false};
    } else {
        choice.bold = {regular->path, regular->index, true};
    }
    return choice;
}

std::optional<FontChoice> dejavu() {
    std::error_code ec;
    if (!std::filesystem::exists(DEJAVU_REGULAR, ec)) {
        return std::nullopt;
    }
    FontChoice choice;
    choice.regular = {DEJAVU_REGULAR, 0, false};
    if (std::filesystem::exists(DEJAVU_BOLD, ec)) {
        choice.bold = {DEJAVU_BOLD, 0, false};
    } else {
        choice.bold = {DEJAVU_REGULAR, 0, true};
    }
    return choice;
}

std::vector<unsigned char> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int ceil_26_6(FT_Pos value) {
    return static_cast<int>((value + 63) >> 6);
}

} // namespace

std::optional<FontChoice> choose_fonts() {
    // A private configuration, released at the end, rather than fontconfig's process-wide one.
    if (FcConfig* config = FcInitLoadConfigAndFonts()) {
        auto choice = from_fontconfig(config);
        FcConfigDestroy(config);
        if (choice) {
            return choice;
        }
    }
    return dejavu();
}

std::string_view drawable(std::string_view text, std::string& storage) {
    // Only a four-byte sequence (its first byte is F0..F4) can hold a character beyond U+FFFF.
    auto first = std::find_if(text.begin(), text.end(),
                              [](char c) { return static_cast<unsigned char>(c) >= 0xF0; });
    if (first == text.end()) {
        return text;
    }
    storage.assign(text.begin(), first);
    for (std::size_t at = static_cast<std::size_t>(first - text.begin()); at < text.size();) {
        const textkit::Decoded d = textkit::decode_front(text.substr(at));
        if (d.valid && d.code > 0xFFFF) {
            textkit::append_utf8(storage, MISSING_GLYPH);
        } else {
            storage.append(text.substr(at, d.length)); // ImGui draws U+FFFD for invalid bytes
        }
        at += d.length;
    }
    return storage;
}

// A rasterised glyph: an 8-bit coverage bitmap and where it sits relative to the pen.
struct FontStore::Glyph {
    std::vector<unsigned char> pixels;
    int width = 0;
    int height = 0;
    int left = 0; // from the pen to the bitmap's left edge
    int top = 0;  // from the baseline up to the bitmap's top edge
    float advance = 0;
};

// What one ImFont (regular or bold) holds or waits for.
struct FontStore::Slot {
    std::bitset<0x10000> seen;       // noted once: loaded, waiting or covered by no font
    std::vector<ImWchar> pending;    // noted, not rasterised yet
    std::map<ImWchar, Glyph> glyphs; // rasterised, put into the atlas on each rebuild
    int ascent = 0;                  // of the slot's primary face, in pixels
};

// FreeType faces: the two primary faces and, looked up the first time a character is not in
// them, fontconfig's fallback list for "sans-serif".
struct FontStore::Faces {
    struct Fallback {
        std::string path;
        int index = 0;
        FcCharSet* charset = nullptr; // owned by `config`
    };

    FT_Library library = nullptr;
    FcConfig* config = nullptr;
    std::optional<FontChoice> choice;
    std::vector<unsigned char> regular_data; // the primary faces, for ImGui's builder
    std::vector<unsigned char> bold_data;
    std::map<std::pair<std::string, int>, FT_Face> open;
    std::optional<std::vector<Fallback>> fallbacks;
    int pixel_height = 0;

    Faces() {
        if (FT_Init_FreeType(&library) != 0) {
            library = nullptr;
        }
        config = FcInitLoadConfigAndFonts();
        if (config != nullptr) {
            choice = from_fontconfig(config);
        }
        if (!choice) {
            choice = dejavu();
        }
        if (choice) {
            regular_data = read_file(choice->regular.path);
            bold_data = choice->bold.path == choice->regular.path ? regular_data
                                                                  : read_file(choice->bold.path);
            if (regular_data.empty() || bold_data.empty()) {
                choice.reset();
            }
        }
    }

    ~Faces() {
        for (auto& [key, face] : open) {
            if (face != nullptr) {
                FT_Done_Face(face);
            }
        }
        if (library != nullptr) {
            FT_Done_FreeType(library);
        }
        if (config != nullptr) {
            FcConfigDestroy(config);
        }
    }

    Faces(const Faces&) = delete;
    Faces& operator=(const Faces&) = delete;

    void size_face(FT_Face face) const {
        FT_Size_RequestRec request{};
        request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
        request.height = static_cast<FT_Long>(pixel_height) * 64;
        FT_Request_Size(face, &request);
    }

    void set_pixel_height(int height) {
        pixel_height = height;
        for (auto& [key, face] : open) {
            if (face != nullptr) {
                size_face(face);
            }
        }
    }

    FT_Face face(const std::string& path, int index) {
        auto key = std::make_pair(path, index);
        auto found = open.find(key);
        if (found != open.end()) {
            return found->second;
        }
        FT_Face face = nullptr;
        if (library == nullptr || FT_New_Face(library, path.c_str(), index, &face) != 0) {
            face = nullptr;
        } else {
            FT_Select_Charmap(face, FT_ENCODING_UNICODE);
            size_face(face);
        }
        open.emplace(key, face);
        return face;
    }

    const std::vector<Fallback>& fallback_list() {
        if (fallbacks) {
            return *fallbacks;
        }
        fallbacks.emplace();
        if (config == nullptr) {
            return *fallbacks;
        }
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcFontSet* set = FcFontSort(config, pattern, FcTrue, nullptr, &result);
        FcPatternDestroy(pattern);
        if (set == nullptr) {
            return *fallbacks;
        }
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            FcCharSet* charset = nullptr;
            FcBool scalable = FcFalse;
            int index = 0;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch ||
                FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch ||
                (FcPatternGetBool(set->fonts[i], FC_SCALABLE, 0, &scalable) == FcResultMatch &&
                 !scalable)) {
                continue;
            }
            FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
            fallbacks->push_back(
                {reinterpret_cast<const char*>(file), index, FcCharSetCopy(charset)});
        }
        FcFontSetDestroy(set);
        return *fallbacks;
    }

    void release_fallbacks() {
        if (fallbacks) {
            for (auto& f : *fallbacks) {
                FcCharSetDestroy(f.charset);
            }
        }
    }

    // Rasterises `c` from `face`; empty when the face lacks it or has no outline for it.
    static std::optional<Glyph> render(FT_Face face, unsigned c, bool embolden) {
        if (face == nullptr) {
            return std::nullopt;
        }
        FT_UInt index = FT_Get_Char_Index(face, c);
        if (index == 0 ||
            FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) != 0) {
            return std::nullopt;
        }
        FT_GlyphSlot slot = face->glyph;
        if (slot->format != FT_GLYPH_FORMAT_OUTLINE) {
            return std::nullopt;
        }
        if (embolden) {
            FT_GlyphSlot_Embolden(slot);
        }
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0 ||
            slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
            return std::nullopt;
        }
        Glyph glyph;
        glyph.width = static_cast<int>(slot->bitmap.width);
        glyph.height = static_cast<int>(slot->bitmap.rows);
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        glyph.advance = static_cast<float>(ceil_26_6(slot->advance.x));
        glyph.pixels.resize(static_cast<std::size_t>(glyph.width) * glyph.height);
        for (int y = 0; y < glyph.height; ++y) {
            std::memcpy(glyph.pixels.data() + static_cast<std::size_t>(y) * glyph.width,
                        slot->bitmap.buffer + static_cast<std::ptrdiff_t>(y) * slot->bitmap.pitch,
                        static_cast<std::size_t>(glyph.width));
        }
        return glyph;
    }

    // The first face of the chain that has `c`: the slot's primary face, then the fallbacks.
    std::optional<Glyph> glyph_for(int slot, unsigned c) {
        if (!choice) {
            return std::nullopt;
        }
        const FontFile& primary = slot == 0 ? choice->regular : choice->bold;
        if (auto glyph = render(face(primary.path, primary.index), c, primary.synthetic)) {
            return glyph;
        }
        for (const auto& fallback : fallback_list()) {
            if (!FcCharSetHasChar(fallback.charset, c) ||
                (fallback.path == primary.path && fallback.index == primary.index)) {
                continue;
            }
            if (auto glyph = render(face(fallback.path, fallback.index), c, slot == 1)) {
                return glyph;
            }
        }
        return std::nullopt;
    }

    int ascent(int slot) {
        if (!choice) {
            return static_cast<int>(std::lround(pixel_height * 0.8));
        }
        const FontFile& primary = slot == 0 ? choice->regular : choice->bold;
        FT_Face f = face(primary.path, primary.index);
        return f != nullptr ? ceil_26_6(f->size->metrics.ascender)
                            : static_cast<int>(std::lround(pixel_height * 0.8));
    }
};

FontStore::FontStore(ImFontAtlas& atlas, float pixel_size)
    : atlas_(atlas), pixel_size_(pixel_size), faces_(std::make_unique<Faces>()), slots_(2) {
    choice_ = faces_->choice;
    set_pixel_size(pixel_size);
}

FontStore::~FontStore() {
    faces_->release_fallbacks();
}

void FontStore::set_pixel_size(float pixel_size) {
    pixel_size_ = pixel_size;
    // ImGui's builder asks FreeType for whole pixels; so do the glyphs rasterised here.
    faces_->set_pixel_height(std::max(1, static_cast<int>(pixel_size)));
    for (int s = 0; s < 2; ++s) {
        Slot& slot = slots_[static_cast<std::size_t>(s)];
        slot.ascent = faces_->ascent(s);
        std::vector<ImWchar> again;
        for (const auto& [c, glyph] : slot.glyphs) {
            again.push_back(c);
        }
        if (again.empty() && slot.seen.none()) {
            for (auto [first, last] : FIRST_FRAME_RANGES) {
                for (unsigned c = first; c <= last; ++c) {
                    again.push_back(static_cast<ImWchar>(c));
                }
            }
        }
        again.insert(again.end(), slot.pending.begin(), slot.pending.end());
        slot.pending.clear();
        slot.glyphs.clear();
        for (ImWchar c : again) {
            slot.seen.set(c);
            if (auto glyph = faces_->glyph_for(s, c)) {
                slot.glyphs.emplace(c, std::move(*glyph));
            }
        }
    }
    rebuild(Clock::now());
    // A change of size is not an on-demand rebuild: the next new character need not wait.
    last_rebuild_.reset();
}

int FontStore::slot_of(const ImFont* font) const {
    if (font == regular_) {
        return 0;
    }
    if (font == bold_) {
        return 1;
    }
    return -1;
}

void FontStore::want(const ImFont* font, std::string_view text) {
    const int s = slot_of(font);
    if (s < 0 || !choice_) {
        return;
    }
    Slot& slot = slots_[static_cast<std::size_t>(s)];
    const char* at = text.data();
    const char* end = at + text.size();
    // ImGui's own decoder, so that exactly the characters ImGui will look up are noted.
    while (at < end) {
        if (static_cast<unsigned char>(*at) < 0x80) {
            ++at; // printable ASCII is always there; control characters have no glyph to load
            continue;
        }
        unsigned c = 0;
        at += ImTextCharFromUtf8(&c, at, end);
        if (c > 0xFFFF || c == MISSING_GLYPH || slot.seen.test(c)) {
            continue;
        }
        slot.seen.set(c);
        slot.pending.push_back(static_cast<ImWchar>(c));
    }
}

bool FontStore::update(Clock::time_point now) {
    const auto started = Clock::now();
    bool out_of_time = false;
    for (int s = 0; s < 2 && !out_of_time; ++s) {
        Slot& slot = slots_[static_cast<std::size_t>(s)];
        std::size_t done = 0;
        while (done < slot.pending.size()) {
            ImWchar c = slot.pending[done++];
            if (auto glyph = faces_->glyph_for(s, c)) {
                slot.glyphs.emplace(c, std::move(*glyph));
                dirty_ = true;
            }
            if (done % 8 == 0 && Clock::now() - started >= RASTER_BUDGET) {
                out_of_time = true;
                break;
            }
        }
        slot.pending.erase(slot.pending.begin(),
                           slot.pending.begin() + static_cast<std::ptrdiff_t>(done));
    }
    if (dirty_ && (!last_rebuild_ || now - *last_rebuild_ >= REBUILD_INTERVAL)) {
        rebuild(now);
        return true;
    }
    return false;
}

std::optional<FontStore::Clock::time_point> FontStore::due(Clock::time_point now) const {
    for (const Slot& slot : slots_) {
        if (!slot.pending.empty()) {
            return now;
        }
    }
    if (!dirty_) {
        return std::nullopt;
    }
    if (!last_rebuild_) {
        return now;
    }
    return std::max(now, *last_rebuild_ + REBUILD_INTERVAL);
}

// The missing-glyph mark: a hollow box about as high as a capital letter, its edges `stroke`
// pixels wide.
struct FontStore::Mark {
    int stroke;
    int width;
    int height;

    explicit Mark(float size)
        : stroke(std::max(1, static_cast<int>(std::lround(size / 15.0f)))),
          width(std::max(3 * stroke, static_cast<int>(std::lround(size * 0.5f)))),
          height(std::max(3 * stroke, static_cast<int>(std::lround(size * 0.7f)))) {}
};

// A rectangle of the atlas and the glyph that is drawn into it.
struct FontStore::Placed {
    int rect;
    const Glyph* glyph; // null: the mark
};

namespace {

// Characters without a glyph draw the mark (ImGui would pick U+FFFD, then '?').
void fall_back_to_mark(ImFont* font) {
    const ImFontGlyph* mark = font->FindGlyphNoFallback(MISSING_GLYPH);
    if (mark == nullptr) {
        return;
    }
    font->FallbackChar = MISSING_GLYPH;
    font->FallbackGlyph = mark;
    font->FallbackAdvanceX = mark->AdvanceX;
    for (int c = 0; c < font->IndexLookup.Size && c < font->IndexAdvanceX.Size; ++c) {
        if (font->IndexLookup[c] == static_cast<ImWchar>(-1)) {
            font->IndexAdvanceX[c] = mark->AdvanceX;
        }
    }
}

} // namespace

void FontStore::rebuild(Clock::time_point now) {
    atlas_.Clear();
    atlas_.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas_.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    const float size = static_cast<float>(faces_->pixel_height);
    add_faces(size);
    const Mark mark(size);
    const std::vector<Placed> placed = place_glyphs(mark);
    atlas_.Build();
    draw_placed(placed, mark);
    for (ImFont* font : {regular_, bold_}) {
        fall_back_to_mark(font);
    }
    // The renderer uploads the texture in this form; a headless frame only needs it built.
    unsigned char* rgba = nullptr;
    int width = 0;
    int height = 0;
    atlas_.GetTexDataAsRGBA32(&rgba, &width, &height);
    dirty_ = false;
    last_rebuild_ = now;
    ++rebuilds_;
}

// The chosen regular and bold faces with their ASCII glyphs, or ImGui's own font for both.
void FontStore::add_faces(float size) {
    if (choice_) {
        ImFontConfig regular;
        regular.FontDataOwnedByAtlas = false;
        regular.FontNo = choice_->regular.index;
        regular_ = atlas_.AddFontFromMemoryTTF(faces_->regular_data.data(),
                                               static_cast<int>(faces_->regular_data.size()), size,
                                               &regular, ASCII_RANGE);
        ImFontConfig bold;
        bold.FontDataOwnedByAtlas = false;
        bold.FontNo = choice_->bold.index;
        if (choice_->bold.synthetic) {
            bold.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_Bold;
        }
        bold_ = atlas_.AddFontFromMemoryTTF(faces_->bold_data.data(),
                                            static_cast<int>(faces_->bold_data.size()), size, &bold,
                                            ASCII_RANGE);
    } else {
        ImFontConfig config;
        config.SizePixels = size;
        regular_ = atlas_.AddFontDefault(&config);
        bold_ = regular_;
    }
}

// A rectangle for every rasterised glyph of each font and one for its mark, and a texture
// width for their total area.
std::vector<FontStore::Placed> FontStore::place_glyphs(const Mark& mark) {
    std::vector<Placed> placed;
    long area = 0;
    const int fonts = bold_ == regular_ ? 1 : 2;
    for (int s = 0; s < fonts; ++s) {
        ImFont* font = s == 0 ? regular_ : bold_;
        const Slot& slot = slots_[static_cast<std::size_t>(s)];
        for (const auto& [c, glyph] : slot.glyphs) {
            // An empty glyph (a space) still needs a rectangle to be packed.
            const int w = std::max(1, glyph.width);
            const int h = std::max(1, glyph.height);
            int rect =
                atlas_.AddCustomRectFontGlyph(font, c, w, h, glyph.advance,
                                              ImVec2(static_cast<float>(glyph.left),
                                                     static_cast<float>(slot.ascent - glyph.top)));
            placed.push_back({rect, &glyph});
            area += static_cast<long>(w + 1) * (h + 1);
        }
        int rect = atlas_.AddCustomRectFontGlyph(
            font, MISSING_GLYPH, mark.width, mark.height,
            static_cast<float>(mark.width + 2 * mark.stroke),
            ImVec2(static_cast<float>(mark.stroke), static_cast<float>(slot.ascent - mark.height)));
        placed.push_back({rect, nullptr});
    }
    // Wide enough that many glyphs do not make a texture taller than GPUs allow.
    atlas_.TexDesiredWidth = area > 2048L * 2048 / 2 ? 4096 : area > 1024L * 1024 / 2 ? 2048 : 1024;
    return placed;
}

// Into the built atlas: each glyph's pixels, and the mark's box.
void FontStore::draw_placed(const std::vector<Placed>& placed, const Mark& mark) {
    unsigned char* pixels = atlas_.TexPixelsAlpha8;
    const int pitch = atlas_.TexWidth;
    const int stroke = mark.stroke;
    for (const Placed& p : placed) {
        const ImFontAtlasCustomRect* rect = atlas_.GetCustomRectByIndex(p.rect);
        if (pixels == nullptr || !rect->IsPacked()) {
            continue;
        }
        unsigned char* origin = pixels + static_cast<std::ptrdiff_t>(rect->Y) * pitch + rect->X;
        if (p.glyph != nullptr) {
            for (int y = 0; y < p.glyph->height; ++y) {
                std::memcpy(origin + static_cast<std::ptrdiff_t>(y) * pitch,
                            p.glyph->pixels.data() + static_cast<std::size_t>(y) * p.glyph->width,
                            static_cast<std::size_t>(p.glyph->width));
            }
            continue;
        }
        for (int y = 0; y < rect->Height; ++y) {
            for (int x = 0; x < rect->Width; ++x) {
                const bool edge = x < stroke || y < stroke || x >= rect->Width - stroke ||
                                  y >= rect->Height - stroke;
                origin[static_cast<std::ptrdiff_t>(y) * pitch + x] = edge ? 0xFF : 0x00;
            }
        }
    }
}

} // namespace gui
