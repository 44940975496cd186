// CPU time of one headless frame of the main window (no renderer): the empty first frame as
// the reference; a finished run of 5000 rows with 12 columns, scrolled to the top and to the
// middle, in arrival order and sorted by a column; and a `select *` over Tabulets of 30,000 keys
// each. Only the visible rows and columns are drawn and the sort is done once, so every table
// should cost little more than the empty window.
#include "window_support.hpp"

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

namespace {

constexpr int ROWS = 5000;
constexpr int COLUMNS = 12;

query::Run big_run() {
    return bench_window::finished_run(ROWS, COLUMNS, [](int r, int c) {
        return c % 2 == 0 ? query::CellValue(std::int64_t{r * c})
                          : query::CellValue("text " + std::to_string(r));
    });
}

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

BENCHMARK(empty_window)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(rows_5000_by_12, top, false, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(rows_5000_by_12, middle, true, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(rows_5000_by_12, sorted_top, false, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(rows_5000_by_12, sorted_middle, true, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(keys_30000, left, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(keys_30000, middle, true)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
