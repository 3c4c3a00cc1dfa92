/*
 * Installs the SIGSEGV and SIGABRT actions that stand in for other libraries' handlers, and causes
 * the faults they answer. A handler takes no argument of its own, so the installers leave what it
 * needs in globals: the guarded page, the replaced action, a jump buffer and pipes to helper
 * threads. The page must be mapped before anything writes to it. start_lock_holder() must have
 * returned before a handler asks for the lock, because a write to a pipe that is not open is
 * retried forever.
 */
#include "tests/crashreporter/reporter/crash_child_earlier_handlers.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#include <mutex>
#include <thread>

extern "C" void crash_child_null_dereference();
extern "C" int crash_child_recurse(int depth);

// Named, so that the report's frames show the fault inside it.
extern "C" __attribute__((noinline)) void crash_child_earlier_handler_that_faults(int, siginfo_t*, void*) {
    crash_child_null_dereference();
    // Keeps the call above from being the last act of the function, so it cannot become a tail
    // call that drops this frame from the report.
    __asm__ volatile("");
}

namespace crash_child {

void* guarded_page = nullptr;

namespace {

std::mutex runtime_lock;
// The lock holder says through the first that it holds the lock; a handler asks for the lock
// through the second. Blocking reads, so that the holder waits in a call every sanitizer knows.
int held_fds[2] = {-1, -1};
// The first byte makes the holder let go of the lock; a second one would wake its parked read and
// end the thread.
int asked_fds[2] = {-1, -1};
bool repair_under_lock = false;
// The thread that installs the later handler when asked, and says when it has.
int later_handler_asked_fds[2] = {-1, -1};
int later_handler_in_fds[2] = {-1, -1};
struct sigaction replaced_by_later_handler {};

// Retries on an interrupted read, but also on end of file, so the descriptor must stay open.
void read_one(int fd) {
    char byte = 0;
    while (read(fd, &byte, 1) <= 0) {
    }
}

void write_one(int fd) {
    const char byte = 1;
    while (write(fd, &byte, 1) != 1) {
    }
}

// Asks the lock holder for the lock and waits until it has it.
void take_the_runtime_lock_then(void (*work)()) {
    // Asking comes before locking: the holder unlocks only after it reads this byte, so the other
    // order would deadlock.
    write_one(asked_fds[1]);
    const std::lock_guard<std::mutex> hold(runtime_lock);
    work();
}

// The mask is empty, so during the handler only signo itself is blocked, and not even that with
// SA_NODEFER. The replaced action is dropped.
void install(int signo, void (*handler)(int, siginfo_t*, void*), int flags = 0) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | flags;
    sigemptyset(&action.sa_mask);
    sigaction(signo, &action, nullptr);
}

void make_the_guarded_page_writable() {
    // Without this, a failed mprotect would let the write fault again forever; the default action
    // ends the process instead.
    if (mprotect(guarded_page, 4096, PROT_READ | PROT_WRITE) != 0)
        signal(SIGSEGV, SIG_DFL);
}

void repair(int, siginfo_t* info, void*) {
    // Compares with the first byte of the page, which is where the writes in this code go.
    if (info->si_addr != guarded_page)
        signal(SIGSEGV, SIG_DFL);
    else if (repair_under_lock)
        take_the_runtime_lock_then(make_the_guarded_page_writable);
    else
        make_the_guarded_page_writable();
}

// Touched from the top down, a page at a time, so that running out of stack meets the guard page.
__attribute__((noinline)) int use_256_kib_of_stack() {
    // 262144 bytes in steps of 4096 make 64 writes, from index 262143 down to 4095.
    constexpr size_t kBytes = 256 * 1024;
    volatile char stack[kBytes];
    for (size_t end = kBytes; end > 0; end -= 4096)
        stack[end - 1] = 1;
    return stack[0];
}

void repair_with_much_stack(int signo, siginfo_t* info, void* uap) {
    if (use_256_kib_of_stack() < 0)
        return;
    repair(signo, info, uap);
}

void let_a_later_handler_in_then_repair(int signo, siginfo_t* info, void* uap) {
    // The helper thread answers one request only, so later faults go straight to the repair.
    static bool asked = false;
    if (!asked) {
        asked = true;
        write_one(later_handler_asked_fds[1]);
        read_one(later_handler_in_fds[0]);
    }
    repair(signo, info, uap);
}

void pass_to_the_replaced_action(int signo, siginfo_t* info, void* uap) {
    // On Linux sa_handler and sa_sigaction share storage, so the test for SIG_DFL and SIG_IGN
    // holds whichever one was set.
    const struct sigaction& replaced = replaced_by_later_handler;
    if (replaced.sa_handler == SIG_DFL || replaced.sa_handler == SIG_IGN)
        sigaction(signo, &replaced, nullptr);  // the fault comes again to it
    else if ((replaced.sa_flags & SA_SIGINFO) != 0)
        replaced.sa_sigaction(signo, info, uap);
    else
        replaced.sa_handler(signo);
}

void reraise(int signo, siginfo_t*, void*) {
    // Must precede raise(), or the signal would come back to this handler. While the signal is
    // blocked, the raised one waits until the handler returns; with SA_NODEFER it arrives inside
    // raise().
    signal(signo, SIG_DFL);
    raise(signo);
}

void wait_for_the_lock_on_abort(int, siginfo_t*, void*) {
    take_the_runtime_lock_then([] {});
}

void pass_the_fault_on(int signo, siginfo_t*, void*) {
    signal(signo, SIG_DFL);
}

void do_nothing(int, siginfo_t*, void*) {}

jmp_buf probe_return;

void leave_the_probe(int, siginfo_t*, void*) {
    longjmp(probe_return, 1);
}

}  // namespace

void install_repairing_handler(bool under_lock) {
    guarded_page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    repair_under_lock = under_lock;
    install(SIGSEGV, repair);
}

void install_abort_handler_under_lock() {
    install(SIGABRT, wait_for_the_lock_on_abort);
}

void install_handler_that_passes_the_fault_on() {
    install(SIGSEGV, pass_the_fault_on);
}

void install_one_shot_handler() {
    install(SIGSEGV, do_nothing, static_cast<int>(SA_RESETHAND));
}

void install_probing_handler() {
    guarded_page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // setjmp() on Linux does not save the signal mask, so without SA_NODEFER the jump would leave
    // SIGSEGV blocked and the next probe would end the process.
    install(SIGSEGV, leave_the_probe, SA_NODEFER);
}

bool probe_guarded_page() {
    // Returns 0 at first, so the write below runs; when that faults, the handler jumps back here
    // with 1.
    if (setjmp(probe_return) != 0)
        return true;
    *static_cast<volatile int*>(guarded_page) = 1;
    return false;
}

void install_repairing_handler_needing_stack() {
    guarded_page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    install(SIGSEGV, repair_with_much_stack);
}

void install_repairing_handler_that_lets_a_later_one_in() {
    if (pipe(later_handler_asked_fds) != 0 || pipe(later_handler_in_fds) != 0)
        _exit(5);
    std::thread([] {
        read_one(later_handler_asked_fds[0]);
        install_later_handler();
        write_one(later_handler_in_fds[1]);
        read_one(later_handler_asked_fds[0]);  // parks for the rest of the run
    }).detach();
    guarded_page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    install(SIGSEGV, let_a_later_handler_in_then_repair);
}

void install_later_handler() {
    struct sigaction action {};
    action.sa_sigaction = pass_to_the_replaced_action;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // Needs the old action, hence no call to install(). Call it once: a second call would record
    // this handler as its own predecessor, and it would call itself without end.
    sigaction(SIGSEGV, &action, &replaced_by_later_handler);
}

void fault_on_guarded_page_100_times() {
    for (int i = 0; i < 100; ++i) {
        // Takes back the repair of the round before, so that each write faults anew.
        mprotect(guarded_page, 4096, PROT_NONE);
        *static_cast<volatile int*>(guarded_page) = i;
    }
}

void install_handler_that_faults() {
    install(SIGSEGV, crash_child_earlier_handler_that_faults);
}

void install_handler_that_overflows() {
    install(SIGSEGV, [](int, siginfo_t*, void*) { crash_child_recurse(0); });
}

void install_reraising_handler(bool nodefer) {
    install(SIGSEGV, reraise, nodefer ? SA_NODEFER : 0);
}

void start_lock_holder() {
    if (pipe(held_fds) != 0 || pipe(asked_fds) != 0)
        _exit(5);
    std::thread([] {
        runtime_lock.lock();
        write_one(held_fds[1]);
        read_one(asked_fds[0]);
        runtime_lock.unlock();
        read_one(asked_fds[0]);  // parks for the rest of the run
    }).detach();
    // Returning earlier would let a handler take the lock before the holder has it, and nothing
    // would be waited for.
    read_one(held_fds[0]);
}

}  // namespace crash_child
