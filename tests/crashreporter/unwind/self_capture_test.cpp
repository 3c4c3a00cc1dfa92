// Captures this thread's stack from inside a signal handler and walks it with the frame cursor,
// through code built -O2 -fomit-frame-pointer (this file and the unwind_chain library): a
// signal frame, a function whose trap is its first instruction, a call to a function that never
// returns, a C function without a frame pointer, a function whose rules come from
// restore_state, and a recursion of a chosen depth.
#include "crashreporter/image/image.h"
#include "crashreporter/platform/loaded_images.h"
#include "crashreporter/symbols/find_symbol.h"
#include "crashreporter/thread/thread_capture.h"
#include "crashreporter/unwind/frame_cursor.h"
#include "tests/crashreporter/support/found_symbol.h"

#include <gtest/gtest.h>

#include <setjmp.h>
#include <signal.h>
#include <string>
#include <vector>

extern "C" {
void unwind_chain_descend(void (*next)(void));
void unwind_chain_remembering(void (*fn)(void (*)(void)), void (*arg)(void));
[[noreturn]] void selfcap_trap();
}

// selfcap_trap faults on its first byte. Its neighbour ends just before it with different rules
// (CFA = rsp + 16), so looking the interrupted frame up at PC - 1 would unwind it wrongly.
__asm__(
    ".pushsection .text\n"
    ".type selfcap_trap_neighbour, @function\n"
    "selfcap_trap_neighbour:\n"
    "  .cfi_startproc\n"
    "  pushq %rbp\n"
    "  .cfi_def_cfa_offset 16\n"
    "  .cfi_offset %rbp, -16\n"
    "  ud2\n"
    "  .cfi_endproc\n"
    ".size selfcap_trap_neighbour, .-selfcap_trap_neighbour\n"
    ".globl selfcap_trap\n"
    ".type selfcap_trap, @function\n"
    "selfcap_trap:\n"
    "  .cfi_startproc\n"
    "  ud2\n"
    "  .cfi_endproc\n"
    ".size selfcap_trap, .-selfcap_trap\n"
    ".popsection\n");

namespace {

constexpr int max_frames = 128;

struct CapturedFrame {
    uint64_t pc;
    uint64_t lookup_pc;
};

// Written by the signal handler only.
struct Capture {
    klcrash_async_image_list* images;
    CapturedFrame frames[max_frames];
    int count;
    klcrash_async_frame_error end;
};

Capture capture;
sigjmp_buf escape;
volatile int sink;

klcrash_error_t walk_stack(klcrash_async_thread_state* state, void* context) {
    auto* out = static_cast<Capture*>(context);
    klcrash_async_frame_cursor cursor;
    klcrash_async_frame_cursor_init(&cursor, klcrash_async_task_self(), state, out->images, nullptr);
    klcrash_async_frame_error status = KLCRASH_ASYNC_FRAME_ESUCCESS;
    while (out->count < max_frames &&
           (status = klcrash_async_frame_cursor_next(&cursor)) == KLCRASH_ASYNC_FRAME_ESUCCESS) {
        uint64_t pc = 0;
        klcrash_async_frame_cursor_get_reg(&cursor, KLCRASH_ASYNC_REG_PC, &pc);
        out->frames[out->count++] = {pc, klcrash_async_frame_cursor_lookup_pc(&cursor)};
    }
    out->end = status;
    klcrash_async_frame_cursor_free(&cursor);
    return KLCRASH_ESUCCESS;
}

}  // namespace

extern "C" {

void selfcap_on_trap(int, siginfo_t*, void*) {
    klcrash_async_thread_state_current(walk_stack, &capture);
    siglongjmp(escape, 1);
}

// Its last instruction is the call: the return address lies past the function's end.
__attribute__((noipa)) void selfcap_noreturn_caller() {
    sink = 1;
    selfcap_trap();
}

__attribute__((noipa)) int selfcap_recurse(int n) {
    if (n == 0) {
        unwind_chain_remembering(unwind_chain_descend, selfcap_noreturn_caller);
    } else {
        selfcap_recurse(n - 1);
    }
    sink = n;
    return n;
}

__attribute__((noipa)) void selfcap_start(int depth) {
    if (sigsetjmp(escape, 1) == 0) {
        selfcap_recurse(depth - 1);
    }
}
}

namespace {

struct Symbolicated {
    std::string image;
    std::string symbol;
};

Symbolicated symbolicate(klcrash_async_image_list* images, uint64_t lookup_pc) {
    Symbolicated result;
    klcrash_async_symbol_cache cache;
    klcrash_async_symbol_cache_init(&cache);
    klcrash_async_image_list_set_reading(images, true);
    if (const klcrash_async_image* image =
            klcrash_async_image_list_image_containing_address(images, lookup_pc)) {
        result.image = klcrash_async_image_name(image);
        FoundSymbol found;
        klcrash_async_find_symbol(image, KLCRASH_ASYNC_SYMBOL_STRATEGY_ALL, &cache, lookup_pc,
                                  record_found_symbol, &found);
        result.symbol = found.name;
    }
    klcrash_async_image_list_set_reading(images, false);
    klcrash_async_symbol_cache_free(&cache);
    return result;
}

bool in_sanitizer_runtime(const Symbolicated& frame) {
    return frame.image.find("libtsan") != std::string::npos ||
           frame.image.find("libasan") != std::string::npos;
}

class SelfCaptureTest : public ::testing::TestWithParam<int> {};

TEST_P(SelfCaptureTest, WalksEveryFrameInOrder) {
    const int depth = GetParam();
    capture = {};
    capture.images = klcrash_loaded_images();
    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_sigaction = selfcap_on_trap;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGILL, &action, &previous), 0);
    selfcap_start(depth);
    sigaction(SIGILL, &previous, nullptr);

    std::vector<Symbolicated> frames;
    std::vector<CapturedFrame> raw;
    for (int i = 0; i < capture.count; ++i) {
        Symbolicated frame = symbolicate(capture.images, capture.frames[i].lookup_pc);
        // A sanitizer runtime runs the handler from a handler of its own.
        if (!in_sanitizer_runtime(frame)) {
            frames.push_back(frame);
            raw.push_back(capture.frames[i]);
        }
    }
    std::vector<std::string> expected = {"selfcap_on_trap",      "<signal return>",
                                         "selfcap_trap",         "selfcap_noreturn_caller",
                                         "unwind_chain_descend", "unwind_chain_remembering"};
    expected.insert(expected.end(), depth, "selfcap_recurse");
    expected.push_back("selfcap_start");
    // The signal return trampoline belongs to the C library, whose symbols are stripped.
    std::vector<std::string> names;
    for (size_t i = 0; i < frames.size() && i < expected.size(); ++i) {
        names.push_back(i == 1 ? "<signal return>" : frames[i].symbol);
    }
    ASSERT_EQ(names, expected);
    EXPECT_NE(frames[1].image.find("libc.so"), std::string::npos) << frames[1].image;
    // The interrupted frame is the trap itself, recorded and looked up at its exact address;
    // the frame above it is a return address, recorded as read and looked up one byte lower.
    EXPECT_EQ(raw[2].pc, reinterpret_cast<uint64_t>(&selfcap_trap));
    EXPECT_EQ(raw[2].lookup_pc, raw[2].pc);
    EXPECT_EQ(raw[3].lookup_pc, raw[3].pc - 1);
    EXPECT_EQ(capture.end, KLCRASH_ASYNC_FRAME_ENOFRAME) << klcrash_async_frame_error_text(capture.end);
}

INSTANTIATE_TEST_SUITE_P(Depths, SelfCaptureTest, ::testing::Values(1, 5, 40));

}  // namespace
