/*
 * Checks, mostly by walking tables of expected results, how the crash reporter turns signal
 * numbers and codes into text and Mach exceptions into a Linux siginfo_t. The tests share no
 * state; the two name lookups go through one helper that makes a null result printable. Failure
 * messages in the table loops carry the signal or exception numbers, since one assertion serves a
 * whole table.
 */
#include "crashreporter/signals/signal_names.h"
#include "crashreporter/signals/mach_exception_signal.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// Turns a null name into the text "(null)", so a table row can expect "no name" like any other
// value, and the comparison is of characters rather than pointers.
std::string nameOrNull(const char* name) {
    return name != nullptr ? name : "(null)";
}

TEST(SignalNames, LinuxSignalNumbersHaveTheirNames) {
    const std::pair<int, const char*> cases[] = {
        {0, "(null)"},   {1, "SIGHUP"},        {6, "SIGABRT"},  {7, "SIGBUS"}, {10, "SIGUSR1"},
        {11, "SIGSEGV"}, {16, "SIGSTKFLT"},    {17, "SIGCHLD"}, {29, "SIGIO"}, {31, "SIGSYS"},
        {32, "(null)"},  {SIGRTMIN, "(null)"}, {-1, "(null)"},
    };
    for (const auto& [signo, name] : cases)
        EXPECT_EQ(nameOrNull(klcrash_async_signal_signame(signo)), name) << signo;
}

TEST(SignalNames, CodesAreNamedPerSignalThenBySender) {
    // Code 1 gives a different name for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGTRAP, so the signal
    // has to be consulted first. Codes such as 0, -6 and 0x80 tell who sent the signal. SIGABRT
    // with 1 fits neither group and must yield null.
    const std::tuple<int, int, const char*> cases[] = {
        {SIGSEGV, 1, "SEGV_MAPERR"}, {SIGSEGV, 2, "SEGV_ACCERR"}, {SIGBUS, 1, "BUS_ADRALN"},
        {SIGBUS, 2, "BUS_ADRERR"},   {SIGILL, 1, "ILL_ILLOPC"},   {SIGILL, 4, "ILL_ILLTRP"},
        {SIGFPE, 1, "FPE_INTDIV"},   {SIGFPE, 3, "FPE_FLTDIV"},   {SIGTRAP, 1, "TRAP_BRKPT"},
        {SIGABRT, -6, "SI_TKILL"},   {SIGSEGV, 0, "SI_USER"},     {SIGSEGV, 0x80, "SI_KERNEL"},
        {SIGSEGV, 99, "(null)"},     {SIGABRT, 1, "(null)"},
    };
    for (const auto& [signo, code, name] : cases)
        EXPECT_EQ(nameOrNull(klcrash_async_signal_sigcode(signo, code)), name) << signo << "/" << code;
}

TEST(SignalNames, UnnamedNumbersAreWrittenWithAHash) {
    const std::pair<int, const char*> cases[] = {
        {99, "#99"}, {0, "#0"}, {-6, "#-6"}, {INT_MAX, "#2147483647"}, {INT_MIN, "#-2147483648"}};
    for (const auto& [number, text] : cases) {
        // INT_MIN gives the longest text an int can need: "#-2147483648" is 12 characters, 13 with
        // the terminator. The returned length leaves the terminator out.
        char buffer[klcrash_async_signal_number_text_size];
        EXPECT_EQ(klcrash_async_signal_number_text(number, buffer),
                  static_cast<int>(std::string(text).size()));
        EXPECT_STREQ(buffer, text);
    }
}

TEST(MachExceptionSignal, ExceptionsMapToLinuxSignals) {
    struct Case {
        uint64_t type;
        int64_t code;
        bool mapped;
        int signo;
        int si_code;
    };
    // For bad instructions and arithmetic the first code comes back unchanged as si_code, while
    // the software exceptions expect 0 there. Rows with mapped set to false leave the last two
    // fields unread.
    const Case cases[] = {
        {KLCRASH_EXC_BAD_ACCESS, KLCRASH_KERN_INVALID_ADDRESS, true, SIGSEGV, SEGV_MAPERR},
        {KLCRASH_EXC_BAD_ACCESS, KLCRASH_KERN_PROTECTION_FAILURE, true, SIGBUS, BUS_ADRERR},
        {KLCRASH_EXC_BAD_INSTRUCTION, ILL_ILLOPN, true, SIGILL, ILL_ILLOPN},
        {KLCRASH_EXC_ARITHMETIC, FPE_INTDIV, true, SIGFPE, FPE_INTDIV},
        {KLCRASH_EXC_SOFTWARE, KLCRASH_EXC_UNIX_BAD_SYSCALL, true, SIGSYS, 0},
        {KLCRASH_EXC_SOFTWARE, KLCRASH_EXC_UNIX_BAD_PIPE, true, SIGPIPE, 0},
        {KLCRASH_EXC_SOFTWARE, KLCRASH_EXC_UNIX_ABORT, true, SIGABRT, 0},
        {KLCRASH_EXC_SOFTWARE, KLCRASH_EXC_SOFT_SIGNAL, true, SIGKILL, 0},
        {KLCRASH_EXC_SOFTWARE, 0x10004, true, SIGABRT, 0},
        {KLCRASH_EXC_BREAKPOINT, 0, true, SIGTRAP, TRAP_BRKPT},
        {KLCRASH_EXC_EMULATION, 0, false, 0, 0},
        {KLCRASH_EXC_CRASH, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        // The second code carries the fault address, which has to come back in si_addr for each
        // mapped exception.
        const int64_t codes[] = {c.code, 0x1234};
        siginfo_t info{};
        ASSERT_EQ(klcrash_async_mach_exception_get_siginfo(c.type, codes, 2, 0, &info), c.mapped) << c.type;
        if (!c.mapped)
            continue;
        EXPECT_EQ(info.si_signo, c.signo) << c.type << "/" << c.code;
        EXPECT_EQ(info.si_code, c.si_code) << c.type << "/" << c.code;
        EXPECT_EQ(info.si_addr, reinterpret_cast<void*>(0x1234));
    }
}

TEST(MachExceptionSignal, OneCodeIsNotEnough) {
    const int64_t codes[] = {KLCRASH_KERN_INVALID_ADDRESS};
    siginfo_t info{};
    EXPECT_FALSE(klcrash_async_mach_exception_get_siginfo(KLCRASH_EXC_BAD_ACCESS, codes, 1, 0, &info));
    // The zero from the initialiser must survive a refused conversion.
    EXPECT_EQ(info.si_signo, 0);
}

}  // namespace
