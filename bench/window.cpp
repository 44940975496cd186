// CPU time of one headless frame of the main window (no renderer): the empty first frame as
// the reference; a finished run of 5000 rows with 12 columns, scrolled to the top and to the
// middle, in arrival order and sorted by a column; and a `select *` over Tabulets of 30,000 keys
// each. Only the visible rows and columns are drawn and the sort is done once, so every table
// should cost little more than the empty window.
//
// Right-to-left text: headless frames scrolled down a page each time through 5000 rows of 4
// columns of Arabic (every cell a different text, laid out and shaped the first time it is
// drawn, then taken from the cache), Hebrew with digits, and the same window over Latin rows
// as the reference. `max_frame_us` is the slowest frame seen. The benchmark's own warm-up fills
// the layout cache, so what a page of texts never seen before costs is measured apart: the
// layout of the 100 Arabic cells of one page afresh, against the same page from the cache.
#include "window_support.hpp"

#include "gui/bidi.hpp"

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr int ROWS = 5000;
constexpr int COLUMNS = 12;

query::Run big_run() {
    return bench_window::finished_run(ROWS, COLUMNS, [](int r, int c) {
        return c % 2 == 0 ? query::CellValue(std::int64_t{r * c})
                          : query::CellValue("text " + std::to_string(r));
    });
}

using bench_window::results_window;
using bench_window::Window;

constexpr int WIDE_ROWS = 40;
constexpr int WIDE_KEYS = 30000;

query::Run wide_run() {
    query::Run run;
    run.source = "/data";
    for (int c = 0; c < WIDE_KEYS; ++c) {
        run.shown_columns.push_back("key_" + std::to_string(c));
    }
    for (int r = 0; r < WIDE_ROWS; ++r) {
        query::Row row;
        row.path = "wide-" + std::to_string(r) + ".qbox";
        row.cells.reserve(WIDE_KEYS);
        for (int c = 0; c < WIDE_KEYS; ++c) {
            row.cells.push_back({run.shown_columns[static_cast<std::size_t>(c)],
                                 query::CellValue(std::int64_t{r + c})});
        }
        run.rows.push_back(std::move(row));
    }
    run.summary = query::Summary{};
    return run;
}

void empty_window(benchmark::State& bench) {
    Window window;
    for (int i = 0; i < 5; ++i) {
        window.frame();
    }
    for (auto _ : bench) {
        window.frame();
    }
}

void rows_5000_by_12(benchmark::State& bench, bool middle, bool sorted) {
    Window window;
    window.state.folder = "/data";
    window.state.run = big_run();
    if (sorted) {
        // Text column, descending: the order is far from the arrival order.
        window.state.results_order.set_key(
            app::SortKey{"column_1", app::SortDirection::Descending});
    }
    for (int i = 0; i < 5; ++i) {
        window.frame();
    }
    if (middle) {
        // Scroll the results child to the middle of the table.
        ImGuiWindow* results = nullptr;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            if (std::string_view(w->Name).find("results") != std::string_view::npos) {
                results = w;
            }
        }
        if (results != nullptr) {
            results->ScrollTarget.y = results->ScrollMax.y * 0.5f;
            window.frame();
            bench.counters["scrolled_to"] = results->Scroll.y;
        }
    }
    for (auto _ : bench) {
        window.frame();
    }
}

// A `select *` of 30,000 columns, at the left end and scrolled to the middle of its width.
void keys_30000(benchmark::State& bench, bool middle) {
    Window window;
    window.state.folder = "/data";
    window.state.run = wide_run();
    for (int i = 0; i < 5; ++i) {
        window.frame();
    }
    if (middle) {
        ImGuiWindow* table = nullptr;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            if (std::string_view(w->Name).find("results") != std::string_view::npos) {
                table = w;
            }
        }
        if (table != nullptr) {
            table->ScrollTarget.x = table->ScrollMax.x * 0.5f;
            window.frame();
            window.frame();
            bench.counters["scrolled_to"] = table->Scroll.x;
        }
    }
    for (auto _ : bench) {
        window.frame();
    }
}

enum class Script { Latin, Arabic, Hebrew };

// Distinct words on every row, so that each page brings texts the cache has not seen.
std::string script_cell(Script script, int row, int column) {
    const std::string n = std::to_string(row) + "." + std::to_string(column);
    switch (script) {
    case Script::Latin:
        return "Report on the harbour " + n;
    case Script::Arabic:
        return "تقرير عن الميناء " + n + " (مسودة)";
    case Script::Hebrew:
        return "דוח על הנמל " + n + " (טיוטה)";
    }
    return n;
}

void scrolling_5000(benchmark::State& bench, Script script) {
    Window window;
    window.state.folder = "/data";
    window.state.run = bench_window::finished_run(
        ROWS, 4, [script](int r, int c) { return query::CellValue(script_cell(script, r, c)); });
    for (int i = 0; i < 5; ++i) {
        window.frame();
    }
    ImGuiWindow* results = results_window();
    if (results == nullptr) {
        bench.SkipWithError("no results table");
        return;
    }
    double slowest = 0;
    double first_pass = 0; // the frames of the first way down, each page's texts new
    int first_pass_frames = 0;
    bool wrapped = false;
    for (auto _ : bench) {
        const float page = results->InnerRect.GetHeight();
        const bool to_top = results->Scroll.y + page > results->ScrollMax.y;
        wrapped = wrapped || to_top;
        results->ScrollTarget.y = to_top ? 0.0f : results->Scroll.y + page;
        const auto start = std::chrono::steady_clock::now();
        window.frame();
        const double us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count();
        slowest = std::max(slowest, us);
        if (!wrapped) {
            first_pass += us;
            ++first_pass_frames;
        }
    }
    bench.counters["max_frame_us"] = slowest;
    bench.counters["first_pass_us"] = first_pass_frames > 0 ? first_pass / first_pass_frames : 0;
}

// One page of the table: 25 rows of 4 columns.
std::vector<std::string> arabic_page() {
    std::vector<std::string> cells;
    for (int r = 0; r < 25; ++r) {
        for (int c = 0; c < 4; ++c) {
            cells.push_back(script_cell(Script::Arabic, r, c));
        }
    }
    return cells;
}

void arabic_page_laid_out_afresh(benchmark::State& bench) {
    const auto cells = arabic_page();
    for (auto _ : bench) {
        for (const auto& cell : cells) {
            benchmark::DoNotOptimize(gui::bidi_layout(cell));
        }
    }
}

void arabic_page_from_the_cache(benchmark::State& bench) {
    const auto cells = arabic_page();
    for (auto _ : bench) {
        for (const auto& cell : cells) {
            benchmark::DoNotOptimize(gui::display_form(cell));
        }
    }
}

BENCHMARK(empty_window)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(rows_5000_by_12, top, false, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(rows_5000_by_12, middle, true, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(rows_5000_by_12, sorted_top, false, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(rows_5000_by_12, sorted_middle, true, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(keys_30000, left, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(keys_30000, middle, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(scrolling_5000, latin_reference, Script::Latin)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(scrolling_5000, arabic, Script::Arabic)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(scrolling_5000, hebrew, Script::Hebrew)->Unit(benchmark::kMicrosecond);
BENCHMARK(arabic_page_laid_out_afresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(arabic_page_from_the_cache)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
