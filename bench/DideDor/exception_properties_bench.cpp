// Building the "$exception" properties of a handled error on a 50-frame stack: the stack walk,
// symbol and image look-ups, frame dictionaries and the debug images.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "DideDor/errors/handled_errors.h"

namespace didedor {
namespace {

// Nested propertiesAtDepth calls on the stack when the list is built. The benchmark and its own
// callers add frames below them, so the "frames" counter need not read 50.
constexpr int kStackDepth = 50;

// Recurses down to depth 1 and builds the properties there; noinline keeps the compiler from
// merging the calls into fewer frames.
__attribute__((noinline)) nlohmann::json propertiesAtDepth(int depth, const std::exception_ptr& error,
                                                           const DideDorErrorTrackingConfig& config) {
    if (depth > 1) {
        nlohmann::json properties = propertiesAtDepth(depth - 1, error, config);
        // Work left after the recursive call stops it from becoming a tail call, which would reuse
        // this frame and flatten the stack.
        benchmark::DoNotOptimize(depth);
        return properties;
    }
    nlohmann::json properties = {{"$exception_level", "error"}};
    // Starting from 50, this address lies in the depth 2 call, just after its recursive call.
    const auto caller = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    attachExceptionList(buildExceptionList(error, true, "generic", config, caller), properties);
    return properties;
}

void BM_ExceptionPropertiesOfA50FrameStack(benchmark::State& state) {
    const DideDorErrorTrackingConfig config;
    // Made once outside the loop, so creating the exception is not timed.
    const std::exception_ptr error = std::make_exception_ptr(std::runtime_error("sync failed"));
    size_t frames = 0;
    for (auto _ : state) {
        const nlohmann::json properties = propertiesAtDepth(kStackDepth, error, config);
        frames = properties.at("$exception_list").at(0).at("stacktrace").at("frames").size();
        benchmark::DoNotOptimize(frames);
    }
    state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_ExceptionPropertiesOfA50FrameStack);

}  // namespace
}  // namespace didedor
BENCHMARK_MAIN();
