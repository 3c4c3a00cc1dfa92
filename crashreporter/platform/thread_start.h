#pragma once

// Our pthread_create and clone stand in front of the C library's (the crash reporter's link
// options export them, so shared libraries reach them too). Until this is called they only pass
// calls on. A thread made by a raw clone system call that bypasses the C library gets no
// alternate stack: nothing of ours runs in it before its own code.

/// From now on every new thread sets its alternate signal stack before it runs its routine.
void klcrash_thread_start_prepare_alt_stacks();
