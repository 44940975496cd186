// The cost of loading glyphs on demand.
//
// start-up: gui::FontStore built at the window's size (ASCII from ImGui's builder, the first
// frame's Latin-1 and punctuation rasterised here) against the reference, ImGui's FreeType
// builder with the fixed ranges the window used to load (Latin-1, Latin Extended-A and -B,
// Greek, Cyrillic, General Punctuation, U+FFFD), both for a regular and a bold face.
//
// scrolling: one headless frame of the main window per iteration, scrolled down by a page each
// time through a finished run of 5000 rows whose cells are Chinese (about 3500 distinct
// characters over the table, new ones on every page), against the same window over Latin rows.
// The frame includes noting characters, rasterising them within the per-frame budget and the
// rebuilds (at most four a second). `max_frame_us` is the slowest frame seen.
//
// rebuild: one rebuild of an atlas already holding 3500 Chinese glyphs.
#include "gui/fonts.hpp"
#include "textkit/utf8.hpp"
#include "window_support.hpp"

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <chrono>
#include <string>

namespace {

constexpr int ROWS = 5000;
constexpr int COLUMNS = 4;

void font_store(benchmark::State& bench) {
    for (auto _ : bench) {
        ImFontAtlas atlas;
        gui::FontStore fonts(atlas, 15.0f);
        benchmark::DoNotOptimize(fonts.regular());
    }
}

// One rebuild of an atlas that already holds 3500 Chinese glyphs: what a frame pays when new
// characters arrive late in a long scroll (one new character rasterised, everything packed).
void rebuild_holding_3500_chinese(benchmark::State& bench) {
    ImFontAtlas atlas;
    gui::FontStore fonts(atlas, 15.0f);
    std::string text;
    for (char32_t c = 0x4E00; c < 0x4E00 + 3500; ++c) {
        textkit::append_utf8(text, c);
    }
    fonts.want(fonts.regular(), text);
    auto now = gui::FontStore::Clock::now();
    while (fonts.due(now)) {
        now += gui::FontStore::REBUILD_INTERVAL;
        fonts.update(now);
    }
    char32_t next = 0x4E00 + 3500;
    for (auto _ : bench) {
        std::string one;
        textkit::append_utf8(one, next++);
        fonts.want(fonts.regular(), one);
        now += gui::FontStore::REBUILD_INTERVAL;
        fonts.update(now);
    }
    bench.counters["atlas_width"] = atlas.TexWidth;
    bench.counters["atlas_height"] = atlas.TexHeight;
}

void fixed_ranges_reference(benchmark::State& bench) {
    static const ImWchar RANGES[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0x0180, 0x024F, 0x0370, 0x03FF,
                                     0x0400, 0x04FF, 0x2000, 0x206F, 0xFFFD, 0xFFFD, 0};
    auto choice = gui::choose_fonts();
    if (!choice) {
        bench.SkipWithError("no font");
        return;
    }
    for (auto _ : bench) {
        ImFontAtlas atlas;
        atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
        atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
        ImFontConfig regular;
        regular.FontNo = choice->regular.index;
        atlas.AddFontFromFileTTF(choice->regular.path.c_str(), 15.0f, &regular, RANGES);
        ImFontConfig bold;
        bold.FontNo = choice->bold.index;
        atlas.AddFontFromFileTTF(choice->bold.path.c_str(), 15.0f, &bold, RANGES);
        atlas.Build();
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
        benchmark::DoNotOptimize(pixels);
    }
}

// Cell text for a row: Chinese drawn from a band of CJK that moves down the table, so every
// page brings characters not seen before; or plain Latin for the reference.
std::string cell(int row, int column, bool chinese) {
    if (!chinese) {
        return "text " + std::to_string(row) + " " + std::to_string(column);
    }
    std::string out;
    for (int i = 0; i < 6; ++i) {
        textkit::append_utf8(out,
                             static_cast<char32_t>(0x4E00 + (row * 7 + column * 3 + i) % 3500));
    }
    return out;
}

query::Run big_run(bool chinese) {
    return bench_window::finished_run(ROWS, COLUMNS,
                                      [chinese](int r, int c) { return cell(r, c, chinese); });
}

using bench_window::results_window;
using bench_window::Window;

void scrolling(benchmark::State& bench, bool chinese) {
    Window window;
    window.state.folder = "/data";
    window.state.run = big_run(chinese);
    for (int i = 0; i < 5; ++i) {
        window.frame();
    }
    ImGuiWindow* results = results_window();
    if (results == nullptr) {
        bench.SkipWithError("no results table");
        return;
    }
    double slowest = 0;
    for (auto _ : bench) {
        float page = results->InnerRect.GetHeight();
        results->ScrollTarget.y =
            results->Scroll.y + page > results->ScrollMax.y ? 0.0f : results->Scroll.y + page;
        auto start = std::chrono::steady_clock::now();
        window.frame();
        double us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count();
        slowest = std::max(slowest, us);
    }
    bench.counters["max_frame_us"] = slowest;
    bench.counters["glyph_rebuilds"] = window.host.fonts().rebuilds();
}

BENCHMARK(fixed_ranges_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(font_store)->Unit(benchmark::kMillisecond);
BENCHMARK(rebuild_holding_3500_chinese)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scrolling, latin_reference, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(scrolling, chinese, true)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
