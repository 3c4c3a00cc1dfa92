// Crash-time symbol lookup over a library of the size the app loads: one nearest-symbol
// search per return address, as the report writer does per frame.

#include "bench/crashreporter/large_library.h"
#include "crashreporter/platform/loaded_images.h"
#include "crashreporter/symbols/find_symbol.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Uses each argument so that the compiler cannot drop the work that produced it.
void noop(uint64_t address, const char* name, void* context) {
    benchmark::DoNotOptimize(address);
    benchmark::DoNotOptimize(name);
    benchmark::DoNotOptimize(context);
}

void BM_FindSymbolInQtLibrary(benchmark::State& state) {
    // Static, because the benchmark library may call this function several times while it settles
    // the iteration count, and the load need happen only once.
    static const LargeLibrary library = load_large_library();
    if (library.image == nullptr) {
        state.SkipWithError("no Qt library on this system");
        return;
    }
    const uint64_t start = klcrash_async_image_header_address(library.image);
    const uint64_t size = klcrash_async_image_text_size(library.image);
    // A fixed seed gives the same sequence of random numbers on each run, and drawing the
    // addresses up front keeps the generator out of the timing.
    std::mt19937_64 random(42);
    std::vector<uint64_t> addresses(1024);
    for (uint64_t& address : addresses) {
        address = start + random() % size;
    }
    // One cache serves all lookups of a run, so the loop does not measure a fresh cache per
    // address.
    klcrash_async_symbol_cache cache;
    klcrash_async_symbol_cache_init(&cache);
    // Wraps around the table: after addresses 0 to 1023, the next lookup takes address 0 again.
    size_t next = 0;
    for (auto _ : state) {
        const klcrash_error_t status =
            klcrash_async_find_symbol(library.image, KLCRASH_ASYNC_SYMBOL_STRATEGY_ALL, &cache,
                                      addresses[next++ % addresses.size()], noop, nullptr);
        benchmark::DoNotOptimize(status);
    }
    klcrash_async_symbol_cache_free(&cache);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(klcrash_async_image_name(library.image));
}
BENCHMARK(BM_FindSymbolInQtLibrary);

void BM_ImageContainingAddress(benchmark::State& state) {
    klcrash_async_image_list* list = klcrash_loaded_images();
    const auto address = reinterpret_cast<uint64_t>(&klcrash_async_find_symbol);
    for (auto _ : state) {
        // The list is marked and unmarked inside the loop, so that cost counts in each timed
        // lookup.
        klcrash_async_image_list_set_reading(list, true);
        benchmark::DoNotOptimize(klcrash_async_image_list_image_containing_address(list, address));
        klcrash_async_image_list_set_reading(list, false);
    }
}
BENCHMARK(BM_ImageContainingAddress);

}  // namespace

BENCHMARK_MAIN();
