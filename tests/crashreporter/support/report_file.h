#pragma once

#include "crashreporter/report/crash_report.h"

#include <memory>
#include <string>
#include <vector>

namespace klcrash::test {

/// Decodes the whole file behind fd (read from its start); null, with the reader's message in
/// error (when given), when it does not decode.
std::unique_ptr<KLCrashReport> load_report_fd(int fd, std::string* error = nullptr);
std::unique_ptr<KLCrashReport> load_report_file(const std::string& path, std::string* error = nullptr);

/// The symbol names of a thread's frames, "" for frames without one.
std::vector<std::string> frame_names(const KLCrashReportThreadInfo& thread);

/// True when names holds wanted in this order, other names allowed in between. A wanted function
/// also matches the parts the optimiser splits off under suffixed names ("f.cold", "f.part.0").
bool names_in_order(const std::vector<std::string>& names, const std::vector<std::string>& wanted);

}  // namespace klcrash::test
