/* Edge coverage for GCC-instrumented code, handed to libFuzzer as inline 8-bit counters.
 * GCC's -fsanitize-coverage=trace-pc calls __sanitizer_cov_trace_pc at every basic block;
 * libFuzzer no longer consumes those calls itself, so this file counts (previous, current)
 * block pairs in a table libFuzzer registers as one module. Built without instrumentation. */
#include <stddef.h>
#include <stdint.h>

#define EDGES (1 << 18)

void __sanitizer_cov_8bit_counters_init(uint8_t* start, uint8_t* stop);
void __sanitizer_cov_pcs_init(const uintptr_t* start, const uintptr_t* stop);

static uint8_t counters[EDGES];
static uintptr_t pcs[2 * EDGES];
static uintptr_t previous;

void __sanitizer_cov_trace_pc(void) {
    const uintptr_t current = (uintptr_t)__builtin_return_address(0);
    const uintptr_t mixed = (current ^ (current >> 16)) * 0x9E3779B1u;
    const size_t edge = (size_t)((mixed ^ previous) & (EDGES - 1));
    previous = (mixed >> 1) & (EDGES - 1);
    counters[edge]++;
}

__attribute__((constructor)) static void register_counters(void) {
    for (size_t i = 0; i < EDGES; ++i) {
        pcs[2 * i] = i + 1; /* stand-in addresses; only the count must match */
        pcs[2 * i + 1] = 0;
    }
    __sanitizer_cov_8bit_counters_init(counters, counters + EDGES);
    __sanitizer_cov_pcs_init(pcs, pcs + 2 * EDGES);
}

/* GCC's trace-cmp also reports floating-point comparisons, which libFuzzer has no hook for. */
void __sanitizer_cov_trace_cmpf(float a, float b) {
    (void)a;
    (void)b;
}
void __sanitizer_cov_trace_cmpd(double a, double b) {
    (void)a;
    (void)b;
}
