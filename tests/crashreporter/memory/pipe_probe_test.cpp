#include "crashreporter/memory/mobject.h"
#include "crashreporter/memory/task_memory.h"

#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstddef>
#include <cstdio>

namespace {

// Makes every later process_vm_readv of this process fail with EPERM, as a sandbox would.
bool refuse_process_vm_readv() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_process_vm_readv, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// Runs in the child; returns 0 when every check holds, else the number of the first that
// failed, which becomes the child's exit status.
int reads_under_a_refused_process_vm_readv() {
    const uint64_t page = klcrash_async_page_size();
    auto* base = static_cast<unsigned char*>(
        mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base == MAP_FAILED)
        return 1;
    for (uint64_t i = 0; i < page; ++i)
        base[i] = static_cast<unsigned char>(i);
    if (munmap(base + page, page) != 0 || mprotect(base + 2 * page, page, PROT_NONE) != 0)
        return 2;
    const auto at = [&](uint64_t offset) { return reinterpret_cast<uint64_t>(base) + offset; };
    const klcrash_async_task_t self = klcrash_async_task_self();

    if (!refuse_process_vm_readv())
        return 3;
    uint32_t value = 0;
    iovec local{&value, sizeof value}, remote{base, sizeof value};
    if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != -1 || errno != EPERM)
        return 4;
    // Without the probe every read fails: the fault this fallback mends.
    if (klcrash_async_task_read(self, at(0), 0, &value, sizeof value) == KLCRASH_ESUCCESS)
        return 5;

    // The probe's pipe takes the two lowest free numbers.
    const int first_probe_fd = dup(STDERR_FILENO);
    close(first_probe_fd);
    if (klcrash_async_task_memory_probe() != KLCRASH_ESUCCESS)
        return 6;
    if (klcrash_async_task_read(self, at(0), 4, &value, sizeof value) != KLCRASH_ESUCCESS ||
        value != 0x07060504u)
        return 7;
    if (klcrash_async_task_read(self, at(page), 0, &value, sizeof value) != KLCRASH_ENOTFOUND)
        return 8;
    if (klcrash_async_task_read(self, at(2 * page), 0, &value, sizeof value) != KLCRASH_EACCESS)
        return 9;
    if (klcrash_async_task_read(self, at(page - 2), 0, &value, sizeof value) != KLCRASH_ENOTFOUND)
        return 10;
    // A read across many pages, larger than one probe write.
    static unsigned char big[5 * 4096 + 100];
    static unsigned char copy[sizeof big];
    for (size_t i = 0; i < sizeof big; ++i)
        big[i] = static_cast<unsigned char>(i * 7);
    if (klcrash_async_task_read(self, reinterpret_cast<uint64_t>(big), 0, copy, sizeof copy) !=
        KLCRASH_ESUCCESS)
        return 11;
    for (size_t i = 0; i < sizeof big; ++i)
        if (copy[i] != big[i])
            return 12;
    // Memory objects find the readable prefix the same way.
    klcrash_async_mobject object{};
    if (klcrash_async_mobject_init(&object, self, at(16), 2 * page, false) != KLCRASH_ESUCCESS ||
        klcrash_async_mobject_length(&object) != page - 16)
        return 13;
    klcrash_async_mobject_free(&object);

    // A program that closes descriptors it does not own may take the pipe's numbers for files of
    // its own: reads then fail, and nothing of our memory goes into those files.
    close(first_probe_fd);
    close(first_probe_fd + 1);
    FILE* files[2] = {tmpfile(), tmpfile()};
    if (files[0] == nullptr || files[1] == nullptr || fileno(files[0]) != first_probe_fd ||
        fileno(files[1]) != first_probe_fd + 1)
        return 14;
    if (klcrash_async_task_read(self, at(0), 0, &value, sizeof value) == KLCRASH_ESUCCESS)
        return 15;
    for (FILE* file : files) {
        if (lseek(fileno(file), 0, SEEK_END) != 0)
            return 16;
    }
    return 0;
}

TEST(PipeProbe, ReadsOfOurOwnMemoryWorkWhenProcessVmReadvIsRefused) {
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0)
        _exit(reads_under_a_refused_process_vm_readv());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "check " << WEXITSTATUS(status) << " failed";
}

}  // namespace
