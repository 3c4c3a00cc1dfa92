// The exception server on its own: requests in, callback, replies out, and what it leaves
// behind when it goes away. Crashes through it are in the crash matrix.

#include "crashreporter/exception/exception_server.h"
#include "crashreporter/memory/async_file.h"
#include "crashreporter/memory/task_memory.h"
#include "crashreporter/platform/futex.h"
#include "crashreporter/signals/mach_exception_signal.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <thread>

namespace klcrash::test {
namespace {

// What the callback saw of the latest request. It is filled on the server's thread and read by the
// test. The plain fields need no lock because the test reads them only after
// klcrash_exception_send has returned with the callback's result, which comes after the writes.
struct Seen {
    std::atomic<int> calls{0};
    pid_t thread = 0;
    uint64_t type = 0;
    int64_t codes[2] = {};
    const klcrash_async_thread_state* state = nullptr;
    pid_t server_thread = 0;
};

// Stores its arguments in the Seen passed as context and answers by type: success for a
// breakpoint, failure for the rest. One callback can thus show both replies. Seen has room for two
// codes, so count must not exceed 2 here.
int record(klcrash_exception_kind, pid_t, pid_t thread, uint64_t type, const int64_t* codes, uint32_t count,
           const klcrash_async_thread_state* state, void* context) {
    auto* seen = static_cast<Seen*>(context);
    seen->thread = thread;
    seen->type = type;
    for (uint32_t i = 0; i < count; ++i)
        seen->codes[i] = codes[i];
    seen->state = state;
    seen->server_thread = klcrash_async_current_thread();
    seen->calls.fetch_add(1);
    return type == KLCRASH_EXC_BREAKPOINT ? KLCRASH_KERN_SUCCESS : KLCRASH_KERN_FAILURE;
}

// Counts the entries of /proc/self/fd, leaving out "." and "..". The descriptor opendir holds is
// counted too, but equally in each call, so two results can be compared.
int open_descriptors() {
    int count = 0;
    DIR* fds = opendir("/proc/self/fd");
    while (dirent* entry = readdir(fds))
        count += entry->d_name[0] != '.' ? 1 : 0;
    closedir(fds);
    return count;
}

TEST(ExceptionServer, HandsEachRequestToTheCallbackOnItsThreadAndRepliesWithTheResult) {
    Seen seen;
    KLCrashError error;
    auto server = KLCrashExceptionServer::create(record, &seen, &error);
    ASSERT_NE(server, nullptr) << error.message;
    klcrash_async_thread_state state{};
    const int64_t codes[2] = {1, 0x1234};

    // The send waits for the reply, so what the callback recorded can be checked right after it.
    EXPECT_EQ(klcrash_exception_send(server->port(), klcrash_exception_kind::raised, 77,
                                     KLCRASH_EXC_BREAKPOINT, codes, 2, &state),
              KLCRASH_KERN_SUCCESS);
    EXPECT_EQ(seen.thread, 77);
    EXPECT_EQ(seen.type, KLCRASH_EXC_BREAKPOINT);
    EXPECT_EQ(seen.codes[1], 0x1234);
    // The callback gets the sender's own pointer and not a copy, which works because the sender's
    // frame stays alive until the reply.
    EXPECT_EQ(seen.state, &state);
    EXPECT_EQ(seen.server_thread, server->serverThread());
    EXPECT_NE(seen.server_thread, klcrash_async_current_thread());

    // The same callback refuses this type, so the failure must be its own result carried back and
    // not a fixed answer.
    EXPECT_EQ(klcrash_exception_send(server->port(), klcrash_exception_kind::raised, 77,
                                     KLCRASH_EXC_BAD_ACCESS, codes, 2, &state),
              KLCRASH_KERN_FAILURE);
    EXPECT_EQ(seen.calls.load(), 2);
}

TEST(ExceptionServer, ARequestItCannotHandleIsAnsweredWithFailureNotLeftWaiting) {
    Seen seen;
    auto server = KLCrashExceptionServer::create(record, &seen, nullptr);
    ASSERT_NE(server, nullptr);
    // Without the thread's registers there is nothing to report from.
    std::atomic<uint32_t> replied{0};
    // Starts as success, so the failure expected below can only have been written by the server.
    int32_t reply_code = KLCRASH_KERN_SUCCESS;
    // Zeroed, so whatever is not set below, the register state included, stays null.
    klcrash_exception_request request{};
    request.message_id = klcrash_exception_message_id;
    request.task = getpid();
    request.thread = 1;
    request.code_count = 2;
    request.exception_type = KLCRASH_EXC_BREAKPOINT;
    request.replied = &replied;
    request.reply_code = &reply_code;
    ASSERT_EQ(klcrash_async_write_all(server->port().fd, &request, sizeof request),
              static_cast<ssize_t>(sizeof request));
    // A futex wait may return without a change, so the value is checked again each time. The
    // request points at variables of this frame, so the test must not leave before the reply.
    while (replied.load() == 0)
        klcrash::platform::futex_wait(replied, 0);
    EXPECT_EQ(reply_code, KLCRASH_KERN_FAILURE);
    EXPECT_EQ(seen.calls.load(), 0);

    // Too many codes never leave the sender.
    klcrash_async_thread_state state{};
    const int64_t codes[3] = {};
    EXPECT_EQ(klcrash_exception_send(server->port(), klcrash_exception_kind::raised, 1,
                                     KLCRASH_EXC_BREAKPOINT, codes, 3, &state),
              KLCRASH_KERN_FAILURE);
    EXPECT_EQ(seen.calls.load(), 0);
}

TEST(ExceptionServer, GoingAwayItRestoresTheTaskPortAndItsDescriptors) {
    // Taken before the server exists, as the level the count has to return to.
    const int before = open_descriptors();
    const klcrash_exception_port previous = klcrash_exception_task_port();
    Seen seen;
    {
        auto server = KLCrashExceptionServer::create(record, &seen, nullptr);
        ASSERT_NE(server, nullptr);
        klcrash_exception_port replaced{};
        // Registering hands back the port it replaces, and the check below compares that with the
        // port read beforehand.
        server->registerForTask(&replaced);
        EXPECT_EQ(replaced.fd, previous.fd);
        EXPECT_EQ(klcrash_exception_task_port().fd, server->port().fd);
        // The server does hold descriptors while it lives, so the equal count after the scope
        // shows that they were closed.
        EXPECT_GT(open_descriptors(), before);
    }
    EXPECT_EQ(klcrash_exception_task_port().fd, previous.fd);
    EXPECT_EQ(open_descriptors(), before);

    // With no server, an exception is refused at once.
    klcrash_async_thread_state state{};
    const int64_t codes[2] = {};
    EXPECT_EQ(klcrash_exception_send(klcrash_exception_task_port(), klcrash_exception_kind::raised, 1,
                                     KLCRASH_EXC_BREAKPOINT, codes, 2, &state),
              KLCRASH_KERN_FAILURE);
}

}  // namespace
}  // namespace klcrash::test
