// Task memory on Linux: process_vm_readv copies from any readable page without faulting, and
// when it stops short, mincore tells an unmapped page (ENOMEM) from a mapped one that refuses
// reads (PROT_NONE, guard pages). Both are plain system calls, safe inside a signal handler.
// Where process_vm_readv is refused, our own memory is probed through a pipe and then copied
// directly (pipe_probe.h).

#include "crashreporter/memory/task_memory.h"

#include "crashreporter/platform/pipe_probe.h"

#include <pthread.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>

namespace {

// Read once at load time so that crash-time callers never run an initialisation guard.
const uint64_t page_size_value = getauxval(AT_PAGESZ);

constexpr size_t probe_batch_pages = 128;

// Set once by klcrash_async_task_memory_probe when process_vm_readv is refused.
std::atomic<bool> reads_through_pipe_probe{false};

// The processes this one was forked from, oldest first. Records made before a fork (the image
// list) carry the parent's id; in the child they mean the child's own copy of that memory, and
// the parent's is not even readable to it under the usual ptrace rules.
constexpr int kMaxForkAncestors = 8;
pid_t fork_ancestors[kMaxForkAncestors];
std::atomic<int> fork_ancestor_count{0};
std::atomic<pid_t> forking_process{0};

void before_fork() {
    forking_process.store(getpid());
}

void in_forked_child() {
    const int count = fork_ancestor_count.load();
    if (count < kMaxForkAncestors) {
        fork_ancestors[count] = forking_process.load();
        fork_ancestor_count.store(count + 1);
    }
}

// Registered at load time, so that no fork goes unseen and crash-time code never registers.
[[maybe_unused]] const bool fork_tracking = pthread_atfork(before_fork, nullptr, in_forked_child) == 0;

// The process whose memory a read of task means.
pid_t memory_owner(klcrash_async_task_t task) {
    const int count = fork_ancestor_count.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i) {
        if (fork_ancestors[i] == task) {
            return getpid();
        }
    }
    return task;
}

// Reads owner's memory. Our own is read through the calling thread when the process's id is
// refused: a main thread that ended with pthread_exit stays a zombie without memory until the
// last thread ends, and process_vm_readv finds the process through it.
ssize_t read_memory(pid_t owner, const iovec* local, const iovec* remote, unsigned long remote_count) {
    const ssize_t copied = process_vm_readv(owner, local, 1, remote, remote_count, 0);
    if (copied >= 0 || errno != ESRCH || owner != getpid()) {
        return copied;
    }
    return process_vm_readv(static_cast<pid_t>(syscall(SYS_gettid)), local, 1, remote, remote_count, 0);
}

klcrash_error_t classify_unreadable(uint64_t address) {
    const uint64_t page = address & ~(page_size_value - 1);
    unsigned char residency = 0;
    if (mincore(reinterpret_cast<void*>(page), page_size_value, &residency) != 0 && errno == ENOMEM) {
        return KLCRASH_ENOTFOUND;
    }
    return KLCRASH_EACCESS;
}

template <typename T>
klcrash_error_t read_value(klcrash_async_task_t task, uint64_t address, int64_t offset, T* value) {
    return klcrash_async_task_read(task, address, offset, value, sizeof(T));
}

template <typename T>
klcrash_error_t read_swapped(klcrash_async_task_t task, const klcrash_async_byteorder* byteorder,
                             uint64_t address, int64_t offset, T* value) {
    T raw = 0;
    const klcrash_error_t status = read_value(task, address, offset, &raw);
    if (status == KLCRASH_ESUCCESS) {
        *value = klcrash_async_swap(byteorder, raw);
    }
    return status;
}

bool uses_pipe_probe(klcrash_async_task_t task) {
    return reads_through_pipe_probe.load(std::memory_order_relaxed) && klcrash_async_task_is_self(task);
}

// The direct copy after a probe. Another thread's stack or a freed block may be poisoned for a
// sanitizer without being unreadable to the hardware; this copy must see memory as the hardware
// does, as process_vm_readv would, and must not become a call to the instrumented memcpy.
__attribute__((no_sanitize("address", "thread"), optimize("no-tree-loop-distribute-patterns"))) void
copy_probed_bytes(void* destination, const void* source, size_t length) {
    auto* out = static_cast<unsigned char*>(destination);
    const auto* in = static_cast<const volatile unsigned char*>(source);
    for (size_t i = 0; i < length; ++i) {
        out[i] = in[i];
    }
}

klcrash_error_t read_through_pipe_probe(uint64_t source, void* destination, size_t length) {
    const size_t readable = klcrash_pipe_probe_readable(source, length);
    if (readable < length) {
        return classify_unreadable(source + readable);
    }
    copy_probed_bytes(destination, reinterpret_cast<const void*>(source), length);
    return KLCRASH_ESUCCESS;
}

}  // namespace

klcrash_error_t klcrash_async_task_memory_probe() {
    static const uint64_t known_value = 0x6b6c637261736821;
    uint64_t copy = 0;
    iovec local{&copy, sizeof(copy)};
    iovec remote{const_cast<uint64_t*>(&known_value), sizeof(known_value)};
    if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(sizeof(copy)) &&
        copy == known_value) {
        return KLCRASH_ESUCCESS;
    }
    if (!klcrash_pipe_probe_open()) {
        return KLCRASH_ENOTSUP;
    }
    reads_through_pipe_probe.store(true);
    return KLCRASH_ESUCCESS;
}

klcrash_async_task_t klcrash_async_task_self() {
    return getpid();
}

bool klcrash_async_task_is_self(klcrash_async_task_t task) {
    return task == getpid() || memory_owner(task) != task;
}

pid_t klcrash_async_current_thread() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

uint64_t klcrash_async_page_size() {
    return page_size_value;
}

klcrash_error_t klcrash_async_task_read(klcrash_async_task_t task, uint64_t address, int64_t offset,
                                        void* destination, size_t length) {
    uint64_t source = 0;
    if (!klcrash_async_add_offset(address, offset, &source)) {
        return KLCRASH_ENOMEM;
    }
    if (length == 0) {
        return KLCRASH_ESUCCESS;
    }
    if (uses_pipe_probe(task)) {
        return read_through_pipe_probe(source, destination, length);
    }
    iovec local{destination, length};
    iovec remote{reinterpret_cast<void*>(source), length};
    const ssize_t copied = read_memory(memory_owner(task), &local, &remote, 1);
    if (copied >= 0 && static_cast<size_t>(copied) == length) {
        return KLCRASH_ESUCCESS;
    }
    if (copied < 0) {
        switch (errno) {
            case EFAULT:
                return classify_unreadable(source);
            case EPERM:
                return KLCRASH_EACCESS;
            case ENOSYS:
                return KLCRASH_ENOTSUP;
            case ESRCH:
                return KLCRASH_ENOTFOUND;
            default:
                return KLCRASH_EUNKNOWN;
        }
    }
    return classify_unreadable(source + static_cast<uint64_t>(copied));
}

klcrash_error_t klcrash_async_task_read_u8(klcrash_async_task_t task, uint64_t address, int64_t offset,
                                           uint8_t* value) {
    return read_value(task, address, offset, value);
}

klcrash_error_t klcrash_async_task_read_u16(klcrash_async_task_t task,
                                            const klcrash_async_byteorder* byteorder, uint64_t address,
                                            int64_t offset, uint16_t* value) {
    return read_swapped(task, byteorder, address, offset, value);
}

klcrash_error_t klcrash_async_task_read_u32(klcrash_async_task_t task,
                                            const klcrash_async_byteorder* byteorder, uint64_t address,
                                            int64_t offset, uint32_t* value) {
    return read_swapped(task, byteorder, address, offset, value);
}

klcrash_error_t klcrash_async_task_read_u64(klcrash_async_task_t task,
                                            const klcrash_async_byteorder* byteorder, uint64_t address,
                                            int64_t offset, uint64_t* value) {
    return read_swapped(task, byteorder, address, offset, value);
}

uint64_t klcrash_async_readable_prefix(klcrash_async_task_t task, uint64_t page_address, uint64_t length) {
    const uint64_t pages = length / page_size_value + (length % page_size_value != 0 ? 1 : 0);
    if (uses_pipe_probe(task)) {
        // One byte per page is enough: protection is a property of the whole page.
        uint64_t page = 0;
        while (page < pages && klcrash_pipe_probe_readable(page_address + page * page_size_value, 1) == 1) {
            ++page;
        }
        return page * page_size_value;
    }
    uint64_t readable = 0;
    unsigned char scratch[probe_batch_pages];
    iovec remote[probe_batch_pages];
    while (readable < pages) {
        // One byte per page is enough: protection is a property of the whole page.
        const uint64_t batch = pages - readable < probe_batch_pages ? pages - readable : probe_batch_pages;
        for (uint64_t i = 0; i < batch; ++i) {
            remote[i].iov_base = reinterpret_cast<void*>(page_address + (readable + i) * page_size_value);
            remote[i].iov_len = 1;
        }
        iovec local{scratch, static_cast<size_t>(batch)};
        const ssize_t copied =
            read_memory(memory_owner(task), &local, remote, static_cast<unsigned long>(batch));
        if (copied <= 0) {
            break;
        }
        readable += static_cast<uint64_t>(copied);
        if (static_cast<uint64_t>(copied) < batch) {
            break;
        }
    }
    return readable * page_size_value;
}
