// A program that enables the crash reporter, parks two worker threads and then crashes in the
// way its first argument names. The crash matrix test runs it and reads the report it leaves.
//   crash_child MODE BASE_PATH HANDLER_TYPE
// Two modes only make sense with the exception server (handler type 1):
//   fixed-by-previous  an earlier exception server fixes the fault; the child exits 0
//   forked-child       a forked child crashes; the exit code is the signal that ended it
// Modes that set a scene and then write through NULL (or overflow a stack):
//   signal-blocking-thread  a thread made before enabling blocks every signal, as GLib's does
//   many-threads            200 parked workers instead of two
//   exit-time               main returns; an exit-time destructor overflows the main stack
//   descriptors-full        the descriptor table is full when the crash comes
//   fault-in-post-crash     the post-crash callback writes through NULL after its note
//   worker-crash-main-runs  a worker crashes while main waits to exit 42 as soon as it may run
//   raw-clone-overflow      a thread made with clone() directly overflows its stack
//   passed-on-by-earlier-handler  a handler installed before ours puts back the default action
//                                 and returns, so that the fault comes again
//   live-report-running     another thread writes live reports one after another; main
//                           crashes while one of them holds the other threads stopped
//   descriptors-taken-by-dup-threads  the table is full and three threads take every
//                                     descriptor that comes free, as accept loops do
//   disk-full               the file system takes no more than 1 KiB of the report (a file-size
//                           limit stands in for a full disk)
//   file-size-limit         the same limit, with SIGXFSZ left at its default action
//   fault-ignored-before    SIGSEGV was ignored before the reporter was enabled
//   report-folder-removed   the crash reporter's folder is removed, as a cache cleaner does
//   passed-on-by-one-shot-handler  a handler installed before ours with SA_RESETHAND returns
//   terminate-handler-before  a terminate handler installed before ours leaves a note in
//                             BASE_PATH/terminate and aborts; main throws an uncaught exception
//   abort-with-earlier-handler  main aborts; a handler installed before ours waits for a lock a
//                               worker holds, then returns
//   fault-inside-earlier-handler  a handler installed before ours writes through NULL itself
//   earlier-handler-overflows  a handler installed before ours recurses until its stack is gone
//   re-raised-by-earlier-handler  main writes to address 16; a handler installed before ours puts
//                                 back the default action and raises the signal again
//   re-raised-by-earlier-nodefer-handler  the same, the handler installed with SA_NODEFER
//   main-thread-exited      main ends with pthread_exit; a worker crashes once main is a zombie
//   descriptors-closed-and-reused  main closes every descriptor from 3 to 63 but the workers'
//                                  pipe, as a daemon's clean-up does, and opens
//                                  BASE_PATH/document-N.txt for N from 1 to 8, which take the
//                                  lowest numbers, writing "words of N\n" to each
// Modes that repair the fault they make or jump out of it; the child checks its workers still
// run and exits 0:
//   repaired-by-earlier-handler  a handler installed before ours makes the page writable and
//                                returns
//   repaired-under-lock     the same, once it holds a lock a worker holds
//   repaired-by-handler-needing-stack  the same, by a handler that needs 256 KiB of stack
//   repaired-beneath-a-later-handler  the same 100 times, with a handler installed after ours on
//                                     top, which passes every fault to ours
//   repaired-while-a-later-handler-goes-in  the same, the later handler installed by another
//                                           thread while the earlier handler runs
//   probed-by-earlier-handler  main probes the inaccessible page twice; a handler installed
//                              before ours with SA_NODEFER jumps out of each fault
// Modes that end with the same check:
//   abort-ignored-before    SIGABRT was ignored before the reporter was enabled; main raises it
//   real-time-signals-in-use  every real-time signal has a handler installed before ours; main
//                             raises and queues each, and exits 8 when a handler missed one
// Every run ends within a minute: a hang ends in SIGALRM.

#include "tests/crashreporter/reporter/crash_child.h"
#include "crashreporter/exception/exception_server.h"
#include "crashreporter/platform/futex.h"
#include "crashreporter/platform/proc_file.h"
#include "crashreporter/reporter/crash_reporter.h"
#include "tests/crashreporter/reporter/crash_child_earlier_handlers.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

// The failed-assertion crash needs its assertion in every build, NDEBUG ones included.
#undef NDEBUG
#include <cassert>

namespace {

constexpr unsigned kHangGuardSeconds = 60;

std::atomic<uint32_t> parked_workers{0};
std::atomic<uint32_t> unparked_workers{0};
// Written only to let one worker go: the workers block reading it.
int park_fds[2] = {-1, -1};
// Never reached: it only keeps the recursion below from being provably endless.
volatile int deepest_depth = -1;
// Null, but opaque to the optimiser, so that a write through it stays a write.
int* volatile null_target = nullptr;
// Never mapped; not null, so that the fault has an address of its own.
int* volatile low_target = reinterpret_cast<int*>(16);

}  // namespace

extern "C" {

__attribute__((noinline)) void crash_child_worker_park() {
    parked_workers.fetch_add(1);
    klcrash::platform::futex_wake_all(parked_workers);
    // A blocking call the thread sanitizer knows, so that under it too the report writer's
    // suspension signal reaches the thread at once.
    char byte = 0;
    while (read(park_fds[0], &byte, 1) <= 0) {
    }
    unparked_workers.fetch_add(1);
    klcrash::platform::futex_wake_all(unparked_workers);
}

// Parks like the workers, but blocks every signal first, as GLib's main-context thread does.
__attribute__((noinline)) void crash_child_silent_park() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    char byte = 0;
    while (read(park_fds[0], &byte, 1) <= 0) {
    }
}

__attribute__((noinline)) void crash_child_null_dereference() {
    *null_target = 1;
}

__attribute__((noinline)) void crash_child_low_address_write() {
    *low_target = 1;
}

// The fault comes at PC 0, before anything of a callee ran. The call must stay a call, not a
// jump, so that its return address is on the stack for the report to follow.
__attribute__((noinline)) void crash_child_call_null_function() {
    void (*volatile function)() = nullptr;
    function();
    __asm__ volatile("");
}

__attribute__((noinline)) void crash_child_abort() {
    abort();
}

__attribute__((noinline)) void crash_child_abort_in_worker() {
    abort();
}

__attribute__((noinline)) int crash_child_recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth == deepest_depth)
        return 0;
    return crash_child_recurse(depth + 1) + frame[0];
}

__attribute__((noinline)) void crash_child_throw() {
    throw std::runtime_error("the child went wrong");
}

// noipa: a function without side effects whose result is unused is not called at all.
__attribute__((noipa)) int crash_child_divide(int dividend, int divisor) {
    return dividend / divisor;
}

__attribute__((noinline)) void crash_child_trap() {
    __builtin_trap();
}

__attribute__((noinline)) int crash_child_read_truncated_map() {
    char path[] = "/tmp/crash_child_map.XXXXXX";
    const int fd = mkstemp(path);
    unlink(path);
    if (fd < 0 || ftruncate(fd, 4096) != 0)
        return -1;
    auto* bytes = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
    if (ftruncate(fd, 0) != 0)
        return -1;
    return bytes[0];
}

__attribute__((noinline)) void crash_child_failed_assert(int answer) {
    assert(answer == 42);
    (void)answer;
}

__attribute__((noinline)) void crash_child_descend(const char* mode) {
    const std::string m = mode;
    volatile int zero = 0;
    if (m == "null") {
        crash_child_null_dereference();
    } else if (m == "low-address") {
        crash_child_low_address_write();
    } else if (m == "null-function-pointer") {
        crash_child_call_null_function();
    } else if (m == "abort") {
        crash_child_abort();
    } else if (m == "abort-in-worker") {
        std::thread(crash_child_abort_in_worker).join();
    } else if (m == "stack-overflow") {
        std::thread([] { crash_child_recurse(0); }).join();
    } else if (m == "uncaught-exception") {
        crash_child_throw();
    } else if (m == "divide-by-zero") {
        crash_child_divide(7, zero);
    } else if (m == "trap") {
        crash_child_trap();
    } else if (m == "truncated-map") {
        crash_child_read_truncated_map();
    } else if (m == "failed-assert") {
        crash_child_failed_assert(41 + zero);
    }
}

__attribute__((noinline)) void crash_child_enter(const char* mode) {
    crash_child_descend(mode);
    __asm__ volatile("");
}

__attribute__((noinline)) int crash_child_clone_routine(void*) {
    return crash_child_recurse(0);
}
}

namespace {

// Built before main, so that it is destroyed after everything the reporter set up at enable.
struct ExitTimeCrash {
    bool armed = false;
    ~ExitTimeCrash() {
        if (armed)
            crash_child_recurse(0);
    }
} exit_time_crash;

// Fills the descriptor table: the limit is lowered to a little above what is open, then the
// rest is taken.
void fill_descriptor_table() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = 64;
    setrlimit(RLIMIT_NOFILE, &limit);
    while (dup(park_fds[0]) >= 0) {
    }
}

void take_every_descriptor_that_comes_free() {
    for (;;) {
        if (dup(park_fds[0]) < 0)
            sched_yield();
    }
}

void limit_files_to_1_kib() {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 1024;
    setrlimit(RLIMIT_FSIZE, &limit);
}

bool a_signal_is_pending() {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    for (int signo = 1; signo <= SIGRTMAX; ++signo) {
        if (sigismember(&pending, signo) == 1)
            return true;
    }
    return false;
}

// Starts a thread that writes live reports one after another. Main then blocks every signal but
// the fault it makes and waits until one waits for it: the signal with which a live report asks
// it to stop, so that it crashes while the report holds the other threads stopped.
void crash_while_a_live_report_stops_the_threads(const KLCrashReporter& reporter) {
    std::thread([&reporter] {
        for (;;) {
            KLCrashError error;
            reporter.generateLiveReport(&error);
        }
    }).detach();
    sigset_t all_but_the_fault;
    sigfillset(&all_but_the_fault);
    sigdelset(&all_but_the_fault, SIGSEGV);
    pthread_sigmask(SIG_BLOCK, &all_but_the_fault, nullptr);
    while (!a_signal_is_pending())
        sched_yield();
}

bool crashes_through_null(const std::string& mode) {
    for (const char* scene :
         {"many-threads", "signal-blocking-thread", "descriptors-full", "fault-in-post-crash",
          "passed-on-by-earlier-handler", "live-report-running", "descriptors-taken-by-dup-threads",
          "disk-full", "file-size-limit", "fault-ignored-before", "passed-on-by-one-shot-handler",
          "report-folder-removed", "fault-inside-earlier-handler", "earlier-handler-overflows",
          "descriptors-closed-and-reused"}) {
        if (mode == scene)
            return true;
    }
    return false;
}

// A thread made with clone() on a stack of our own with a guard page below it, so that its
// overflow faults.
void clone_and_overflow() {
    constexpr size_t kStackSize = 1 << 20;
    auto* stack = static_cast<char*>(
        mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0));
    mprotect(stack, 4096, PROT_NONE);
    clone(crash_child_clone_routine, stack + kStackSize,
          CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM, nullptr);
    char byte = 0;
    while (read(park_fds[0], &byte, 1) <= 0) {
    }
}

}  // namespace

// Runs after the report is written: leaves the signal number in BASE_PATH/post_crash.
char post_crash_path[4096];
char terminate_note_path[4096];

[[noreturn]] void note_and_abort() {
    const int fd = open(terminate_note_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
    abort();
}
// fault-in-post-crash: the callback faults once its note is written.
bool fault_after_post_crash = false;
// worker-crash-main-runs: main exits 42 as soon as it sees this, if it can run at all.
std::atomic<bool> report_done{false};
bool wait_for_main_after_post_crash = false;

// Main's state letter in /proc, 0 when it cannot be read. Async-signal-safe.
char main_thread_state() {
    char stat[512];
    if (klcrash_proc_file_read("/proc/self/task/", getpid(), "/stat", stat, sizeof stat) <= 0)
        return 0;
    const char* end_of_name = strrchr(stat, ')');
    return end_of_name != nullptr && end_of_name[1] == ' ' ? end_of_name[2] : 0;
}

// Whether main is running or waiting for the processor. Async-signal-safe.
bool main_thread_may_run() {
    return main_thread_state() == 'R';
}

void on_post_crash(siginfo_t* info, void*, void*) {
    const int fd = open(post_crash_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    char digits[4] = {static_cast<char>('0' + info->si_signo / 10),
                      static_cast<char>('0' + info->si_signo % 10)};
    if (fd >= 0 && write(fd, digits, 2) == 2)
        close(fd);
    if (fault_after_post_crash)
        crash_child_null_dereference();
    if (wait_for_main_after_post_crash) {
        // Main must get no chance to run before the process ends: either it is stopped with the
        // other threads, or it runs, sees this and exits 42. Waiting until it is seen stopped,
        // rather than for a number of turns, holds on a starved machine, where each turn given
        // away can last a whole time slice.
        report_done.store(true);
        while (main_thread_may_run())
            sched_yield();
    }
}

// Counts of each real-time signal's deliveries to the program's own handler.
// Signal numbers end at 64 on Linux.
std::atomic<int> real_time_deliveries[65];

void count_delivery(int signo, siginfo_t*, void*) {
    real_time_deliveries[signo].fetch_add(1);
}

void handle_every_real_time_signal() {
    struct sigaction action {};
    action.sa_sigaction = count_delivery;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo)
        sigaction(signo, &action, nullptr);
}

// Each is raised, then queued with a value, as a program's timers queue them.
bool every_real_time_signal_reaches_its_handler() {
    for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) {
        raise(signo);
        sigqueue(getpid(), signo, sigval{.sival_int = 12345});
    }
    for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) {
        if (real_time_deliveries[signo].load() != 2)
            return false;
    }
    return true;
}

// After the fault was dealt with the process goes on: a parked worker must still take work.
int unpark_a_worker() {
    const char byte = 1;
    if (write(park_fds[1], &byte, 1) != 1)
        return 6;
    for (uint32_t done; (done = unparked_workers.load()) == 0;)
        klcrash::platform::futex_wait(unparked_workers, done);
    return 0;
}

// An exception server registered before the reporter's, which makes the guarded page writable.

int unprotect_guarded_page(klcrash_exception_kind, pid_t, pid_t, uint64_t, const int64_t* codes, uint32_t,
                           const klcrash_async_thread_state*, void*) {
    void* page = crash_child::guarded_page;
    if (static_cast<uint64_t>(codes[1]) != reinterpret_cast<uint64_t>(page))
        return KLCRASH_KERN_FAILURE;
    return mprotect(page, 4096, PROT_READ | PROT_WRITE) == 0 ? KLCRASH_KERN_SUCCESS : KLCRASH_KERN_FAILURE;
}

// main-thread-exited: once main has ended and is a zombie, as a thread-group leader that called
// pthread_exit stays until the last thread ends, a worker crashes.
extern "C" __attribute__((noinline)) void crash_child_crash_once_main_exited() {
    while (main_thread_state() != 'Z')
        sched_yield();
    crash_child_null_dereference();
    __asm__ volatile("");
}

// descriptors-closed-and-reused: the program's own files take the lowest numbers that came free.
void close_descriptors_then_open_documents(const std::string& base) {
    for (int fd = 3; fd <= 63; ++fd) {
        if (fd != park_fds[0] && fd != park_fds[1])
            close(fd);
    }
    for (int n = 1; n <= 8; ++n) {
        const std::string document = base + "/document-" + std::to_string(n) + ".txt";
        const int fd = open(document.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        const std::string words = "words of " + std::to_string(n) + "\n";
        if (fd < 0 || write(fd, words.data(), words.size()) != static_cast<ssize_t>(words.size()))
            _exit(9);
    }
}

__attribute__((noinline)) int crash_child_fork_and_crash() {
    const pid_t child = fork();
    if (child == 0)
        crash_child_null_dereference();
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 100;
}

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    alarm(kHangGuardSeconds);
    const std::string mode = argv[1];
    if (pipe(park_fds) != 0)
        return 4;
    std::unique_ptr<KLCrashExceptionServer> previous;
    if (mode == "fixed-by-previous") {
        crash_child::guarded_page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        previous = KLCrashExceptionServer::create(unprotect_guarded_page, nullptr, nullptr);
        previous->registerForTask(nullptr);
    }
    if (mode == "repaired-by-earlier-handler" || mode == "repaired-under-lock" ||
        mode == "repaired-beneath-a-later-handler")
        crash_child::install_repairing_handler(mode == "repaired-under-lock");
    if (mode == "repaired-by-handler-needing-stack")
        crash_child::install_repairing_handler_needing_stack();
    if (mode == "repaired-while-a-later-handler-goes-in")
        crash_child::install_repairing_handler_that_lets_a_later_one_in();
    if (mode == "fault-inside-earlier-handler")
        crash_child::install_handler_that_faults();
    if (mode == "earlier-handler-overflows")
        crash_child::install_handler_that_overflows();
    if (mode == "re-raised-by-earlier-handler" || mode == "re-raised-by-earlier-nodefer-handler")
        crash_child::install_reraising_handler(mode == "re-raised-by-earlier-nodefer-handler");
    if (mode == "passed-on-by-earlier-handler")
        crash_child::install_handler_that_passes_the_fault_on();
    if (mode == "probed-by-earlier-handler")
        crash_child::install_probing_handler();
    if (mode == "abort-ignored-before")
        signal(SIGABRT, SIG_IGN);
    if (mode == "real-time-signals-in-use")
        handle_every_real_time_signal();
    if (mode == "passed-on-by-one-shot-handler")
        crash_child::install_one_shot_handler();
    if (mode == "abort-with-earlier-handler")
        crash_child::install_abort_handler_under_lock();
    if (mode == "signal-blocking-thread")
        std::thread(crash_child_silent_park).detach();
    std::snprintf(terminate_note_path, sizeof terminate_note_path, "%s/terminate", argv[2]);
    if (mode == "terminate-handler-before")
        std::set_terminate(note_and_abort);
    if (mode == "fault-ignored-before")
        signal(SIGSEGV, SIG_IGN);
    KLCrashReporter reporter(klcrash::test::kCrashChildIdentifier, "3.1", "3.1.0",
                             KLCrashReporterConfig(std::stoull(argv[3]), 1, true, argv[2]));
    reporter.setCustomData(KLCrashReporter::Bytes(klcrash::test::kCrashChildCustomData.begin(),
                                                  klcrash::test::kCrashChildCustomData.end()));
    KLCrashError error;
    std::snprintf(post_crash_path, sizeof post_crash_path, "%s/post_crash", argv[2]);
    reporter.setCrashCallbacks({0, nullptr, on_post_crash}, &error);
    if (!reporter.enableCrashReporter(&error)) {
        std::fprintf(stderr, "enable failed: %s\n", error.message.c_str());
        return 3;
    }
    const uint32_t workers = mode == "many-threads" ? 200 : 2;
    for (uint32_t i = 0; i < workers; ++i)
        std::thread(crash_child_worker_park).detach();
    for (uint32_t parked; (parked = parked_workers.load()) < workers;)
        klcrash::platform::futex_wait(parked_workers, parked);
    if (mode == "fixed-by-previous") {
        *static_cast<volatile int*>(crash_child::guarded_page) = 1;
        return 0;
    }
    if (mode == "forked-child")
        return crash_child_fork_and_crash();
    if (mode == "repaired-under-lock" || mode == "abort-with-earlier-handler")
        crash_child::start_lock_holder();
    if (mode == "repaired-by-earlier-handler" || mode == "repaired-under-lock" ||
        mode == "repaired-by-handler-needing-stack") {
        *static_cast<volatile int*>(crash_child::guarded_page) = 1;
        return unpark_a_worker();
    }
    if (mode == "repaired-beneath-a-later-handler")
        crash_child::install_later_handler();
    if (mode == "repaired-beneath-a-later-handler" || mode == "repaired-while-a-later-handler-goes-in") {
        crash_child::fault_on_guarded_page_100_times();
        return unpark_a_worker();
    }
    if (mode == "main-thread-exited") {
        std::thread(crash_child_crash_once_main_exited).detach();
        pthread_exit(nullptr);
    }
    if (mode == "descriptors-closed-and-reused")
        close_descriptors_then_open_documents(argv[2]);
    if (mode == "abort-ignored-before") {
        raise(SIGABRT);
        return unpark_a_worker();
    }
    if (mode == "real-time-signals-in-use")
        return every_real_time_signal_reaches_its_handler() ? unpark_a_worker() : 8;
    if (mode == "probed-by-earlier-handler")
        return crash_child::probe_guarded_page() && crash_child::probe_guarded_page() ? unpark_a_worker() : 7;
    if (mode == "exit-time") {
        exit_time_crash.armed = true;
        return 0;
    }
    if (mode == "descriptors-full" || mode == "descriptors-taken-by-dup-threads")
        fill_descriptor_table();
    if (mode == "descriptors-taken-by-dup-threads") {
        for (int i = 0; i < 3; ++i)
            std::thread(take_every_descriptor_that_comes_free).detach();
    }
    if (mode == "live-report-running")
        crash_while_a_live_report_stops_the_threads(reporter);
    if (mode == "disk-full")
        signal(SIGXFSZ, SIG_IGN);
    if (mode == "disk-full" || mode == "file-size-limit")
        limit_files_to_1_kib();
    if (mode == "report-folder-removed")
        std::filesystem::remove_all(std::filesystem::path(reporter.crashReportDirectory()).parent_path());
    fault_after_post_crash = mode == "fault-in-post-crash";
    if (mode == "worker-crash-main-runs") {
        wait_for_main_after_post_crash = true;
        std::thread(crash_child_null_dereference).detach();
        while (!report_done.load()) {
        }
        _exit(42);
    }
    if (mode == "raw-clone-overflow")
        clone_and_overflow();
    const bool reraised =
        mode == "re-raised-by-earlier-handler" || mode == "re-raised-by-earlier-nodefer-handler";
    crash_child_enter(mode == "abort-with-earlier-handler" ? "abort"
                      : mode == "terminate-handler-before" ? "uncaught-exception"
                      : crashes_through_null(mode)         ? "null"
                      : reraised                           ? "low-address"
                                                           : argv[1]);
    return 0;  // the mode did not crash
}
