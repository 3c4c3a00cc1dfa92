#include "crashreporter/platform/alt_stack.h"

#include "crashreporter/platform/own_signal.h"
#include "crashreporter/platform/thread_signal_outlook.h"
#include "crashreporter/platform/thread_start.h"

#include <dirent.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// What the chain needs of a stack, and what we give it: runtimes' handlers may need far more,
// and only the pages that a handler touches cost memory.
constexpr size_t kChainStack = 64 * 1024;
constexpr size_t kGivenStack = 1024 * 1024;
constexpr long kAnswerTimeoutNanoseconds = 1000L * 1000 * 1000;

klcrash_own_signal prepare_signal;
std::atomic<bool> enabled{false};
std::mutex alt_stack_enable_lock;

size_t page_size() {
    return static_cast<size_t>(getauxval(AT_PAGESZ));
}

bool is_main_thread() {
    return syscall(SYS_gettid) == getpid();
}

// At least four times the kernel's figure for this machine's signal frame (the C library's
// constant is a floor), and at least smallest, in whole pages.
size_t stack_size_of_at_least(size_t smallest) {
    const size_t kernel_minimum = static_cast<size_t>(getauxval(AT_MINSIGSTKSZ));
    const auto library_minimum = static_cast<size_t>(MINSIGSTKSZ);
    const size_t four_times = 4 * (kernel_minimum > library_minimum ? kernel_minimum : library_minimum);
    const size_t size = four_times > smallest ? four_times : smallest;
    return (size + page_size() - 1) & ~(page_size() - 1);
}

bool has_usable_alt_stack() {
    stack_t current{};
    return sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
           current.ss_size >= stack_size_of_at_least(kChainStack);
}

// The stack of a thread that prepared itself; released when the thread ends, except the main
// thread's: its thread-local destructors run at exit before the exit handlers, which may crash.
struct OwnAltStack {
    klcrash_alt_stack_mapping mapping;
    ~OwnAltStack() {
        if (mapping.base == nullptr || is_main_thread())
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        mapping.unmap();
    }
};
thread_local OwnAltStack own_alt_stack;

// Touches the pages at the top, where a signal's frame goes: a crash stops every thread at once,
// and each thread's first touch of a stack this size (a page, and a page table of its own) would
// then cost the crash more than stopping the thread does, many times over on a virtual machine.
void touch_top_pages(char* top) {
    const size_t frame = 2 * static_cast<size_t>(getauxval(AT_MINSIGSTKSZ));
    for (size_t offset = page_size(); offset <= frame + page_size(); offset += page_size())
        *static_cast<volatile char*>(top - offset) = 0;
}

}  // namespace

bool klcrash_alt_stack_mapping::map() {
    length = page_size() + klcrash_alt_stack_size();
    base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (base == MAP_FAILED) {
        base = nullptr;
        return false;
    }
    if (mprotect(base, page_size(), PROT_NONE) != 0) {
        unmap();
        return false;
    }
    touch_top_pages(static_cast<char*>(base) + length);
    return true;
}

void klcrash_alt_stack_mapping::unmap() {
    if (base != nullptr)
        munmap(base, length);
    base = nullptr;
}

void* klcrash_alt_stack_mapping::stack() const {
    return static_cast<char*>(base) + page_size();
}

bool klcrash_alt_stack_mapping::install() const {
    stack_t stack{};
    stack.ss_sp = this->stack();
    stack.ss_size = klcrash_alt_stack_size();
    return sigaltstack(&stack, nullptr) == 0;
}

bool klcrash_alt_stack_prepare_current_thread() {
    if (has_usable_alt_stack())
        return true;
    klcrash_alt_stack_mapping mapping;
    if (!mapping.map())
        return false;
    if (!mapping.install()) {
        mapping.unmap();
        return false;
    }
    own_alt_stack.mapping = mapping;
    return true;
}

namespace {

// A request to one existing thread. `sent` publishes the mapping to the handler; `answered` is
// a futex word the handler sets when it is done.
struct PrepareRequest {
    pid_t tid = 0;
    klcrash_alt_stack_mapping mapping;
    std::atomic<bool> sent{false};
    std::atomic<bool> adopted{false};
    std::atomic<int> answered{0};
};

// The kernel restores a thread's alternate stack from the interrupted context when a handler
// returns, so the new stack is written there as well as set: a runtime that calls handlers
// later from a context of its own (a sanitizer's) hands over a copy that nothing restores.
void on_prepare_signal(int, siginfo_t* info, void* uap) {
    if (!klcrash_own_signal_take(prepare_signal, info, uap))
        return;
    auto* request = static_cast<PrepareRequest*>(info->si_value.sival_ptr);
    if (request == nullptr || !request->sent.load(std::memory_order_acquire))
        return;
    if (!has_usable_alt_stack() && request->mapping.install()) {
        stack_t& stack = static_cast<ucontext_t*>(uap)->uc_stack;
        stack.ss_sp = request->mapping.stack();
        stack.ss_size = klcrash_alt_stack_size();
        stack.ss_flags = 0;
        request->adopted.store(true, std::memory_order_relaxed);
    }
    request->answered.store(1, std::memory_order_release);
    syscall(SYS_futex, &request->answered, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool ask_thread(pid_t tid, PrepareRequest* request) {
    return klcrash_own_signal_send(klcrash_own_signal_info(prepare_signal, sigval{.sival_ptr = request}),
                                   tid);
}

bool wait_for_answer(PrepareRequest* request, const timespec& deadline) {
    while (request->answered.load(std::memory_order_acquire) == 0) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        long left = (deadline.tv_sec - now.tv_sec) * 1000000000L + (deadline.tv_nsec - now.tv_nsec);
        if (left <= 0)
            return false;
        const timespec wait{left / 1000000000L, left % 1000000000L};
        syscall(SYS_futex, &request->answered, FUTEX_WAIT_PRIVATE, 0, &wait, nullptr, 0);
    }
    return true;
}

std::vector<pid_t> other_threads() {
    std::vector<pid_t> threads;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return threads;
    const auto self = static_cast<pid_t>(syscall(SYS_gettid));
    while (dirent* entry = readdir(tasks)) {
        const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (tid > 0 && tid != self)
            threads.push_back(tid);
    }
    closedir(tasks);
    return threads;
}

void prepare_existing_threads() {
    sigset_t none{};
    sigemptyset(&none);
    // Far from the signals the C library and the thread-suspension code use.
    if (!klcrash_own_signal_install(&prepare_signal, SIGRTMAX - 3, on_prepare_signal, SA_RESTART, none))
        return;
    std::vector<PrepareRequest*> requests;
    for (pid_t tid : other_threads()) {
        auto* request = new PrepareRequest;
        request->tid = tid;
        const bool mapped = request->mapping.map();
        request->sent.store(mapped, std::memory_order_release);
        if (!mapped || !ask_thread(tid, request)) {
            request->mapping.unmap();
            delete request;
            continue;
        }
        requests.push_back(request);
    }
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += kAnswerTimeoutNanoseconds / 1000000000L;
    // A thread that has not answered may still run the handler later (it blocked the signal for
    // a while), so its request and stack stay for it, for the life of the process. One that
    // blocks the signal is not waited for.
    static auto* const awaiting_late_answers = new std::vector<PrepareRequest*>;
    for (PrepareRequest* request : requests) {
        const bool silent = request->answered.load(std::memory_order_acquire) == 0 &&
                            klcrash_thread_signal_outlook(request->tid, prepare_signal.signo) ==
                                klcrash_signal_outlook::never_handled;
        if (silent || !wait_for_answer(request, deadline)) {
            awaiting_late_answers->push_back(request);
            continue;
        }
        if (!request->adopted.load(std::memory_order_relaxed))
            request->mapping.unmap();
        delete request;
    }
}

}  // namespace

size_t klcrash_alt_stack_size() {
    return stack_size_of_at_least(kGivenStack);
}

// Not checked by AddressSanitizer: the fault's signal frame lies where frames that never returned
// left their poisoning, which is cleared once the stack is found used up.
__attribute__((no_sanitize("address"))) bool klcrash_alt_stack_used_up(const siginfo_t* fault,
                                                                       const void* uap) {
    if (fault->si_code <= 0 || uap == nullptr)
        return false;
    const stack_t& stack = static_cast<const ucontext_t*>(uap)->uc_stack;
    if ((stack.ss_flags & SS_DISABLE) != 0)
        return false;
    const auto address = reinterpret_cast<uintptr_t>(fault->si_addr);
    const auto low = reinterpret_cast<uintptr_t>(stack.ss_sp);
    const bool used_up = address < low && address >= low - page_size();
#if defined(__SANITIZE_ADDRESS__)
    if (used_up)
        __asan_unpoison_memory_region(stack.ss_sp, stack.ss_size);
#endif
    return used_up;
}

bool klcrash_alt_stacks_enable() {
    std::lock_guard<std::mutex> guard(alt_stack_enable_lock);
    if (enabled.load())
        return true;
    if (!klcrash_alt_stack_prepare_current_thread())
        return false;
    // Threads created from now on prepare themselves, so none falls between the two ways.
    klcrash_thread_start_prepare_alt_stacks();
    enabled.store(true);
    prepare_existing_threads();
    return true;
}
