#pragma once

// Our pthread_create stands in front of the C library's (the crash reporter's link options
// export it, so shared libraries reach it too). Until this is called it only passes calls on.

/// From now on every new thread sets its alternate signal stack before it runs its routine.
void klcrash_thread_start_prepare_alt_stacks();
