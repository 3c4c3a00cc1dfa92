/*
 * Fills a thread state with the registers of the machine it runs on, by two routes. A signal
 * handler's context is copied register by register into the state's numbering; a live call goes
 * through an assembly stub that stores the registers in an array for the finish function, which
 * then runs the callback. Both routes begin with init_host_state, because setting a register needs
 * a known CPU type and initialising wipes earlier contents.
 */
#include "crashreporter/thread/thread_capture.h"

#include "crashreporter/image/mach_cpu.h"
#include "crashreporter/memory/byteorder.h"
#include "crashreporter/memory/task_memory.h"
#include "crashreporter/thread/cpu_registers.h"

#include <sys/auxv.h>

namespace {

#if defined(__aarch64__)
// Linux gives user space at most 48 address bits unless a program asks for more; signed
// pointers carry their code above them.
constexpr uint32_t arm64_user_address_bits = 48;
constexpr unsigned long hwcap_pointer_auth = 1UL << 30;  // HWCAP_PACA

void init_host_state(klcrash_async_thread_state* state) {
    klcrash_async_thread_state_init(state, klcrash::mach::kCpuTypeArm64);
    // This has to follow the init call, which resets the mask to all ones. With 48 bits the mask
    // becomes 0x0000FFFFFFFFFFFF.
    if ((getauxval(AT_HWCAP) & hwcap_pointer_auth) != 0) {
        klcrash_async_thread_state_set_pointer_auth(state, arm64_user_address_bits);
    }
}
#else
void init_host_state(klcrash_async_thread_state* state) {
    klcrash_async_thread_state_init(state, klcrash::mach::kCpuTypeX86_64);
}
#endif

}  // namespace

int32_t klcrash_async_thread_state_host_cpu_type() {
#if defined(__aarch64__)
    return klcrash::mach::kCpuTypeArm64;
#else
    return klcrash::mach::kCpuTypeX86_64;
#endif
}

void klcrash_async_thread_state_from_mcontext(klcrash_async_thread_state* state, const ucontext_t* context) {
    init_host_state(state);
    const mcontext_t& m = context->uc_mcontext;
#if defined(__aarch64__)
    namespace reg = klcrash::async::arm64_reg;
    // x0 is number 3, so the loop fills 3..31 with x0..x28; x29 and x30 go to the separate FP and
    // LR numbers, 1 and 32.
    for (uint32_t i = 0; i < 29; ++i) {
        klcrash_async_thread_state_set_reg(state, reg::x0 + i, m.regs[i]);
    }
    klcrash_async_thread_state_set_reg(state, KLCRASH_ASYNC_REG_FP, m.regs[29]);
    klcrash_async_thread_state_set_reg(state, reg::lr, m.regs[30]);
    klcrash_async_thread_state_set_reg(state, KLCRASH_ASYNC_REG_SP, m.sp);
    klcrash_async_thread_state_set_reg(state, KLCRASH_ASYNC_REG_PC, m.pc);
    klcrash_async_thread_state_set_reg(state, reg::cpsr, m.pstate);
#else
    namespace reg = klcrash::async::x86_64_reg;
    // The context has its own register order, hence the pairs; the 18 rows cover every x86-64
    // number, so none stays invalid.
    static constexpr struct {
        uint32_t reg;
        int greg;
    } order[] = {
        {KLCRASH_ASYNC_REG_PC, REG_RIP},
        {KLCRASH_ASYNC_REG_FP, REG_RBP},
        {KLCRASH_ASYNC_REG_SP, REG_RSP},
        {reg::rax, REG_RAX},
        {reg::rbx, REG_RBX},
        {reg::rcx, REG_RCX},
        {reg::rdx, REG_RDX},
        {reg::rdi, REG_RDI},
        {reg::rsi, REG_RSI},
        {reg::r8, REG_R8},
        {reg::r8 + 1, REG_R9},
        {reg::r8 + 2, REG_R10},
        {reg::r8 + 3, REG_R11},
        {reg::r12, REG_R12},
        {reg::r12 + 1, REG_R13},
        {reg::r12 + 2, REG_R14},
        {reg::r15, REG_R15},
        {reg::rflags, REG_EFL},
    };
    for (const auto& entry : order) {
        klcrash_async_thread_state_set_reg(state, entry.reg, static_cast<uint64_t>(m.gregs[entry.greg]));
    }
#endif
    state->pc_is_exact = true;
}

// Called by the assembly of klcrash_async_thread_state_current with the registers it stored, in
// thread-state order.
extern "C" klcrash_error_t klcrash_async_thread_state_current_finish(
    const uint64_t* regs, klcrash_async_thread_state_callback callback, void* context) {
    klcrash_async_thread_state state;
    init_host_state(&state);
    // The array must hold one 8-byte slot per register, 18 on x86-64 and 34 on ARM64, in the
    // assembly's slot order.
    const uint32_t count = klcrash_async_thread_state_reg_count(&state);
    for (uint32_t n = 0; n < count; ++n) {
        klcrash_async_thread_state_set_reg(&state, n, regs[n]);
    }
#if defined(__aarch64__)
    // The link register was spent on the call; the caller's own return address is in its frame
    // record, when it keeps one.
    uint64_t lr = 0;
    const uint64_t fp = klcrash_async_thread_state_get_reg(&state, KLCRASH_ASYNC_REG_FP);
    if (klcrash_async_task_read_u64(klcrash_async_task_self(), klcrash_async_byteorder_native(), fp, 8,
                                    &lr) == KLCRASH_ESUCCESS) {
        klcrash_async_thread_state_set_reg(&state, klcrash::async::arm64_reg::lr, lr);
    } else {
        klcrash_async_thread_state_clear_reg(&state, klcrash::async::arm64_reg::lr);
    }
    // The assembly stores no cpsr, so zero replaces what the loop copied from slot 33.
    klcrash_async_thread_state_set_reg(&state, klcrash::async::arm64_reg::cpsr, 0);
#endif
    // pc_is_exact stays false from init, as the PC is a return address here. The state lives on
    // this stack frame, so the callback must copy what it wants to keep.
    return callback(&state, context);
}
