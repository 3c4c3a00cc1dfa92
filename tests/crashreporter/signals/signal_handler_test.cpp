#include "crashreporter/signals/signal_handler.h"
#include "crashreporter/platform/alt_stack.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <setjmp.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <string>
#include <thread>

// Every test runs in a child process, which the signal under test may end; the parent reads
// what the child's callbacks wrote to a pipe and how it ended.
namespace {

// A child that hangs is ended by SIGALRM instead.
constexpr unsigned kHangGuardSeconds = 60;
int marker_fd = -1;

void mark(const char* text) {
    size_t length = 0;
    while (text[length] != '\0')
        ++length;
    if (write(marker_fd, text, length) < 0)
        _exit(90);
}

struct ChildResult {
    int status = 0;
    std::string output;

    bool exitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
    bool killedBy(int signo) const { return WIFSIGNALED(status) && WTERMSIG(status) == signo; }
};

// The signals under test start from their default action, whatever a sanitizer installed.
void reset_to_default(std::initializer_list<int> signals) {
    for (int signo : signals)
        std::signal(signo, SIG_DFL);
}

ChildResult run_child(void (*body)()) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        marker_fd = fds[1];
        reset_to_default({SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGUSR1, SIGUSR2});
        body();
        _exit(0);
    }
    close(fds[1]);
    ChildResult result;
    char buffer[256];
    ssize_t got = 0;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<size_t>(got));
    close(fds[0]);
    EXPECT_EQ(waitpid(child, &result.status, 0), child);
    return result;
}

void must_register(int signo, KLCrashSignalCallback callback, void* context = nullptr) {
    KLCrashError error;
    if (!KLCrashSignalHandler::sharedHandler().registerHandlerForSignal(signo, callback, context, &error))
        _exit(91);
}

// An address in the never-mapped first page; not null itself, so that the undefined-behaviour
// sanitizer lets the store reach the hardware.
volatile uintptr_t unmapped_address = 16;

void crash_on_bad_address() {
    *reinterpret_cast<volatile int*>(unmapped_address) = 1;
}

bool on_alt_stack() {
    stack_t current{};
    return sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_ONSTACK) != 0;
}

bool mark_and_decline(int, siginfo_t*, void*, void*, const KLCrashSignalContinuation*) {
    mark(on_alt_stack() ? "cb-alt " : "cb ");
    return false;
}

bool mark_and_continue(int signo, siginfo_t* info, void* uap, void*, const KLCrashSignalContinuation* next) {
    mark("cb ");
    return KLCrashSignalHandler::callNext(next, signo, info, uap);
}

bool mark_front_and_handle(int, siginfo_t*, void*, void*, const KLCrashSignalContinuation*) {
    mark("front ");
    return true;
}

void previous_that_exits(int, siginfo_t*, void*) {
    mark("prev");
    _exit(42);
}

// Installs an action with SA_SIGINFO before ours, as another library of the program does.
void install_earlier(int signo, void (*handler)(int, siginfo_t*, void*), int flags = 0) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | flags;
    sigaction(signo, &action, nullptr);
}

void install_previous(int signo) {
    install_earlier(signo, previous_that_exits);
}

TEST(SignalHandler, TheChainRunsOnTheAlternateStackAndTheDefaultActionEndsTheProcess) {
    const ChildResult result = run_child([] {
        must_register(SIGSEGV, mark_and_decline);
        crash_on_bad_address();
    });
    EXPECT_TRUE(result.killedBy(SIGSEGV)) << result.status;
    EXPECT_EQ(result.output, "cb-alt ");
}

TEST(SignalHandler, ThePreviousActionRunsAfterTheCallbacksWhetherOrNotTheyContinue) {
    const ChildResult declining = run_child([] {
        install_previous(SIGSEGV);
        must_register(SIGSEGV, mark_and_decline);
        crash_on_bad_address();
    });
    EXPECT_TRUE(declining.exitedWith(42)) << declining.status;
    EXPECT_EQ(declining.output, "cb-alt prev");

    const ChildResult continuing = run_child([] {
        install_previous(SIGSEGV);
        must_register(SIGSEGV, mark_and_continue);
        crash_on_bad_address();
    });
    EXPECT_TRUE(continuing.exitedWith(42)) << continuing.status;
    EXPECT_EQ(continuing.output, "cb prev");
}

// After a reset our own action is the one installed: registering again must not take it for
// the action before ours, which would run the chain again from its own end.
TEST(SignalHandler, RegisteringAgainAfterAResetRunsTheChainOnce) {
    const ChildResult result = run_child([] {
        must_register(SIGSEGV, mark_and_continue);
        KLCrashSignalHandler::resetHandlers();
        must_register(SIGSEGV, mark_and_continue);
        crash_on_bad_address();
    });
    EXPECT_TRUE(result.killedBy(SIGSEGV)) << result.status;
    EXPECT_EQ(result.output, "cb ");
}

TEST(SignalHandler, RegisteringASignalTwiceKeepsTheFirstPreviousActionAndOneCallback) {
    const ChildResult result = run_child([] {
        install_previous(SIGBUS);
        must_register(SIGBUS, mark_and_continue);
        must_register(SIGBUS, mark_and_continue);
        must_register(SIGSEGV, mark_and_continue);
        raise(SIGBUS);
    });
    EXPECT_TRUE(result.exitedWith(42)) << result.status;
    EXPECT_EQ(result.output, "cb prev");
}

// An action is read back with the flags it was installed with: SA_SIGINFO does not make an
// ignored signal's action a handler.
void ignore_with_flags(int signo, int flags) {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(signo, &action, nullptr);
}

int ignoring_flags = 0;

TEST(SignalHandler, AnIgnoredPreviousActionOrAHandlingCallbackLetsTheProcessGoOn) {
    for (int flags : {0, SA_SIGINFO}) {
        ignoring_flags = flags;
        const ChildResult ignored = run_child([] {
            ignore_with_flags(SIGUSR1, ignoring_flags);
            must_register(SIGUSR1, mark_and_continue);
            raise(SIGUSR1);
            mark("alive");
        });
        EXPECT_TRUE(ignored.exitedWith(0)) << "flags " << flags << " status " << ignored.status;
        EXPECT_EQ(ignored.output, "cb alive") << "flags " << flags;
    }

    // The newest callback handles the signal without running the rest of the chain.
    const ChildResult handled = run_child([] {
        install_previous(SIGUSR2);
        must_register(SIGUSR2, mark_and_continue);
        must_register(SIGUSR2, mark_front_and_handle);
        raise(SIGUSR2);
        raise(SIGUSR2);
        mark("alive");
    });
    EXPECT_TRUE(handled.exitedWith(0)) << handled.status;
    EXPECT_EQ(handled.output, "front front alive");
}

// The faulting instruction would fault again at once, so the kernel ends a process whose fault
// is ignored; the same signal sent by a process is ignored as asked.
TEST(SignalHandler, AnIgnoredPreviousActionStillEndsTheProcessOnAFaultTheKernelRaised) {
    const ChildResult fault = run_child([] {
        alarm(kHangGuardSeconds);
        std::signal(SIGSEGV, SIG_IGN);
        must_register(SIGSEGV, mark_and_continue);
        crash_on_bad_address();
    });
    EXPECT_TRUE(fault.killedBy(SIGSEGV)) << fault.status;
    EXPECT_EQ(fault.output, "cb ");

    const ChildResult sent = run_child([] {
        std::signal(SIGSEGV, SIG_IGN);
        must_register(SIGSEGV, mark_and_continue);
        raise(SIGSEGV);
        mark("alive");
    });
    EXPECT_TRUE(sent.exitedWith(0)) << sent.status;
    EXPECT_EQ(sent.output, "cb alive");
}

// Set in the child before the crash: a page past the end of its empty file, whose reading the
// callback then faults on with SIGBUS; null for a fault of the same kind as the one it handles.
volatile const char* truncated_page = nullptr;

volatile const char* map_truncated_page() {
    const int fd = memfd_create("klcrash-truncated", MFD_CLOEXEC);
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    return page == MAP_FAILED ? nullptr : static_cast<const char*>(page);
}

bool fault_again(int, siginfo_t*, void*, void*, const KLCrashSignalContinuation*) {
    mark("cb ");
    if (truncated_page != nullptr && truncated_page[0] >= 0)
        mark("the truncated page was readable ");
    crash_on_bad_address();
    return false;
}

TEST(SignalHandler, AFaultInsideTheChainFallsToTheDefaultActionOfThatFault) {
    // Another watched signal reaches our handler again, on the owning thread.
    const ChildResult other = run_child([] {
        truncated_page = map_truncated_page();
        must_register(SIGBUS, fault_again);
        must_register(SIGSEGV, fault_again);
        crash_on_bad_address();
    });
    EXPECT_TRUE(other.killedBy(SIGBUS)) << other.status;
    EXPECT_EQ(other.output, "cb ");

    // The same signal is blocked while its handler runs, so the kernel ends the process.
    const ChildResult same = run_child([] {
        must_register(SIGSEGV, fault_again);
        crash_on_bad_address();
    });
    EXPECT_TRUE(same.killedBy(SIGSEGV)) << same.status;
    EXPECT_EQ(same.output, "cb ");
}

std::atomic<bool> second_thread_may_fault{false};

// Finds the fault fatal and reports it, as the reporter does.
bool wait_for_the_second_thread(int, siginfo_t*, void*, void*, const KLCrashSignalContinuation*) {
    mark("owner ");
    KLCrashSignalHandler::takeCrashOwnership();
    second_thread_may_fault.store(true);
    // The other thread faults now; it must wait for us rather than run the chain beside us.
    for (long spins = 0; KLCrashSignalHandler::threadsWaitingForCrashHandling() == 0; ++spins) {
        if (spins > 2000000000L) {
            mark("second thread never waited ");
            break;
        }
        sched_yield();
    }
    mark("done");
    return false;
}

TEST(SignalHandler, ASecondThreadThatFaultsWhileACrashIsReportedWaitsForItsOwner) {
    const ChildResult result = run_child([] {
        must_register(SIGSEGV, wait_for_the_second_thread);
        must_register(SIGFPE, wait_for_the_second_thread);
        pthread_t second;
        pthread_create(
            &second, nullptr,
            [](void*) -> void* {
                while (!second_thread_may_fault.load())
                    sched_yield();
                raise(SIGFPE);
                mark(" second thread went on");
                return nullptr;
            },
            nullptr);
        crash_on_bad_address();
    });
    EXPECT_TRUE(result.killedBy(SIGSEGV)) << result.status;
    EXPECT_EQ(result.output, "owner done");
}

// A page that both threads write to, as threads of a runtime poll its safepoint page; the
// earlier handler makes it writable only once both threads are in it.
void* shared_page = nullptr;
std::atomic<int> threads_in_earlier_handler{0};

void wait_for_both_threads_then_repair(int, siginfo_t*, void*) {
    threads_in_earlier_handler.fetch_add(1);
    while (threads_in_earlier_handler.load() < 2)
        sched_yield();
    mprotect(shared_page, 4096, PROT_READ | PROT_WRITE);
}

TEST(SignalHandler, EarlierHandlersRunOnSeveralThreadsAtOnce) {
    const ChildResult result = run_child([] {
        alarm(kHangGuardSeconds);
        shared_page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        struct sigaction repair {};
        repair.sa_sigaction = wait_for_both_threads_then_repair;
        repair.sa_flags = SA_SIGINFO;
        sigaction(SIGSEGV, &repair, nullptr);
        must_register(SIGSEGV, mark_and_continue);
        // Each to an int of its own on the page.
        std::thread other([] { static_cast<volatile int*>(shared_page)[1] = 1; });
        static_cast<volatile int*>(shared_page)[0] = 2;
        other.join();
        mark("alive");
    });
    EXPECT_TRUE(result.exitedWith(0)) << result.status;
    EXPECT_EQ(result.output, "cb cb alive");
}

// Passes the fault on as handlers commonly do: puts back the action before its own and returns,
// so that the fault comes again.
void mark_and_put_back_the_default_action(int signo, siginfo_t*, void*) {
    mark("prev ");
    std::signal(signo, SIG_DFL);
}

void mark_and_return(int, siginfo_t*, void*) {
    mark("prev ");
}

// A one-shot handler has the kernel put back the default action as the signal is delivered.
struct EarlierPassingHandler {
    void (*handler)(int, siginfo_t*, void*);
    unsigned flags;
};
constexpr EarlierPassingHandler kEarlierPassingHandlers[] = {
    {mark_and_put_back_the_default_action, SA_SIGINFO},
    {mark_and_return, SA_SIGINFO | SA_RESETHAND},
};
const EarlierPassingHandler* earlier_passing_handler = nullptr;

TEST(SignalHandler, AnEarlierHandlerThatPutsBackTheDefaultActionSendsTheFaultThroughTheChainAgain) {
    for (const EarlierPassingHandler& earlier : kEarlierPassingHandlers) {
        earlier_passing_handler = &earlier;
        const ChildResult result = run_child([] {
            alarm(kHangGuardSeconds);
            install_earlier(SIGSEGV, earlier_passing_handler->handler,
                            static_cast<int>(earlier_passing_handler->flags));
            must_register(SIGSEGV, mark_and_continue);
            crash_on_bad_address();
        });
        EXPECT_TRUE(result.killedBy(SIGSEGV)) << "flags " << earlier.flags << " status " << result.status;
        EXPECT_EQ(result.output, "cb prev cb ") << "flags " << earlier.flags;
    }
}

// Faults once: the kernel would end the process, since its signal is blocked while it runs.
void mark_and_fault(int, siginfo_t*, void*) {
    mark("prev ");
    crash_on_bad_address();
}

// Raises its own signal the first time: the kernel would hold it until the handler returned.
void mark_and_raise_once(int signo, siginfo_t*, void*) {
    static bool raised = false;
    mark("prev ");
    if (!raised) {
        raised = true;
        raise(signo);
        mark("returning ");
    }
}

struct OwnSignalInsideEarlierHandler {
    int signo;
    void (*handler)(int, siginfo_t*, void*);
    bool ends_the_process;  // with that signal
    const char* output;
};
constexpr OwnSignalInsideEarlierHandler kOwnSignalsInsideEarlierHandlers[] = {
    // The chain sees the fault inside the handler, as the crash it is.
    {SIGSEGV, mark_and_fault, true, "cb prev cb "},
    {SIGUSR1, mark_and_raise_once, false, "cb prev returning cb prev alive"},
};
const OwnSignalInsideEarlierHandler* own_signal_case = nullptr;

TEST(SignalHandler, AnEarlierHandlersOwnSignalWhileItRunsIsAFaultToReportOrWaitsForItsReturn) {
    for (const OwnSignalInsideEarlierHandler& c : kOwnSignalsInsideEarlierHandlers) {
        own_signal_case = &c;
        const ChildResult result = run_child([] {
            alarm(kHangGuardSeconds);
            install_earlier(own_signal_case->signo, own_signal_case->handler);
            must_register(own_signal_case->signo, mark_and_continue);
            if (own_signal_case->signo == SIGSEGV)
                crash_on_bad_address();
            else
                raise(own_signal_case->signo);
            mark("alive");
        });
        if (c.ends_the_process)
            EXPECT_TRUE(result.killedBy(c.signo)) << c.output << " status " << result.status;
        else
            EXPECT_TRUE(result.exitedWith(0)) << c.output << " status " << result.status;
        EXPECT_EQ(result.output, c.output);
    }
}

std::atomic<int> chain_runs{0};

bool count_and_continue(int signo, siginfo_t* info, void* uap, void*, const KLCrashSignalContinuation* next) {
    chain_runs.fetch_add(1);
    return KLCrashSignalHandler::callNext(next, signo, info, uap);
}

void install_rearming_repair();

// Installs itself again every time, as handlers written for one-shot signal semantics do, then
// makes the page writable; any other fault is passed on.
void rearm_and_repair(int signo, siginfo_t* info, void*) {
    install_rearming_repair();
    if (info->si_addr != shared_page || mprotect(shared_page, 4096, PROT_READ | PROT_WRITE) != 0)
        std::signal(signo, SIG_DFL);
}

void install_rearming_repair() {
    struct sigaction action {};
    action.sa_sigaction = rearm_and_repair;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
}

// However often an earlier handler puts itself back in place, every fault reaches the chain.
TEST(SignalHandler, AnEarlierHandlerThatInstallsItselfAgainEachTimeKeepsTheChainInFront) {
    const ChildResult result = run_child([] {
        alarm(kHangGuardSeconds);
        shared_page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        install_rearming_repair();
        must_register(SIGSEGV, count_and_continue);
        constexpr int kFaults = 100;
        for (int i = 0; i < kFaults; ++i) {
            mprotect(shared_page, 4096, PROT_NONE);
            *static_cast<volatile int*>(shared_page) = i;
        }
        mark(chain_runs.load() == kFaults ? "every fault reached the chain " : "faults passed the chain by ");
        crash_on_bad_address();
    });
    EXPECT_TRUE(result.killedBy(SIGSEGV)) << result.status;
    EXPECT_EQ(result.output, "every fault reached the chain ");
}

jmp_buf probe_return;

bool blocked(int signo) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, signo) == 1;
}

// Leaves the fault as probing code does, with longjmp, which keeps the signal mask as it is.
void mark_the_mask_and_leave_the_probe(int) {
    mark(blocked(SIGUSR1) && !blocked(SIGSEGV) ? "prev " : "prev with the wrong mask ");
    longjmp(probe_return, 1);
}

bool probe_faults() {
    if (setjmp(probe_return) != 0)
        return true;
    crash_on_bad_address();
    return false;
}

// The earlier handler runs with the mask the kernel would give it: its own, and its signal left
// open for SA_NODEFER, so that a probe that jumps out of one fault takes the next one as well.
TEST(SignalHandler, AnEarlierHandlerRunsWithItsMaskAndItsSignalOpenForSaNodefer) {
    const ChildResult result = run_child([] {
        struct sigaction action {};
        action.sa_handler = mark_the_mask_and_leave_the_probe;
        action.sa_flags = SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaddset(&action.sa_mask, SIGUSR1);
        sigaction(SIGSEGV, &action, nullptr);
        must_register(SIGSEGV, mark_and_continue);
        if (probe_faults() && probe_faults())
            mark("alive");
    });
    EXPECT_TRUE(result.exitedWith(0)) << result.status;
    EXPECT_EQ(result.output, "cb prev cb prev alive");
}

volatile int never = 0;

__attribute__((noinline)) int overflow(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (never != 0)
        return 0;
    return overflow(depth + 1) + frame[0];
}

std::atomic<bool> overflow_now{false};

void overflow_when_asked() {
    while (!overflow_now.load())
        sched_yield();
    overflow(0);
}

// std::thread starts its threads from inside the C++ library, which reaches our
// pthread_create only through the exported symbol.
void overflow_on_thread(bool createdBeforeEnabling) {
    std::thread thread;
    if (createdBeforeEnabling)
        thread = std::thread(overflow_when_asked);
    must_register(SIGSEGV, mark_and_decline);
    if (!createdBeforeEnabling)
        thread = std::thread(overflow_when_asked);
    overflow_now.store(true);
    thread.join();
}

TEST(SignalHandler, AStackOverflowOnASecondaryThreadIsHandledOnItsAlternateStack) {
    for (bool before : {true, false}) {
        const ChildResult result =
            run_child(before ? [] { overflow_on_thread(true); } : [] { overflow_on_thread(false); });
        EXPECT_TRUE(result.killedBy(SIGSEGV))
            << "created before enabling: " << before << " " << result.status;
        EXPECT_EQ(result.output, "cb-alt ") << "created before enabling: " << before;
    }
}

TEST(SignalHandler, AlternateStacksAreAtLeastFourTimesTheKernelMinimum) {
    EXPECT_GE(klcrash_alt_stack_size(), 4 * static_cast<size_t>(sysconf(_SC_MINSIGSTKSZ)));
    EXPECT_GE(klcrash_alt_stack_size(), 64u * 1024);
}

}  // namespace
