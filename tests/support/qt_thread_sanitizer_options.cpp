// The race detector's defaults for the programs that run Qt: the test programs and the tools they
// start (TSAN_OPTIONS adds to them). Qt, GLib, D-Bus and the other system libraries are not built
// for the detector: it sees neither their memory accesses nor their locks and atomics, only the C
// library calls they make. Checking those calls (a copy, an allocation, a string read) against
// accesses of the libraries' own that it never saw, or made under locks it cannot see, it would
// report races inside GLib's worker threads and Qt's event queues that are none. Our own code is
// checked in full; what it hands to another thread through Qt is made visible to the detector by
// crossThread (platform/CrossThread.h). QProcess starts its programs from a child forked off the
// test's threads, which the detector would otherwise end before it runs the program.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1:die_after_fork=0";
}
#endif
