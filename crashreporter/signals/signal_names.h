#pragma once

// Names of signals and signal codes for a report's Signal section. Constant tables only, so
// every function here is async-signal-safe.

/// The symbolic name of a Linux signal number ("SIGSEGV"), or null when it has none.
const char* klcrash_async_signal_signame(int signo);

/// The symbolic name of a signal code ("SEGV_MAPERR", "SI_TKILL"), or null when unknown.
const char* klcrash_async_signal_sigcode(int signo, int si_code);

/// Room for "#" and any int in decimal, with its terminating NUL.
constexpr int klcrash_async_signal_number_text_size = 13;

/// Writes "#" followed by the decimal number into buffer; returns the text length.
int klcrash_async_signal_number_text(int number, char (&buffer)[klcrash_async_signal_number_text_size]);
