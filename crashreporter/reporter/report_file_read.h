#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reading a report file back into memory, never more of it than a report may hold: a file past
// the reader's size cap is refused after one chunk beyond the cap, whatever its size. Only a
// regular file is read: anything else (a pipe, whose open would wait for a writer, or a device
// that never ends) is refused without waiting.
namespace klcrash::reporter {

enum class ReportFileRead {
    Read,
    Unreadable,      // errno tells why
    TooLarge,        // larger than klcrash::report::kMaxReportBytes
    NotRegularFile,  // a pipe, a device, a folder or a socket
};

ReportFileRead read_report_file(const std::string& path, std::vector<uint8_t>* bytes);

}  // namespace klcrash::reporter
