#include "crashreporter/platform/thread_suspend.h"

#include "crashreporter/platform/file_identity.h"
#include "crashreporter/platform/futex.h"
#include "crashreporter/platform/own_signal.h"
#include "crashreporter/platform/thread_stop_wait.h"
#include "crashreporter/thread/thread_capture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <cstddef>

namespace {

using klcrash::platform::futex_wait;
using klcrash::platform::futex_wait_until;
using klcrash::platform::futex_wake_all;

klcrash_own_signal suspend_signal;

klcrash_thread_list thread_list;
// The kernel id of the thread whose suspension uses the list, 0 when none does. Also a futex word.
std::atomic<uint32_t> list_holder{0};
// /proc/self/task, opened ahead so that threads can be listed when the descriptor table is
// full. Only the process that opened it may use it: a forked child's copy lists its parent.
std::atomic<int> task_directory_fd{-1};
std::atomic<pid_t> task_directory_owner{0};
klcrash_file_identity task_directory_identity;
// The id of the running suspension while threads must stay stopped, 0 otherwise; suspended
// threads sleep on it. Each suspension gets a new id, so a signal that arrives after its
// suspension ended (the thread answered too late) is recognised and ignored.
std::atomic<uint32_t> active_suspension{0};
uint32_t last_suspension_id = 0;

pid_t current_tid() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

klcrash_listed_thread* slot_of(pid_t tid) {
    for (uint32_t i = 0; i < thread_list.count; ++i) {
        if (thread_list.threads[i].tid == tid)
            return &thread_list.threads[i];
    }
    return nullptr;
}

void on_suspend_signal(int, siginfo_t* info, void* uap) {
    if (!klcrash_own_signal_take(suspend_signal, info, uap))
        return;
    const auto id = static_cast<uint32_t>(info->si_value.sival_int);
    if (id == 0 || active_suspension.load(std::memory_order_acquire) != id)
        return;
    const int saved_errno = errno;
    klcrash_listed_thread* slot = slot_of(current_tid());
    uint32_t waiting = klcrash_thread_stop_waiting;
    if (slot != nullptr && slot->stopped.compare_exchange_strong(waiting, klcrash_thread_stop_saving,
                                                                 std::memory_order_acquire)) {
        klcrash_async_thread_state_from_mcontext(&slot->state, static_cast<const ucontext_t*>(uap));
        slot->has_state = true;
        slot->stopped.store(klcrash_thread_stop_saved, std::memory_order_release);
        futex_wake_all(slot->stopped);
        while (active_suspension.load(std::memory_order_acquire) == id)
            futex_wait(active_suspension, id);
    }
    errno = saved_errno;
}

// Parses a /proc/self/task entry name; 0 for "." and "..".
pid_t parse_tid(const char* name) {
    pid_t tid = 0;
    for (; *name >= '0' && *name <= '9'; ++name)
        tid = tid * 10 + (*name - '0');
    return *name == '\0' ? tid : 0;
}

struct linux_dirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// A descriptor on /proc/self/task positioned at its start; owned says whether the caller must
// close it. -1 when none can be had.
int open_task_directory(bool* owned) {
    const int ready = task_directory_fd.load();
    if (ready >= 0 && task_directory_owner.load() == getpid() &&
        klcrash_descriptor_names(ready, task_directory_identity) && lseek(ready, 0, SEEK_SET) == 0) {
        *owned = false;
        return ready;
    }
    *owned = true;
    return static_cast<int>(
        syscall(SYS_openat, AT_FDCWD, "/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool list_threads() {
    thread_list.count = 0;
    bool owned = false;
    const int fd = open_task_directory(&owned);
    if (fd < 0)
        return false;
    alignas(8) char buffer[2048];
    bool complete = true;
    for (;;) {
        const long length = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (length <= 0) {
            complete = length == 0;
            break;
        }
        for (long offset = 0; offset < length;) {
            const auto* entry = reinterpret_cast<const linux_dirent64*>(buffer + offset);
            const pid_t tid = parse_tid(entry->d_name);
            if (tid > 0 && thread_list.count < klcrash_thread_list_capacity) {
                klcrash_listed_thread& slot = thread_list.threads[thread_list.count++];
                slot.tid = tid;
                slot.stopped.store(klcrash_thread_stop_waiting, std::memory_order_relaxed);
                slot.has_state = false;
            }
            offset += entry->d_reclen;
        }
    }
    if (owned)
        syscall(SYS_close, fd);
    return complete;
}

// Takes the list for the calling thread, waiting while another thread's suspension (a live
// report's) uses it; false when the caller's own does (a fault inside its own report).
bool take_list(pid_t self) {
    const auto mine = static_cast<uint32_t>(self);
    for (;;) {
        uint32_t holder = 0;
        if (list_holder.compare_exchange_strong(holder, mine, std::memory_order_acquire))
            return true;
        if (holder == mine)
            return false;
        // A holder that is no thread of this process held the list in the process this one was
        // forked from.
        if (syscall(SYS_tgkill, getpid(), static_cast<pid_t>(holder), 0) != 0 && errno == ESRCH)
            list_holder.compare_exchange_strong(holder, 0);
        else
            futex_wait(list_holder, holder);
    }
}

}  // namespace

bool klcrash_thread_suspension_prepare() {
    if (task_directory_fd.load() < 0) {
        const int fd = static_cast<int>(
            syscall(SYS_openat, AT_FDCWD, "/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        int none = -1;
        if (fd >= 0 && (!klcrash_file_identity_of(fd, &task_directory_identity) ||
                        !task_directory_fd.compare_exchange_strong(none, fd)))
            syscall(SYS_close, fd);
        else if (fd >= 0)
            task_directory_owner.store(getpid());
    }
    sigset_t all{};
    sigfillset(&all);
    return klcrash_own_signal_install(&suspend_signal, SIGRTMAX - 4, on_suspend_signal,
                                      SA_RESTART | SA_ONSTACK, all);
}

klcrash_thread_list* klcrash_threads_suspend(pid_t except_tid, long timeout_ms) {
    const pid_t self = current_tid();
    if (!take_list(self))
        return nullptr;
    thread_list.enumerated = list_threads();
    // Ids stay nonzero and differ from the previous suspension's.
    last_suspension_id = last_suspension_id == UINT32_MAX ? 1 : last_suspension_id + 1;
    const uint32_t id = last_suspension_id;
    active_suspension.store(id, std::memory_order_release);

    // Every thread is asked before any is waited for, so that they all stop at once and one that
    // is slow to answer holds up no other.
    // Made once per suspension: a crash may have hundreds of threads.
    const siginfo_t signal_info =
        klcrash_own_signal_info(suspend_signal, sigval{.sival_int = static_cast<int>(id)});
    for (uint32_t i = 0; i < thread_list.count; ++i) {
        klcrash_listed_thread& slot = thread_list.threads[i];
        if (slot.tid == self || slot.tid == except_tid)
            continue;
        if (!klcrash_own_signal_send(signal_info, slot.tid))
            slot.stopped.store(klcrash_thread_stop_given_up, std::memory_order_relaxed);
    }
    const klcrash_stop_deadlines deadlines = klcrash_stop_deadlines_from_now(timeout_ms);
    auto asked = [&](const klcrash_listed_thread& slot) {
        return slot.tid != self && slot.tid != except_tid &&
               slot.stopped.load(std::memory_order_relaxed) != klcrash_thread_stop_given_up;
    };
    // Most threads answer within their share; only those that have not are looked at closer.
    for (uint32_t i = 0; i < thread_list.count; ++i) {
        if (asked(thread_list.threads[i]))
            futex_wait_until(thread_list.threads[i].stopped, klcrash_thread_stop_waiting,
                             deadlines.share_end);
    }
    for (uint32_t i = 0; i < thread_list.count; ++i) {
        if (asked(thread_list.threads[i]))
            klcrash_await_thread_stop(&thread_list.threads[i], suspend_signal.signo, deadlines);
    }
    return &thread_list;
}

void klcrash_threads_resume(klcrash_thread_list* list) {
    if (list == nullptr)
        return;
    active_suspension.store(0, std::memory_order_release);
    futex_wake_all(active_suspension);
    list_holder.store(0, std::memory_order_release);
    futex_wake_all(list_holder);
}
