// Parsing speed and heap use of tomldoc against toml++ (the reference), on a typical Tabulet of
// about 1 KiB and on a generated 1 MiB document with many tables, arrays and strings. The
// counter `peak_heap_per_input_byte` is the largest heap use during one parse divided by the
// input size.
#include "tomldoc/document.hpp"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <toml++/toml.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace {

// Bytes now held in blocks from the replaced operator new below, counted at their usable size.
// Both counters are constant-initialised, so they are ready for allocations made by other globals
// such as TABULET before main.
std::atomic<std::size_t> heap_now{0};
std::atomic<std::size_t> heap_peak{0};

void note_alloc(void* p) {
    if (p) {
        std::size_t now = heap_now += malloc_usable_size(p);
        std::size_t peak = heap_peak.load();
        // A failed exchange reloads peak, so the loop ends once this thread has stored its value
        // or another has stored one at least as high. With peak 500 and now 700, it stores 700
        // unless a rival got to 800 first.
        while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
        }
    }
}

} // namespace

// Replaces the global operator for the whole program, so both parsers are counted alike. Memory
// taken by calling malloc directly is not counted.
void* operator new(std::size_t size) {
    // malloc(0) may return null, which would look like exhaustion here; operator new must return a
    // real pointer even for size zero.
    void* p = std::malloc(size ? size : 1);
    if (!p) {
        throw std::bad_alloc();
    }
    note_alloc(p);
    return p;
}
void operator delete(void* p) noexcept {
    if (p) {
        // The size has to be read before the block is freed, and by the same measure note_alloc
        // added, so that the total returns to where it was.
        heap_now -= malloc_usable_size(p);
        std::free(p);
    }
}
// The size passed in is the requested one, which can be smaller than the usable size that was
// counted, so it is ignored.
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

const std::string TABULET = R"(# Quirebox tabulet
quirebox_version = "1.1"

[content]
file = "annual-report-2023.pdf"   # the one content file
media_type = "application/pdf"
pages = 48
size_mb = 3.75
checksum = "sha256:9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"

[document]
title = "Annual report 2023"
subtitle = 'Facts, figures and outlook'
language = "en"
created = 2024-01-15T09:30:00Z
modified = 2024-02-01 17:45:12+01:00
published = 2024-02-02
tags = ["report", "finance", "urgent", "2023"]
reviewed = true
score = [4, 5, 3, 5]

[owner]
name = "Quire Box Ltd."
"full name" = "Quire Box Limited"
contact = { email = "office@example.com", phone = "+44 20 7946 0000" }

[[revisions]]
at = 2024-01-20T10:00:00Z
by = "ana"
note = """
First full draft,
with the tables."""

[[revisions]]
at = 2024-01-30T16:20:00Z
by = "ben"
note = "Corrected figures on page 12"

[[revisions]]
at = 2024-02-01T08:05:30.250Z
by = "chloe"
note = "Final layout, approved for publication" # signed off
approved = true
)";

std::string make_large_document() {
    std::string out = "# generated test document\ntitle = \"large\"\nversion = 3\n\n";
    // The length is tested only between sections, so the text ends at 1 MiB or up to one section
    // beyond it.
    for (int i = 0; out.size() < (1u << 20); ++i) {
        std::string n = std::to_string(i);
        out += "\n# section " + n + "\n[item." + n + "]\n";
        out += "name = \"Item number " + n + " with a longer descriptive name\"\n";
        out += "path = 'C:\\data\\items\\" + n + ".bin'\n";
        out += "count = " + std::to_string(i * 37 % 1000) + "\n";
        out += "ratio = " + std::to_string(i % 100) + ".25\n";
        out += "enabled = " + std::string(i % 2 ? "true" : "false") + "\n";
        // Days run from 1 to 28 with a leading zero below 10: i = 8 gives 09, i = 9 gives 10.
        out += "created = 2024-05-" + std::string(i % 28 < 9 ? "0" : "") +
               std::to_string(i % 28 + 1) + "T10:30:00Z\n";
        out += "tags = [\"alpha\", \"beta\", \"gamma-" + n + "\"]  # labels\n";
        out += "sizes = [1, 2, 3, 5, 8, 13]\n";
        out += "point = { x = " + n + ", y = -" + n + ", label = \"p" + n + "\" }\n";
        out += "notes.short = \"dotted key\"\n";
        out += "description = \"\"\"\nA multi-line description for item " + n +
               ",\nspread over two lines.\"\"\"\n";
        // These headers come last in a section because any key after them would belong to the
        // part, not the item. For i = 4 the ids are 4 and 41.
        if (i % 4 == 0) {
            out += "\n[[item." + n + ".parts]]\nid = " + n + "\nlabel = \"first part\"\n";
            out += "[[item." + n + ".parts]]\nid = " + std::to_string(i * 10 + 1) +
                   "\nlabel = \"second part\"\n";
        }
    }
    return out;
}

const std::string& large_document() {
    static const std::string text = make_large_document();
    return text;
}

template <typename Parse> void run(benchmark::State& state, const std::string& text, Parse parse) {
    std::size_t peak = 0, kept = 0;
    for (auto _ : state) {
        std::size_t base = heap_now.load();
        // Restarting the peak at the current level keeps set-up and earlier iterations out of the
        // figure. If base is 1000, the parse climbs to 6000 and ends at 4000, peak is 5000 and
        // kept is 3000.
        heap_peak = base;
        auto result = parse(text);
        // Read while result is still alive, so this is the size of the parsed document itself. It
        // is destroyed at the end of each iteration, inside the timed loop.
        kept = heap_now.load() - base;
        benchmark::DoNotOptimize(result);
        peak = std::max(peak, heap_peak.load() - base);
    }
    state.counters["kept_heap_per_input_byte"] =
        static_cast<double>(kept) / static_cast<double>(text.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["input_bytes"] = static_cast<double>(text.size());
    state.counters["peak_heap_per_input_byte"] =
        static_cast<double>(peak) / static_cast<double>(text.size());
}

std::expected<tomldoc::Document, tomldoc::ParseError> tomldoc_parse(const std::string& text) {
    auto document = tomldoc::parse(text);
    if (!document) {
        std::fprintf(stderr, "tomldoc refused the benchmark text: %s\n",
                     document.error().text().c_str());
        // Stops the whole run, so a quick refusal can't be reported as a fast parse.
        std::abort();
    }
    return document;
}

toml::table tomlplusplus_parse(const std::string& text) {
    return toml::parse(text);
}

void tabulet_tomldoc(benchmark::State& state) {
    run(state, TABULET, tomldoc_parse);
}
void tabulet_tomlplusplus(benchmark::State& state) {
    run(state, TABULET, tomlplusplus_parse);
}
void large_tomldoc(benchmark::State& state) {
    // The argument is evaluated before run starts its loop, so generating the text on first use is
    // not timed.
    run(state, large_document(), tomldoc_parse);
}
void large_tomlplusplus(benchmark::State& state) {
    run(state, large_document(), tomlplusplus_parse);
}

} // namespace

BENCHMARK(tabulet_tomldoc);
BENCHMARK(tabulet_tomlplusplus);
BENCHMARK(large_tomldoc)->Unit(benchmark::kMillisecond);
BENCHMARK(large_tomlplusplus)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
