#include "tests/crashreporter/reporter/crash_child_earlier_handlers.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#include <mutex>
#include <thread>

namespace crash_child {

void* guarded_page = nullptr;

namespace {

std::mutex runtime_lock;
// The lock holder says through the first that it holds the lock; a handler asks for the lock
// through the second. Blocking reads, so that the holder waits in a call every sanitizer knows.
int held_fds[2] = {-1, -1};
int asked_fds[2] = {-1, -1};
bool repair_under_lock = false;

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
    write_one(asked_fds[1]);
    const std::lock_guard<std::mutex> hold(runtime_lock);
    work();
}

void install(int signo, void (*handler)(int, siginfo_t*, void*), int flags = 0) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | flags;
    sigemptyset(&action.sa_mask);
    sigaction(signo, &action, nullptr);
}

void make_the_guarded_page_writable() {
    if (mprotect(guarded_page, 4096, PROT_READ | PROT_WRITE) != 0)
        signal(SIGSEGV, SIG_DFL);
}

void repair(int, siginfo_t* info, void*) {
    if (info->si_addr != guarded_page)
        signal(SIGSEGV, SIG_DFL);
    else if (repair_under_lock)
        take_the_runtime_lock_then(make_the_guarded_page_writable);
    else
        make_the_guarded_page_writable();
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
    install(SIGSEGV, leave_the_probe, SA_NODEFER);
}

bool probe_guarded_page() {
    if (setjmp(probe_return) != 0)
        return true;
    *static_cast<volatile int*>(guarded_page) = 1;
    return false;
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
    read_one(held_fds[0]);
}

}  // namespace crash_child
