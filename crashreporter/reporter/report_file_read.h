#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reading a report file back into memory, never more of it than a report may hold: a file past
// the reader's size cap is refused after one chunk beyond the cap, whatever its size (or if it
// is no regular file and never ends).
namespace klcrash::reporter {

enum class ReportFileRead {
    Read,
    Unreadable,  // errno tells why
    TooLarge,    // larger than klcrash::report::kMaxReportBytes
};

ReportFileRead read_report_file(const std::string& path, std::vector<uint8_t>* bytes);

}  // namespace klcrash::reporter
