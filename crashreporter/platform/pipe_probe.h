#pragma once

#include <cstddef>
#include <cstdint>

// Tells which of our own pages can be read without reading them directly, for kernels and
// sandboxes that refuse process_vm_readv (seccomp filters, hardened kernels). Writing memory
// into a pipe makes the kernel copy it with fault handling: an unreadable page fails the
// write with EFAULT instead of raising a signal. What was written is read back out at once,
// so the pipe stays empty between probes.

/// Creates the probe pipe once. Normal context. False when no pipe can be made.
bool klcrash_pipe_probe_open();

/// Number of bytes from address, up to length, that lie in readable memory before the first
/// byte that does not. Async-signal-safe; needs klcrash_pipe_probe_open first.
size_t klcrash_pipe_probe_readable(uint64_t address, size_t length);
