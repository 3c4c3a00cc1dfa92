// The process's shared reporter, for the running program with the default configuration. A
// Linux program has no bundle that names it, so the process name stands in for the identifier
// and the version stays empty.

#include "crashreporter/reporter/crash_reporter.h"

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace {

std::string process_name() {
    return program_invocation_short_name != nullptr ? program_invocation_short_name : "";
}

KLCrashReporter* make_shared_reporter() {
    const std::string name = process_name();
    if (name.empty())
        throw std::runtime_error("Can not determine process identifier or process name");
    std::fprintf(stderr, "[KLCrashReporter] Warning -- no application identifier, using process name %s\n",
                 name.c_str());
    std::fprintf(stderr, "[KLCrashReporter] Warning -- application version unavailable\n");
    return new KLCrashReporter(name, "", std::nullopt, KLCrashReporterConfig::defaultConfiguration());
}

}  // namespace

KLCrashReporter& KLCrashReporter::sharedReporter() {
    // Never destroyed: once enabled, its handlers and exception server serve until the process
    // ends, exit handlers included.
    static KLCrashReporter* const shared = make_shared_reporter();
    return *shared;
}
