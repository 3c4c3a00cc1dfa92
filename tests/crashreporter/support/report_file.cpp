/*
 * Loads crash reports from a descriptor or path and reduces a thread's stack to function names
 * that tests can search. Loading by path opens the file and hands over to the descriptor version,
 * so parse errors are reported alike.
 */
#include "tests/crashreporter/support/report_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace klcrash::test {
namespace {

// The function's own name, or a part the optimiser split off under a suffixed name.
bool names_function(const std::string& name, const std::string& function) {
    // "run" matches "run" and "run.cold", but not "runner".
    return name.starts_with(function) && (name.size() == function.size() || name[function.size()] == '.');
}

}  // namespace

std::unique_ptr<KLCrashReport> load_report_fd(int fd, std::string* error) {
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    off_t offset = 0;
    // pread leaves the descriptor's own position alone, so reading starts at the beginning
    // wherever the caller left it. The caller still owns fd.
    for (ssize_t got; (got = pread(fd, chunk, sizeof chunk, offset)) > 0; offset += got)
        bytes.insert(bytes.end(), chunk, chunk + got);
    KLCrashError failure;
    auto report = KLCrashReport::fromData(bytes, &failure);
    if (report == nullptr && error != nullptr)
        *error = failure.message;
    return report;
}

std::unique_ptr<KLCrashReport> load_report_file(const std::string& path, std::string* error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error != nullptr)
            *error = "cannot open " + path;
        return nullptr;
    }
    auto report = load_report_fd(fd, error);
    close(fd);
    return report;
}

std::vector<std::string> frame_names(const KLCrashReportThreadInfo& thread) {
    std::vector<std::string> names;
    // A frame without a symbol adds an empty string, keeping indices equal to frame numbers.
    for (const KLCrashReportStackFrameInfo& frame : thread.stackFrames())
        names.push_back(frame.symbolInfo() ? frame.symbolInfo()->symbolName() : "");
    return names;
}

// Other frames may lie between the wanted ones: main, x, run.cold satisfies main, run. An empty
// wanted list is met at once.
bool names_in_order(const std::vector<std::string>& names, const std::vector<std::string>& wanted) {
    size_t next = 0;
    for (const std::string& name : names) {
        if (next < wanted.size() && names_function(name, wanted[next]))
            ++next;
    }
    return next == wanted.size();
}

}  // namespace klcrash::test
