// klcrash_async_thread_state_current: stores the caller's registers in thread-state order on its
// own frame and hands them to klcrash_async_thread_state_current_finish. The frame keeps a frame
// record and call-frame information so that unwinding through it works too.

#if defined(__x86_64__)
// Slots (8 bytes each): 0 rip, 1 rbp, 2 rsp, 3 rax, 4 rbx, 5 rcx, 6 rdx, 7 rdi, 8 rsi, 9..16 r8..r15,
// 17 rflags. 160 bytes keep the stack 16-byte aligned for the call.
asm(R"(
    .pushsection .text
    .globl klcrash_async_thread_state_current
    .type klcrash_async_thread_state_current, @function
klcrash_async_thread_state_current:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    subq $160, %rsp
    movq %rax, 24(%rsp)
    movq %rbx, 32(%rsp)
    movq %rcx, 40(%rsp)
    movq %rdx, 48(%rsp)
    movq %rdi, 56(%rsp)
    movq %rsi, 64(%rsp)
    movq %r8, 72(%rsp)
    movq %r9, 80(%rsp)
    movq %r10, 88(%rsp)
    movq %r11, 96(%rsp)
    movq %r12, 104(%rsp)
    movq %r13, 112(%rsp)
    movq %r14, 120(%rsp)
    movq %r15, 128(%rsp)
    pushfq
    popq %rax
    movq %rax, 136(%rsp)
    movq 8(%rbp), %rax
    movq %rax, 0(%rsp)
    movq 0(%rbp), %rax
    movq %rax, 8(%rsp)
    leaq 16(%rbp), %rax
    movq %rax, 16(%rsp)
    movq %rsi, %rdx
    movq %rdi, %rsi
    movq %rsp, %rdi
    call klcrash_async_thread_state_current_finish@PLT
    leave
    .cfi_def_cfa %rsp, 8
    ret
    .cfi_endproc
    .size klcrash_async_thread_state_current, .-klcrash_async_thread_state_current
    .popsection
)");
#elif defined(__aarch64__)
// Slots (8 bytes each) from sp + 16: 0 pc, 1 fp, 2 sp, 3..31 x0..x28, 32 lr, 33 cpsr; the frame
// record sits at sp.
asm(R"(
    .pushsection .text
    .globl klcrash_async_thread_state_current
    .type klcrash_async_thread_state_current, %function
klcrash_async_thread_state_current:
    .cfi_startproc
    stp x29, x30, [sp, #-288]!
    .cfi_def_cfa_offset 288
    .cfi_offset x29, -288
    .cfi_offset x30, -280
    mov x29, sp
    stp x0, x1, [sp, #40]
    stp x2, x3, [sp, #56]
    stp x4, x5, [sp, #72]
    stp x6, x7, [sp, #88]
    stp x8, x9, [sp, #104]
    stp x10, x11, [sp, #120]
    stp x12, x13, [sp, #136]
    stp x14, x15, [sp, #152]
    stp x16, x17, [sp, #168]
    stp x18, x19, [sp, #184]
    stp x20, x21, [sp, #200]
    stp x22, x23, [sp, #216]
    stp x24, x25, [sp, #232]
    stp x26, x27, [sp, #248]
    str x28, [sp, #264]
    str x30, [sp, #16]
    ldr x9, [sp]
    str x9, [sp, #24]
    add x9, sp, #288
    str x9, [sp, #32]
    mov x2, x1
    mov x1, x0
    add x0, sp, #16
    bl klcrash_async_thread_state_current_finish
    ldp x29, x30, [sp], #288
    .cfi_def_cfa_offset 0
    .cfi_restore x29
    .cfi_restore x30
    ret
    .cfi_endproc
    .size klcrash_async_thread_state_current, .-klcrash_async_thread_state_current
    .popsection
)");
#else
#error "The thread-state capture supports x86-64 and ARM64 Linux only"
#endif
