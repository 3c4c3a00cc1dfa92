#pragma once

// Actions the crash child installs before the reporter's, as other libraries of a program
// install theirs: handlers that repair a fault, one that needs a lock another thread holds, and
// one that passes the fault on. They run inside signal handlers.
namespace crash_child {

/// The page the repairing handlers make writable: inaccessible until then.
extern void* guarded_page;

/// On SIGSEGV at the guarded page, makes it writable and returns, so that the write is retried
/// and succeeds; with under_lock, only once it holds the lock the lock holder holds. Any other
/// fault goes to the default action.
void install_repairing_handler(bool under_lock);

/// On SIGABRT, waits for the lock the lock holder holds, then returns: abort() then ends the
/// process.
void install_abort_handler_under_lock();

/// On SIGSEGV, puts back the default action and returns, so that the fault comes again.
void install_handler_that_passes_the_fault_on();

/// On SIGSEGV, returns; installed one-shot (SA_RESETHAND), so that the fault comes again to the
/// default action.
void install_one_shot_handler();

/// On SIGSEGV, jumps back into probe_guarded_page; installed with SA_NODEFER, as probing code
/// does, so that the signal stays open for the next probe.
void install_probing_handler();

/// Writes to the guarded page; true when the write faulted and the probing handler came back.
bool probe_guarded_page();

/// As install_repairing_handler, but the handler needs 256 KiB of stack, as a runtime's may.
void install_repairing_handler_needing_stack();

/// As install_repairing_handler, but on its first fault the handler has another thread install
/// the later handler (install_later_handler) and waits until it has.
void install_repairing_handler_that_lets_a_later_one_in();

/// Installs a handler on top of whatever is installed, as a library does after the reporter was
/// enabled: it has no faults of its own and passes every one to the action it replaced.
void install_later_handler();

/// Writes to the guarded page 100 times, making it inaccessible before each.
void fault_on_guarded_page_100_times();

/// On SIGSEGV, faults itself: writes through NULL.
void install_handler_that_faults();

/// On SIGSEGV, recurses until it has used up the stack it runs on.
void install_handler_that_overflows();

/// On SIGSEGV, puts back the default action and raises the signal again, as crash handlers end;
/// with nodefer, installed with SA_NODEFER.
void install_reraising_handler(bool nodefer);

/// Starts a thread that takes the lock and holds it until an earlier handler asks for it, as a
/// worker of a runtime holds the lock its fault handler takes; returns once the lock is held.
void start_lock_holder();

}  // namespace crash_child
