#pragma once

#include <string>

// The crash reporter's error value: a domain, a code and a message for the user. An
// operating-system failure also carries the errno behind it.
struct KLCrashError {
    std::string domain;
    int code = 0;
    std::string message;
    int underlyingErrno = 0;
};

inline constexpr const char* KLCrashReporterErrorDomain = "KLCrashReporterErrorDomain";

enum KLCrashReporterErrorCode : int {
    KLCrashReporterErrorUnknown = 0,
    KLCrashReporterErrorOperatingSystem = 1,
    KLCrashReporterErrorCrashReportInvalid = 2,
    KLCrashReporterErrorResourceBusy = 3,
    // No pending report to take: none was left, or another process took it first.
    KLCrashReporterErrorNoPendingReport = 4,
};
