/*
 * Opens a report, checks its type on the open descriptor and collects it in chunks until end of
 * file or the size cap. Each exit closes the descriptor, and errno is kept across the close for
 * callers that report it.
 */
#include "crashreporter/reporter/report_file_read.h"

#include "crashreporter/report/report_format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace klcrash::reporter {

ReportFileRead read_report_file(const std::string& path, std::vector<uint8_t>* bytes) {
    bytes->clear();
    // Without O_NONBLOCK, opening a pipe waits until something opens it for writing.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return ReportFileRead::Unreadable;
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        // close may change errno, which has to describe the fstat failure.
        const int saved_errno = errno;
        close(fd);
        errno = saved_errno;
        return ReportFileRead::Unreadable;
    }
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        return ReportFileRead::NotRegularFile;
    }
    ReportFileRead result = ReportFileRead::Read;
    uint8_t chunk[64 * 1024];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            result = got == 0 ? ReportFileRead::Read : ReportFileRead::Unreadable;
            break;
        }
        // Tested before the insert, so the vector does not grow past the cap; a file of exactly
        // kMaxReportBytes passes.
        if (bytes->size() + static_cast<size_t>(got) > klcrash::report::kMaxReportBytes) {
            result = ReportFileRead::TooLarge;
            break;
        }
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    const int saved_errno = errno;
    close(fd);
    errno = saved_errno;
    // Drops the chunks gathered before a failure, so no partial report gets out.
    if (result != ReportFileRead::Read)
        bytes->clear();
    return result;
}

}  // namespace klcrash::reporter
