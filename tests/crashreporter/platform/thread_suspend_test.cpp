// Stopping threads for a report: a thread that answers only after the suspender gave up on it.

#include "crashreporter/platform/thread_suspend.h"
#include "crashreporter/platform/thread_signal_mask.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <thread>

namespace {

struct Pipe {
    Pipe() { EXPECT_EQ(pipe(fds), 0); }
    ~Pipe() {
        close(fds[0]);
        close(fds[1]);
    }
    void send(char byte) const { EXPECT_EQ(write(fds[1], &byte, 1), 1); }
    // The next byte, or 0 when none came within the time.
    char receive(int timeoutMs) const {
        pollfd ready{fds[0], POLLIN, 0};
        char byte = 0;
        if (poll(&ready, 1, timeoutMs) == 1 && read(fds[0], &byte, 1) == 1)
            return byte;
        return 0;
    }
    int fds[2];
};

klcrash_listed_thread* slotOf(klcrash_thread_list* list, pid_t tid) {
    for (uint32_t i = 0; i < list->count; ++i) {
        if (list->threads[i].tid == tid)
            return &list->threads[i];
    }
    return nullptr;
}

TEST(ThreadSuspend, AThreadThatAnswersAfterTheDeadlineNeitherWritesItsSlotNorStaysStopped) {
    ASSERT_TRUE(klcrash_thread_suspension_prepare());
    const Pipe toWorker;
    const Pipe fromWorker;
    pid_t workerTid = 0;
    std::thread worker([&] {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        workerTid = static_cast<pid_t>(syscall(SYS_gettid));
        fromWorker.send('b');
        toWorker.receive(10000);
        // The suspension signal that waited meanwhile is handled here, late.
        pthread_sigmask(SIG_UNBLOCK, &all, nullptr);
        fromWorker.send('u');
        toWorker.receive(10000);
    });
    ASSERT_EQ(fromWorker.receive(10000), 'b');

    klcrash_thread_list* list = klcrash_threads_suspend(0, 20);
    ASSERT_NE(list, nullptr);
    klcrash_listed_thread* slot = slotOf(list, workerTid);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->stopped.load(), klcrash_thread_stop_given_up);

    toWorker.send('g');
    // A late handler that saved registers would sleep until the resume below, and say nothing.
    EXPECT_EQ(fromWorker.receive(10000), 'u') << "the late thread stayed stopped";
    EXPECT_FALSE(slot->has_state);
    EXPECT_EQ(slot->stopped.load(), klcrash_thread_stop_given_up);
    klcrash_threads_resume(list);

    toWorker.send('e');
    worker.join();
}

TEST(ThreadSignalMask, TellsWhichSignalsWaitOnAnotherThreadBlockingThem) {
    const Pipe toWorker;
    const Pipe fromWorker;
    pid_t workerTid = 0;
    std::thread worker([&] {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        sigaddset(&blocked, SIGRTMAX);
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        workerTid = static_cast<pid_t>(syscall(SYS_gettid));
        fromWorker.send('b');
        // Ends with the signal still blocked, so it is never delivered.
        toWorker.receive(10000);
    });
    ASSERT_EQ(fromWorker.receive(10000), 'b');
    ASSERT_EQ(syscall(SYS_tgkill, getpid(), workerTid, SIGUSR1), 0);
    EXPECT_TRUE(klcrash_thread_blocks_pending_signal(workerTid, SIGUSR1));
    // Blocked but not sent, and sendable but not blocked.
    EXPECT_FALSE(klcrash_thread_blocks_pending_signal(workerTid, SIGRTMAX));
    EXPECT_FALSE(klcrash_thread_blocks_pending_signal(workerTid, SIGUSR2));
    toWorker.send('e');
    worker.join();
}

}  // namespace
