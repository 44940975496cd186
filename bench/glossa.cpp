// Lookup cost of the window's labels: every frame looks up each label again, so a lookup
// should cost one hash probe and no copy. The reference is the least any lookup can do, a bare
// hash map from string_view to string_view over the same texts; the ratio of the two is the
// figure to watch. Parsing, done once at start-up, is measured on its own.
#include "glossa/glossa.hpp"
#include "app_text/app_text.hpp"

#include <benchmark/benchmark.h>

#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// The labels of one busy frame, as the window looks them up.
constexpr std::string_view FRAME[] = {
    "Open folder…",
    "recursive",
    "Descend into subdirectories.",
    "Run",
    "What the scan noticed",
    "Select a row.",
    "Content file",
    "Open content file",
    "Tabulet",
    "Scanning…",
    "Nothing matched.",
    "No folder chosen.",
    "{rows} so far…",
    "No query has been run.",
    "a text that is not translated",
};

void install_german() {
    static const bool installed = [] {
        glossa::install_catalogue(app_text::slot(), app_text::built_in(), "de");
        return true;
    }();
    benchmark::DoNotOptimize(installed);
}

void BM_GettextFrame(benchmark::State& state) {
    install_german();
    for (auto _ : state) {
        for (auto label : FRAME) {
            benchmark::DoNotOptimize(app_text::tr(label));
        }
    }
    state.SetItemsProcessed(state.iterations() * std::size(FRAME));
}
BENCHMARK(BM_GettextFrame);

void BM_ReferenceBareMapFrame(benchmark::State& state) {
    install_german();
    std::unordered_map<std::string_view, std::string_view> map;
    for (auto label : FRAME) {
        map.emplace(label, app_text::tr(label));
    }
    for (auto _ : state) {
        for (auto label : FRAME) {
            auto it = map.find(label);
            benchmark::DoNotOptimize(it == map.end() ? label : it->second);
        }
    }
    state.SetItemsProcessed(state.iterations() * std::size(FRAME));
}
BENCHMARK(BM_ReferenceBareMapFrame);

void BM_ParseProgramCatalogue(benchmark::State& state) {
    const auto po = app_text::built_in().front().po_text;
    for (auto _ : state) {
        benchmark::DoNotOptimize(glossa::parse_catalogue(po));
    }
    state.SetBytesProcessed(state.iterations() * po.size());
}
BENCHMARK(BM_ParseProgramCatalogue);

} // namespace

BENCHMARK_MAIN();
