#include "crashreporter/platform/thread_start.h"

#include "crashreporter/platform/alt_stack.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <atomic>
#include <cstdarg>
#include <new>

namespace {

std::atomic<bool> prepare_new_threads{false};

struct ThreadStart {
    void* (*routine)(void*);
    void* argument;
};

void* start_with_alt_stack(void* context) {
    const ThreadStart start = *static_cast<ThreadStart*>(context);
    delete static_cast<ThreadStart*>(context);
    klcrash_alt_stack_prepare_current_thread();
    return start.routine(start.argument);
}

using PthreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

PthreadCreate next_pthread_create() {
    static const auto next = reinterpret_cast<PthreadCreate>(dlsym(RTLD_NEXT, "pthread_create"));
    return next;
}

// A thread made with clone() directly may have no C library state of its own (no thread-local
// storage, no allocator), so the creating thread maps its alternate stack and the new thread
// only installs it. The start record sits at the low end of that stack, where a signal frame
// reaches last; the thread copies it before anything can be delivered there.
struct CloneStart {
    int (*routine)(void*);
    void* argument;
    klcrash_alt_stack_mapping mapping;
};

int start_clone_with_alt_stack(void* context) {
    const CloneStart start = *static_cast<CloneStart*>(context);
    start.mapping.install();
    const int result = start.routine(start.argument);
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    klcrash_alt_stack_mapping mapping = start.mapping;
    mapping.unmap();
    return result;
}

using Clone = int (*)(int (*)(void*), void*, int, void*, ...);

Clone next_clone() {
    static const auto next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    return next;
}

}  // namespace

void klcrash_thread_start_prepare_alt_stacks() {
    prepare_new_threads.store(true, std::memory_order_release);
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                              void* argument) {
    const PthreadCreate next = next_pthread_create();
    if (!prepare_new_threads.load(std::memory_order_acquire))
        return next(thread, attributes, routine, argument);
    auto* start = new (std::nothrow) ThreadStart{routine, argument};
    if (start == nullptr)
        return next(thread, attributes, routine, argument);
    const int result = next(thread, attributes, start_with_alt_stack, start);
    if (result != 0)
        delete start;
    return result;
}

extern "C" int clone(int (*routine)(void*), void* stack, int flags, void* argument, ...) {
    // The C library takes the three optional arguments from where they would be whether or not
    // the flags use them; they are passed on the same way.
    va_list optional;
    va_start(optional, argument);
    auto* parent_tid = va_arg(optional, pid_t*);
    auto* tls = va_arg(optional, void*);
    auto* child_tid = va_arg(optional, pid_t*);
    va_end(optional);
    const Clone next = next_clone();
    // Only a thread that shares our memory runs our handlers on its own stack; a vfork child
    // borrows its parent's stack until it executes another program.
    const bool thread_like = (flags & CLONE_VM) != 0 && (flags & CLONE_VFORK) == 0;
    klcrash_alt_stack_mapping mapping;
    if (!prepare_new_threads.load(std::memory_order_acquire) || !thread_like || !mapping.map())
        return next(routine, stack, flags, argument, parent_tid, tls, child_tid);
    auto* start = new (mapping.stack()) CloneStart{routine, argument, mapping};
    const int result = next(start_clone_with_alt_stack, stack, flags, start, parent_tid, tls, child_tid);
    if (result < 0)
        mapping.unmap();
    return result;
}
