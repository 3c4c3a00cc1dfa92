#pragma once

#include <signal.h>

// Our sigaction() and signal() stand in front of the C library's (the crash reporter's link
// options export them, so shared libraries reach them too). They pass every call on, but one
// from an earlier handler that the chain runs, for its own signal: without us that handler's
// action would be the one installed, so a change of it is a change of its place in the chain
// (the previous action), and the action it reads back is the one in that place. The process's
// action stays ours, and a handler that another thread installs meanwhile goes on top of it.

/// The C library's sigaction (or a sanitizer's in front of it), for the chain's own changes.
/// Async-signal-safe once called in normal context.
int klcrash_real_sigaction(int signo, const struct sigaction* action, struct sigaction* previous);

/// How many times our sigaction() or signal() has passed on an action for signo to be installed.
/// An action that changes otherwise (a system call made directly) does not count.
/// Async-signal-safe.
unsigned klcrash_actions_installed(int signo);
