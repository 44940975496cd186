// Font lookup through fontconfig and loading through ImGui's FreeType builder.
#include "gui/fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <imgui_freetype.h>

#include <filesystem>

namespace gui {

namespace {

const char* const DEJAVU_REGULAR = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const DEJAVU_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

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

std::optional<FontChoice> from_fontconfig() {
    // A private configuration, released at the end, rather than fontconfig's process-wide one.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) {
        return std::nullopt;
    }
    struct Release {
        FcConfig* config;
        ~Release() { FcConfigDestroy(config); }
    } release{config};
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

} // namespace

std::optional<FontChoice> choose_fonts() {
    if (auto choice = from_fontconfig()) {
        return choice;
    }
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

const ImWchar* glyph_ranges() {
    static const ImWchar RANGES[] = {
        0x0020, 0x00FF, // Basic Latin, Latin-1 Supplement
        0x0100, 0x017F, // Latin Extended-A
        0x0180, 0x024F, // Latin Extended-B
        0x0370, 0x03FF, // Greek and Coptic
        0x0400, 0x04FF, // Cyrillic
        0x2000, 0x206F, // General Punctuation ("…", "·" sits in Latin-1)
        0xFFFD, 0xFFFD, // the replacement character of paths that are not UTF-8
        0,
    };
    return RANGES;
}

LoadedFonts load_fonts(ImFontAtlas& atlas, float pixel_size) {
    LoadedFonts loaded;
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    if (auto choice = choose_fonts()) {
        ImFontConfig config;
        config.FontNo = choice->regular.index;
        loaded.regular = atlas.AddFontFromFileTTF(choice->regular.path.c_str(), pixel_size, &config,
                                                  glyph_ranges());
        ImFontConfig bold_config;
        bold_config.FontNo = choice->bold.index;
        if (choice->bold.synthetic) {
            bold_config.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_Bold;
        }
        loaded.bold = atlas.AddFontFromFileTTF(choice->bold.path.c_str(), pixel_size, &bold_config,
                                               glyph_ranges());
        if (loaded.regular != nullptr && loaded.bold != nullptr && atlas.Build()) {
            loaded.choice = choice;
        } else {
            atlas.Clear();
            loaded = {};
        }
    }
    if (!loaded.choice) {
        atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
        ImFontConfig config;
        config.SizePixels = pixel_size;
        loaded.regular = atlas.AddFontDefault(&config);
        loaded.bold = loaded.regular;
        atlas.Build();
    }
    // The renderer uploads the atlas; a headless frame only needs it built.
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    return loaded;
}

} // namespace gui
