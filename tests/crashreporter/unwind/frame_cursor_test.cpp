/*
 * Walks stacks with the frame cursor from hand-built x86-64 and arm64 thread states and checks
 * each step's status and registers. The first call to next hands out the starting state itself;
 * later calls try an array of readers in order until one supplies the caller's frame. Some tests
 * script that answer through ScriptedReader, whose static members outlive a test, so a changed
 * value reaches the tests that follow. Others run the real readers over frame records placed in
 * local arrays, which works because the task being walked is this process.
 */
#include "crashreporter/unwind/frame_cursor.h"
#include "crashreporter/image/mach_cpu.h"
#include "crashreporter/platform/loaded_images.h"
#include "crashreporter/thread/cpu_registers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace x86_64 = klcrash::async::x86_64_reg;

// Readers that record how they were called and answer from a script.
struct ScriptedReader {
    // One entry per call of step: true when the cursor passed a previous frame. It keeps growing
    // across tests, so a test that compares it must clear it first.
    static inline std::vector<bool> saw_previous;
    // Stays the same from step to step, so successive scripted frames differ only in their SP.
    static inline uint64_t next_pc = 0x100000;
    // Moves up 16 bytes per step. Without that, two steps in a row would yield the same frame and
    // the cursor would end the walk.
    static inline uint64_t next_sp = 0x200000;

    // Invents a caller from the scripted PC and SP. Registers it does not set, such as FP, carry
    // over from the current frame.
    static klcrash_async_frame_error step(klcrash_async_task_t, klcrash_async_image_list*,
                                          const klcrash_async_thread_state* current,
                                          const klcrash_async_thread_state* previous,
                                          klcrash_async_thread_state* next) {
        saw_previous.push_back(previous != nullptr);
        // The copy has to come first, as it would overwrite a PC or SP set before it.
        klcrash_async_thread_state_copy(next, current);
        klcrash_async_thread_state_set_reg(next, KLCRASH_ASYNC_REG_PC, next_pc);
        klcrash_async_thread_state_set_reg(next, KLCRASH_ASYNC_REG_SP, next_sp);
        next_sp += 16;
        return KLCRASH_ASYNC_FRAME_ESUCCESS;
    }
    // Declines the frame, so that the cursor turns to the next reader in the array.
    static klcrash_async_frame_error unsupported(klcrash_async_task_t, klcrash_async_image_list*,
                                                 const klcrash_async_thread_state*,
                                                 const klcrash_async_thread_state*,
                                                 klcrash_async_thread_state*) {
        return KLCRASH_ASYNC_FRAME_ENOTSUP;
    }
    static klcrash_async_frame_error corrupt(klcrash_async_task_t, klcrash_async_image_list*,
                                             const klcrash_async_thread_state*,
                                             const klcrash_async_thread_state*, klcrash_async_thread_state*) {
        return KLCRASH_ASYNC_FRAME_EBADFRAME;
    }
};

// Builds an x86-64 state in which only PC, SP and FP hold values. Init comes first because it
// picks the register set and leaves every register unset; tests rely on the others, such as rax,
// being absent.
klcrash_async_thread_state start_state(uint64_t pc, uint64_t sp, uint64_t fp) {
    klcrash_async_thread_state state;
    klcrash_async_thread_state_init(&state, klcrash::mach::kCpuTypeX86_64);
    klcrash_async_thread_state_set_reg(&state, KLCRASH_ASYNC_REG_PC, pc);
    klcrash_async_thread_state_set_reg(&state, KLCRASH_ASYNC_REG_SP, sp);
    klcrash_async_thread_state_set_reg(&state, KLCRASH_ASYNC_REG_FP, fp);
    return state;
}

// Follows one cursor over three frames: the starting state, then two scripted callers. It checks
// what each reader call was given and how the lookup address differs between the first frame and a
// return address.
TEST(FrameCursorTest, TheFirstFrameIsTheStartingState) {
    ScriptedReader::saw_previous.clear();
    const klcrash_async_thread_state start = start_state(0x123456, 0x1000, 0x2000);
    klcrash_async_frame_cursor cursor;
    ASSERT_EQ(
        klcrash_async_frame_cursor_init(&cursor, klcrash_async_task_self(), &start, klcrash_loaded_images()),
        KLCRASH_ESUCCESS);
    const klcrash_async_frame_reader readers[] = {ScriptedReader::step};
    ASSERT_EQ(klcrash_async_frame_cursor_next_with_readers(&cursor, readers, 1),
              KLCRASH_ASYNC_FRAME_ESUCCESS);
    // The first frame comes from the state given to init, so no reader has run yet.
    EXPECT_TRUE(ScriptedReader::saw_previous.empty());
    uint64_t pc = 0;
    ASSERT_EQ(klcrash_async_frame_cursor_get_reg(&cursor, KLCRASH_ASYNC_REG_PC, &pc), KLCRASH_ESUCCESS);
    EXPECT_EQ(pc, 0x123456u);
    EXPECT_EQ(klcrash_async_frame_cursor_lookup_pc(&cursor), 0x123456u);
    // The register exists on x86-64 but was never given a value, which is reported as a status and
    // not as a zero.
    EXPECT_EQ(klcrash_async_frame_cursor_get_reg(&cursor, x86_64::rax, &pc), KLCRASH_ENOTSUP);
    // Counts the registers the CPU type has, not the three that hold values.
    EXPECT_EQ(klcrash_async_frame_cursor_reg_count(&cursor), 18u);
    EXPECT_EQ(std::string(klcrash_async_frame_cursor_reg_name(&cursor, KLCRASH_ASYNC_REG_SP)), "rsp");

    ASSERT_EQ(klcrash_async_frame_cursor_next_with_readers(&cursor, readers, 1),
              KLCRASH_ASYNC_FRAME_ESUCCESS);
    ASSERT_EQ(klcrash_async_frame_cursor_next_with_readers(&cursor, readers, 1),
              KLCRASH_ASYNC_FRAME_ESUCCESS);
    // Two reader calls for three frames. The first unwinds the starting state, which has no
    // callee, so previous is null; the second gets the starting state as previous.
    EXPECT_EQ(ScriptedReader::saw_previous, (std::vector<bool>{false, true}));
    // Return addresses are looked up one byte lower and kept as read.
    ASSERT_EQ(klcrash_async_frame_cursor_get_reg(&cursor, KLCRASH_ASYNC_REG_PC, &pc), KLCRASH_ESUCCESS);
    EXPECT_EQ(pc, 0x100000u);
    // 0x100000 - 1 = 0xFFFFF. A call can be the last instruction of a function, and then its
    // return address already belongs to whatever follows.
    EXPECT_EQ(klcrash_async_frame_cursor_lookup_pc(&cursor), 0xFFFFFu);
    // An empty reader array is an invalid argument, kept distinct from a walk that has reached its
    // end.
    EXPECT_EQ(klcrash_async_frame_cursor_next_with_readers(&cursor, readers, 0), KLCRASH_ASYNC_FRAME_EINVAL);
    klcrash_async_frame_cursor_free(&cursor);
}

// A reader's success does not guarantee another frame: the cursor also inspects the result and
// ends the walk on a tiny PC or on no progress.
TEST(FrameCursorTest, EndsAtPcsInTheFirstPageAndRepeatedFrames) {
    const klcrash_async_thread_state start = start_state(0x123456, 0x1000, 0x2000);
    const klcrash_async_frame_reader readers[] = {ScriptedReader::step};
    // 0 is the usual end marker, and 4096 is the first address past 0..4095, so the limit itself
    // still counts as the end.
    for (uint64_t pc : {uint64_t{0}, uint64_t{4096}}) {
        klcrash_async_frame_cursor cursor;
        klcrash_async_frame_cursor_init(&cursor, klcrash_async_task_self(), &start, klcrash_loaded_images());
        // Uses up the starting frame, so that the next call is the one that runs the reader.
        klcrash_async_frame_cursor_next_with_readers(&cursor, readers, 1);
        ScriptedReader::next_pc = pc;
        EXPECT_EQ(klcrash_async_frame_cursor_next_with_readers(&cursor, readers, 1),
                  KLCRASH_ASYNC_FRAME_ENOFRAME);
    }
    // A reader that hands back the same frame would never let the walk end.
    klcrash_async_frame_cursor cursor;
    klcrash_async_frame_cursor_init(&cursor, klcrash_async_task_self(), &start, klcrash_loaded_images());
    klcrash_async_frame_cursor_next_with_readers(&cursor, readers, 1);
    ScriptedReader::next_pc = 0x123456;
    // With PC and SP set back to the starting values and FP copied by step, the new frame equals
    // the current one.
    ScriptedReader::next_sp = 0x1000;
    EXPECT_EQ(klcrash_async_frame_cursor_next_with_readers(&cursor, readers, 1),
              KLCRASH_ASYNC_FRAME_ENOFRAME);
    // Restores the static PC, since the first test expects 0x100000 and tests may be repeated or
    // shuffled.
    ScriptedReader::next_pc = 0x100000;
}

// When no reader succeeds, the status returned is that of the last one tried, here EBADFRAME and
// not the earlier ENOTSUP.
TEST(FrameCursorTest, ReportsTheLastReadersFailure) {
    const klcrash_async_thread_state start = start_state(0x123456, 0x1000, 0x2000);
    klcrash_async_frame_cursor cursor;
    klcrash_async_frame_cursor_init(&cursor, klcrash_async_task_self(), &start, klcrash_loaded_images());
    klcrash_async_frame_cursor_next(&cursor);
    const klcrash_async_frame_reader failing[] = {ScriptedReader::unsupported, ScriptedReader::corrupt};
    EXPECT_EQ(klcrash_async_frame_cursor_next_with_readers(&cursor, failing, 2),
              KLCRASH_ASYNC_FRAME_EBADFRAME);
    // The same cursor is used again after the failure: a failed step does not end the walk, and a
    // reader that declines does not stop a later one from succeeding.
    const klcrash_async_frame_reader falling_through[] = {ScriptedReader::unsupported, ScriptedReader::step};
    EXPECT_EQ(klcrash_async_frame_cursor_next_with_readers(&cursor, falling_through, 2),
              KLCRASH_ASYNC_FRAME_ESUCCESS);
}

// Unwinds by frame pointer alone. Each record is two 8-byte words, the caller's saved FP followed
// by the return address, so the four array slots hold two records.
TEST(FrameCursorTest, FollowsTheFramePointerChainOutsideEveryImage) {
    // Two frame records: fp0 -> {fp1, 0x500000}, fp1 -> {0, 0x600000}.
    uint64_t records[4] = {0, 0x500000, 0, 0x600000};
    // The caller's record lies 16 bytes higher, as it does on a stack that grows down.
    records[0] = reinterpret_cast<uint64_t>(&records[2]);
    klcrash_async_thread_state start = start_state(0x4000, 0x1000, reinterpret_cast<uint64_t>(&records[0]));
    // One register that a call may overwrite and one that it must preserve, to see which of them
    // survives the step to the caller.
    klcrash_async_thread_state_set_reg(&start, x86_64::rax, 1);
    klcrash_async_thread_state_set_reg(&start, x86_64::rbx, 2);
    klcrash_async_thread_state next;
    // The PC lies in no image: the table readers decline.
    EXPECT_EQ(klcrash_async_frame_read_compact_unwind(klcrash_async_task_self(), klcrash_loaded_images(),
                                                      &start, nullptr, &next),
              KLCRASH_ASYNC_FRAME_ENOTSUP);
    EXPECT_EQ(klcrash_async_frame_read_dwarf(klcrash_async_task_self(), klcrash_loaded_images(), &start,
                                             nullptr, &next),
              KLCRASH_ASYNC_FRAME_ENOTSUP);

    klcrash_async_frame_cursor cursor;
    klcrash_async_frame_cursor_init(&cursor, klcrash_async_task_self(), &start, klcrash_loaded_images());
    ASSERT_EQ(klcrash_async_frame_cursor_next(&cursor), KLCRASH_ASYNC_FRAME_ESUCCESS);
    // The first call returned the starting state; this one reads the record at fp0.
    ASSERT_EQ(klcrash_async_frame_cursor_next(&cursor), KLCRASH_ASYNC_FRAME_ESUCCESS);
    // A reference into the cursor, so it shows a different frame after the next advance. The
    // checks that use it come before that.
    const klcrash_async_thread_state& caller = cursor.current_frame;
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&caller, KLCRASH_ASYNC_REG_FP), records[0]);
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&caller, KLCRASH_ASYNC_REG_PC), 0x500000u);
    // Returning pops both words of the record, so the caller's SP is fp0 + 16.
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&caller, KLCRASH_ASYNC_REG_SP),
              reinterpret_cast<uint64_t>(&records[0]) + 16);
    // The callee may have changed rax, so its old value must not be shown as the caller's, whereas
    // rbx carries over.
    EXPECT_FALSE(klcrash_async_thread_state_has_reg(&caller, x86_64::rax));
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&caller, x86_64::rbx), 2u);
    ASSERT_EQ(klcrash_async_frame_cursor_next(&cursor), KLCRASH_ASYNC_FRAME_ESUCCESS);
    EXPECT_EQ(klcrash_async_thread_state_get_reg(&cursor.current_frame, KLCRASH_ASYNC_REG_PC), 0x600000u);
    // An FP of 0 ends the chain.
    EXPECT_EQ(klcrash_async_frame_cursor_next(&cursor), KLCRASH_ASYNC_FRAME_ENOFRAME);
}

// Only its address is used in these tests, as a place inside loaded code that a call could return
// to.
__attribute__((noinline)) int calls_through_a_pointer(int x) {
    return x + 1;
}

// Models a call through a null or garbage pointer. The target never ran a prologue, so the return
// address is still where the call left it: on top of the stack on x86-64, in lr on arm64. FP is
// still the caller's own.
TEST(FrameCursorTest, ACallThatLandedOutsideEveryImageReturnsToItsCaller) {
    namespace arm64 = klcrash::async::arm64_reg;
    // Where the call would return to: inside this program.
    const uint64_t return_address = reinterpret_cast<uint64_t>(&calls_through_a_pointer) + 4;
    // The first slot is what an x86-64 call would have pushed. The address is 4 bytes into the
    // function, so looking it up one byte lower still lands inside that function.
    uint64_t stack[2] = {return_address, 0};
    const auto top = reinterpret_cast<uint64_t>(&stack[0]);
    // The caller's frame pointer, which leads nowhere readable.
    constexpr uint64_t kCallersFp = 8;
    struct Case {
        const char* name;
        int32_t cpu_type;
        uint64_t pc;
        uint64_t caller_sp;  // the call's return address is popped, or stays in the link register
    };
    // x86-64 pops the 8-byte return address, giving top + 8, while an arm64 call pushes nothing
    // and SP stays at top.
    const Case cases[] = {
        {"null, x86-64", klcrash::mach::kCpuTypeX86_64, 0, top + 8},
        {"garbage, x86-64", klcrash::mach::kCpuTypeX86_64, 0xdead0000, top + 8},
        {"null, arm64", klcrash::mach::kCpuTypeArm64, 0, top},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        klcrash_async_thread_state start;
        klcrash_async_thread_state_init(&start, c.cpu_type);
        klcrash_async_thread_state_set_reg(&start, KLCRASH_ASYNC_REG_PC, c.pc);
        klcrash_async_thread_state_set_reg(&start, KLCRASH_ASYNC_REG_SP, top);
        // No frame record can be read at address 8, so a successful step cannot have come from the
        // frame pointer.
        klcrash_async_thread_state_set_reg(&start, KLCRASH_ASYNC_REG_FP, kCallersFp);
        if (c.cpu_type == klcrash::mach::kCpuTypeArm64)
            klcrash_async_thread_state_set_reg(&start, arm64::lr, return_address);
        klcrash_async_frame_cursor cursor;
        klcrash_async_frame_cursor_init(&cursor, klcrash_async_task_self(), &start, klcrash_loaded_images());
        // Succeeds even for a PC of 0, because the first-page limit is not applied to the starting
        // frame.
        ASSERT_EQ(klcrash_async_frame_cursor_next(&cursor), KLCRASH_ASYNC_FRAME_ESUCCESS);
        ASSERT_EQ(klcrash_async_frame_cursor_next(&cursor), KLCRASH_ASYNC_FRAME_ESUCCESS);
        const klcrash_async_thread_state& caller = cursor.current_frame;
        EXPECT_EQ(klcrash_async_thread_state_get_reg(&caller, KLCRASH_ASYNC_REG_PC), return_address);
        EXPECT_EQ(klcrash_async_thread_state_get_reg(&caller, KLCRASH_ASYNC_REG_SP), c.caller_sp);
        EXPECT_EQ(klcrash_async_thread_state_get_reg(&caller, KLCRASH_ASYNC_REG_FP), kCallersFp);
        EXPECT_EQ(klcrash_async_frame_cursor_lookup_pc(&cursor), return_address - 1);
    }

    // A way back into no known code is not taken for one: the other readers decide.
    stack[0] = 0x500000;
    // SP points at the slot just overwritten, so the candidate return address is 0x500000, which
    // lies in no image.
    const klcrash_async_thread_state into_nowhere = start_state(0, top, kCallersFp);
    klcrash_async_thread_state next;
    EXPECT_EQ(klcrash_async_frame_read_stray_pc(klcrash_async_task_self(), klcrash_loaded_images(),
                                                &into_nowhere, nullptr, &next),
              KLCRASH_ASYNC_FRAME_ENOTSUP);
}

// Calls the frame pointer reader directly, with a null image list, to check its plausibility
// rules. Callers live at higher addresses, so a frame's FP must not lie below that of its callee.
TEST(FrameCursorTest, AFramePointerBelowTheCalleesIsCorrupt) {
    uint64_t records[4] = {0, 0x500000, 0, 0x600000};
    records[2] = reinterpret_cast<uint64_t>(&records[0]);  // the second record points back down
    const klcrash_async_thread_state start =
        start_state(0x4000, 0x1000, reinterpret_cast<uint64_t>(&records[2]));
    // The callee's FP is &records[3], 8 bytes above the &records[2] of the frame being read, so
    // the order is wrong.
    klcrash_async_thread_state callee = start_state(0x4000, 0x1000, reinterpret_cast<uint64_t>(&records[3]));
    klcrash_async_thread_state next;
    EXPECT_EQ(
        klcrash_async_frame_read_frame_pointer(klcrash_async_task_self(), nullptr, &start, &callee, &next),
        KLCRASH_ASYNC_FRAME_EBADFRAME);
    // Without a callee FP there is nothing to compare, and the read succeeds. The saved FP
    // pointing back down is not rejected here; only the current frame's own FP is tested.
    klcrash_async_thread_state_clear_reg(&callee, KLCRASH_ASYNC_REG_FP);
    EXPECT_EQ(
        klcrash_async_frame_read_frame_pointer(klcrash_async_task_self(), nullptr, &start, &callee, &next),
        KLCRASH_ASYNC_FRAME_ESUCCESS);
    // An FP that cannot be read yields a status and no crash. A missing FP gives the same status
    // below.
    klcrash_async_thread_state unreadable = start_state(0x4000, 0x1000, 8);
    EXPECT_EQ(klcrash_async_frame_read_frame_pointer(klcrash_async_task_self(), nullptr, &unreadable, nullptr,
                                                     &next),
              KLCRASH_ASYNC_FRAME_EBADFRAME);
    klcrash_async_thread_state_clear_reg(&unreadable, KLCRASH_ASYNC_REG_FP);
    EXPECT_EQ(klcrash_async_frame_read_frame_pointer(klcrash_async_task_self(), nullptr, &unreadable, nullptr,
                                                     &next),
              KLCRASH_ASYNC_FRAME_EBADFRAME);
}

// Values outside the known statuses, negative ones included, get a fallback text.
TEST(FrameCursorTest, NamesItsStatuses) {
    EXPECT_STREQ(klcrash_async_frame_error_text(KLCRASH_ASYNC_FRAME_ENOFRAME), "No frames are available");
    EXPECT_STREQ(klcrash_async_frame_error_text(KLCRASH_ASYNC_FRAME_EBADREG), "Invalid register");
    EXPECT_STREQ(klcrash_async_frame_error_text(8), "Unhandled error code");
    EXPECT_STREQ(klcrash_async_frame_error_text(-1), "Unhandled error code");
}

}  // namespace
