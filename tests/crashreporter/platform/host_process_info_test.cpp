/*
 * Compares what the platform layer reports about the machine and its processes with the same facts
 * taken from uname, /proc and the standard library. Fixed tables cover the pure parsing steps,
 * kernel release numbers and UTF-8 prefixes, where the outcome does not depend on the host.
 * Process facts are checked first on the test process and then on a forked child whose name,
 * parent and start time are known. The child case depends on order: it must report readiness
 * before it is inspected, and be reaped before the lookup that has to find nothing.
 */
#include "crashreporter/platform/host_info.h"
#include "crashreporter/platform/process_info.h"
#include "crashreporter/platform/system_facts.h"
#include "crashreporter/platform/utf8_prefix.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fstream>
#include <thread>

namespace {

// Returns the first line without its newline, or an empty string when the file cannot be opened.
std::string procLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

TEST(SystemFacts, TextFactsComeFromUname) {
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    EXPECT_EQ(klcrash_system_fact_text("kern.osrelease"), std::string(names.release));
    EXPECT_EQ(klcrash_system_fact_text("kern.osversion"), std::string(names.version));
    // Cleared first so that an ENOENT left by an earlier call cannot satisfy the check below.
    errno = 0;
    EXPECT_FALSE(klcrash_system_fact_text("kern.nosuchname"));
    EXPECT_EQ(errno, ENOENT);
}

TEST(SystemFacts, ProcessorFactsMatchThisMachine) {
    // subtype starts at -1 because 0 is a valid answer on aarch64, and a call that stored nothing
    // would otherwise pass.
    int32_t logical = 0, physical = 0, type = 0, subtype = -1;
    ASSERT_TRUE(klcrash_system_fact_int32("hw.logicalcpu_max", &logical));
    // Every possible CPU is counted, so never fewer than the ones online now.
    EXPECT_GE(logical, static_cast<int32_t>(std::thread::hardware_concurrency()));
    ASSERT_TRUE(klcrash_system_fact_int32("hw.physicalcpu_max", &physical));
    EXPECT_GE(physical, 1);
    EXPECT_LE(physical, logical);

    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    const std::string machine = names.machine;
    // Expected codes are known here for these two machine names; on others the type facts are not
    // checked.
    if (machine == "x86_64" || machine == "aarch64") {
        ASSERT_TRUE(klcrash_system_fact_int32("hw.cputype", &type));
        ASSERT_TRUE(klcrash_system_fact_int32("hw.cpusubtype", &subtype));
        EXPECT_EQ(type, machine == "x86_64" ? 0x1000007 : 0x100000C);
        EXPECT_EQ(subtype, machine == "x86_64" ? 3 : 0);
    }

    // An unknown name must leave the caller's value alone, so a default set beforehand survives.
    int32_t untouched = 1234;
    EXPECT_FALSE(klcrash_system_fact_int32("hw.nosuchname", &untouched));
    EXPECT_EQ(untouched, 1234);
}

TEST(HostInfo, ReleaseTextsGiveTheirVersionNumbers) {
    // Parsing takes up to three dotted numbers and ignores what follows, so "6.1.0-18-amd64" gives
    // 6, 1, 0. A missing part counts as zero, and text without a leading number gives all zeros.
    const std::pair<const char*, KLCrashHostInfoVersion> cases[] = {
        {"6.1.0-18-amd64", {6, 1, 0}},
        {"23.4.0", {23, 4, 0}},
        {"5.10", {5, 10, 0}},
        {"abc", {0, 0, 0}},
        {"", {0, 0, 0}},
    };
    for (const auto& [release, version] : cases)
        EXPECT_EQ(KLCrashHostInfo::parseRelease(release), version) << release;

    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    const std::optional<KLCrashHostInfo> host = KLCrashHostInfo::currentHostInfo();
    ASSERT_TRUE(host);
    EXPECT_EQ(host->kernelVersion(), KLCrashHostInfo::parseRelease(names.release));
}

TEST(Utf8Prefix, StopsAtTheFirstInvalidOrCutSequence) {
    // The result counts bytes, not characters: "caf\xc3\xa9" is 5. A cut sequence is left out
    // whole, so "ab\xe2\x82" gives 2 and its completed form gives 5. A stray continuation byte, an
    // invalid lead byte or a NUL ends the prefix; the NUL case needs an explicit length, or
    // std::string would stop before it.
    const std::pair<std::string, size_t> cases[] = {
        {"plain", 5},      {"caf\xc3\xa9", 5},    {"\xef\xbb\xbfmark", 7},     {"ab\xc3", 2},
        {"ab\xe2\x82", 2}, {"ab\xe2\x82\xac", 5}, {"\xf0\x9f\x98\x80!", 5},    {"a\x80z", 1},
        {"a\xf8z", 1},     {"a\xc3z", 1},         {std::string("a\0b", 3), 1},
    };
    for (const auto& [text, length] : cases) {
        EXPECT_EQ(klcrash_utf8_prefix_length(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                  length)
            << text;
    }
    // The C string form finds the length itself and drops the dangling lead byte: 3 letters plus
    // one two-byte character.
    EXPECT_EQ(klcrash_utf8_prefix_length("caf\xc3\xa9\xc3"), 5u);
}

TEST(ProcessInfo, CurrentProcessMatchesProc) {
    const std::optional<KLCrashProcessInfo> info = KLCrashProcessInfo::currentProcessInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->processID(), getpid());
    EXPECT_EQ(info->parentProcessID(), getppid());
    EXPECT_EQ(info->processName(), procLine("/proc/self/comm"));
    const std::string tracer = [] {
        std::ifstream in("/proc/self/status");
        for (std::string line; std::getline(in, line);) {
            // The label is 10 characters long, so the search for the value starts just past the
            // colon.
            if (line.rfind("TracerPid:", 0) == 0)
                return line.substr(line.find_first_not_of(" \t", 10));
        }
        return std::string();
    }();
    EXPECT_EQ(info->isTraced(), tracer != "0");
    EXPECT_LE(info->startTime().tv_sec, std::time(nullptr));
}

// A child that renames itself, reports back and then waits to be killed. Every wait on it is
// bounded and the child dies with this process, so a child that hangs or dies early fails the test
// instead of blocking it.
TEST(ProcessInfo, ChildFactsAndNoneOnceReaped) {
    constexpr int kReadyTimeoutMs = 30000;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // Taken before the fork so that the child can tell whether its parent is still the same
    // process.
    const pid_t parent = getpid();
    const time_t before = std::time(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        // The death signal covers a parent that exits after this call. One that exited between
        // fork and here would send nothing, which the getppid check catches.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(1);
        // Sixteen bytes; the kernel keeps fifteen, which cuts the final two-byte character.
        prctl(PR_SET_NAME, "abcdefghijklmn\xc3\xa4");
        char byte = 1;
        (void)!write(ready[1], &byte, 1);
        for (;;)
            pause();
    }
    // With the parent's copy of the write end closed, a child that dies early leaves the pipe at
    // end of file. poll then returns at once and read gives 0, so reported is false without
    // waiting out the timeout.
    close(ready[1]);
    pollfd readyPoll{ready[0], POLLIN, 0};
    const int polled = poll(&readyPoll, 1, kReadyTimeoutMs);
    char byte = 0;
    const bool reported = polled == 1 && read(ready[0], &byte, 1) == 1;
    const time_t after = std::time(nullptr);

    // Facts are gathered while the child is still alive, and the assertions wait until it has been
    // killed and reaped, so a failed check leaves no process behind.
    const std::optional<KLCrashProcessInfo> info =
        reported ? KLCrashProcessInfo::forProcessID(child) : std::nullopt;
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(ready[0]);
    ASSERT_TRUE(reported) << "the child never reported back";

    ASSERT_TRUE(info);
    EXPECT_EQ(info->processID(), child);
    EXPECT_EQ(info->parentProcessID(), getpid());
    // The kernel's fifteen bytes are 14 letters and a lone \xc3; the name drops that incomplete
    // character.
    EXPECT_EQ(info->processName(), "abcdefghijklmn");
    EXPECT_FALSE(info->isTraced());
    // Boot time is kept in whole seconds, so allow one second either way.
    EXPECT_GE(info->startTime().tv_sec, before - 1);
    EXPECT_LE(info->startTime().tv_sec, after + 1);

    // This has to come after waitpid, because a killed child that is not yet reaped still has its
    // process ID and an entry in /proc.
    EXPECT_FALSE(KLCrashProcessInfo::forProcessID(child));
}

}  // namespace
