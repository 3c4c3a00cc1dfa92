// Stack unwinding at crash time: the cost of one frame, frames per second for a 50-frame stack
// of optimised code, and finding an FDE in a large library through ".eh_frame_hdr" versus a
// walk of ".eh_frame".

#include "bench/crashreporter/large_library.h"
#include "crashreporter/platform/loaded_images.h"
#include "crashreporter/thread/thread_capture.h"
#include "crashreporter/unwind/elf_fde_lookup.h"
#include "crashreporter/unwind/frame_cursor.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// descend runs once for each value from 50 down to 0, so the stack holds 51 of its frames plus
// those of the benchmark and its callers. The frames_per_walk counter reports how many a walk
// really covered.
constexpr int stack_depth = 50;

using StackBenchmark = void (*)(benchmark::State& state, const klcrash_async_thread_state* captured);

// Carries the benchmark state and the body to run through the capture function's single void
// pointer. It lives on the stack of the benchmark that calls descend, which outlasts the whole
// recursion.
struct StackRun {
    benchmark::State* state;
    StackBenchmark body;
};

// The body runs inside the capture callback, so the frames built by descend are still live while
// it unwinds them. Work moved to after the capture call would find those frames being popped.
klcrash_error_t run_on_captured_stack(klcrash_async_thread_state* captured, void* context) {
    auto* run = static_cast<StackRun*>(context);
    run->body(*run->state, captured);
    return KLCRASH_ESUCCESS;
}

// Recurses to the stack depth and runs the benchmark body on the stack it built.
__attribute__((noipa)) int descend(int remaining, StackRun* run) {
    if (remaining == 0) {
        klcrash_async_thread_state_current(run_on_captured_stack, run);
        return 0;
    }
    // The result is needed after the call returns, which keeps this from becoming a tail call. As
    // a loop the recursion would leave one frame instead of many. descend(2, run) holds three
    // nested frames at its deepest and returns 2.
    const int result = descend(remaining - 1, run);
    benchmark::DoNotOptimize(result);
    return result + 1;
}

void walk_whole_stack(benchmark::State& state, const klcrash_async_thread_state* captured) {
    klcrash_async_image_list* images = klcrash_loaded_images();
    int64_t frames = 0;
    for (auto _ : state) {
        // A walk uses its cursor up, so each iteration starts a new one from the same captured
        // state. Its setup and release are therefore part of the measured time, while fetching the
        // image list is not.
        klcrash_async_frame_cursor cursor;
        klcrash_async_frame_cursor_init(&cursor, klcrash_async_task_self(), captured, images, nullptr);
        // Any status other than success ends the walk, be it the end of the stack or a frame that
        // cannot be unwound.
        while (klcrash_async_frame_cursor_next(&cursor) == KLCRASH_ASYNC_FRAME_ESUCCESS) {
            ++frames;
        }
        klcrash_async_frame_cursor_free(&cursor);
    }
    // Items are frames, not walks, so the reported rate is frames per second. With 540 frames in
    // 10 iterations, frames_per_walk is 54.
    state.SetItemsProcessed(frames);
    state.counters["frames_per_walk"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}

void BM_WalkFiftyFrameStack(benchmark::State& state) {
    StackRun run{&state, walk_whole_stack};
    descend(stack_depth, &run);
}
BENCHMARK(BM_WalkFiftyFrameStack);

// One DWARF step out of a frame of optimised code: image lookup, index search, CFA program, rules.
void unwind_one_frame(benchmark::State& state, const klcrash_async_thread_state* captured) {
    klcrash_async_image_list* images = klcrash_loaded_images();
    klcrash_async_thread_state caller;
    for (auto _ : state) {
        // The step always starts from the captured state and writes to a separate one, so each
        // iteration unwinds the same frame instead of moving up the stack.
        benchmark::DoNotOptimize(klcrash_async_frame_read_dwarf(klcrash_async_task_self(), images, nullptr,
                                                                captured, nullptr, &caller));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_UnwindOneFrame(benchmark::State& state) {
    StackRun run{&state, unwind_one_frame};
    descend(1, &run);
}
BENCHMARK(BM_UnwindOneFrame);

// The library's FDEs, found by a walk of its ".eh_frame".
struct LibraryFrames {
    const klcrash_async_elf* image = nullptr;
    uint64_t eh_frame_address = 0;
    // Stays empty when no usable library was found, which both lookup benchmarks check before they
    // start timing.
    std::vector<uint64_t> pcs;  // one inside each of a spread of FDEs
};

const LibraryFrames& library_frames() {
    // Built once, on the first call, and then shared, so both lookup benchmarks search for the
    // same addresses and the setup stays outside their timed loops.
    static const LibraryFrames frames = [] {
        LibraryFrames result;
        const LargeLibrary library = load_large_library();
        if (library.image == nullptr || library.image->format != KLCRASH_ASYNC_IMAGE_ELF) {
            return result;
        }
        result.image = &library.image->elf;
        klcrash_async_elf_fde found{};
        const uint64_t text = klcrash_async_image_header_address(library.image);
        const uint64_t text_size = klcrash_async_image_text_size(library.image);
        for (uint64_t i = 1; i <= 256; ++i) {
            // Dividing by 257 keeps all 256 samples strictly inside the text. For a text size of
            // 2570 the offsets are 10, 20 and so on up to 2560. Addresses that no FDE covers are
            // dropped below.
            const uint64_t pc = text + text_size * i / 257;
            if (klcrash_async_elf_find_fde(klcrash_async_task_self(), result.image, pc, &found) ==
                KLCRASH_ESUCCESS) {
                // Every FDE tells where the section starts.
                result.eh_frame_address = found.reader.section_address;
                result.pcs.push_back(pc);
                klcrash_async_elf_fde_free(&found);
            }
        }
        return result;
    }();
    return frames;
}

void BM_FindFdeIndexed(benchmark::State& state) {
    const LibraryFrames& frames = library_frames();
    if (frames.pcs.empty()) {
        state.SkipWithError("no large library with unwind tables on this system");
        return;
    }
    size_t next = 0;
    for (auto _ : state) {
        klcrash_async_elf_fde found{};
        const uint64_t pc = frames.pcs[next++ % frames.pcs.size()];
        // Only a successful lookup is released, and that release is timed together with the
        // search.
        if (klcrash_async_elf_find_fde(klcrash_async_task_self(), frames.image, pc, &found) ==
            KLCRASH_ESUCCESS) {
            klcrash_async_elf_fde_free(&found);
        }
        benchmark::DoNotOptimize(found.fde);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindFdeIndexed);

void BM_FindFdeLinear(benchmark::State& state) {
    const LibraryFrames& frames = library_frames();
    if (frames.pcs.empty()) {
        state.SkipWithError("no large library with unwind tables on this system");
        return;
    }
    // The section ends with a zero terminator; map what is readable from its start.
    klcrash_async_mobject section{};
    // The size is an upper bound of 268,435,456 bytes, since the section's real length is not
    // known here.
    klcrash_async_mobject_init(&section, klcrash_async_task_self(), frames.eh_frame_address, 256 << 20,
                               false);
    klcrash_async_dwarf_frame_reader reader{};
    klcrash_async_dwarf_frame_reader_init(&reader, &section, frames.eh_frame_address,
                                          klcrash_async_byteorder_native(), true, false);
    size_t next = 0;
    for (auto _ : state) {
        klcrash_async_dwarf_fde_info fde{};
        klcrash_async_dwarf_cie_info cie{};
        // Each search starts again at offset 0, so its cost depends on how far into the section
        // the FDE lies. Cycling through the spread addresses averages near and far ones.
        benchmark::DoNotOptimize(klcrash_async_dwarf_frame_reader_find_fde(
            &reader, 0, frames.pcs[next++ % frames.pcs.size()], &fde, &cie));
    }
    // The reader works on this mapping, so it is released only after the last search.
    klcrash_async_mobject_free(&section);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindFdeLinear);

}  // namespace

BENCHMARK_MAIN();
