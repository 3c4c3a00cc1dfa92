#include "crashreporter/platform/thread_start.h"

#include "crashreporter/platform/alt_stack.h"

#include <dlfcn.h>
#include <pthread.h>
#include <atomic>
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
