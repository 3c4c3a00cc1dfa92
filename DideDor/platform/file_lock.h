// Advisory locks by which processes on one machine keep off a file or folder another is working on.
#pragma once

#include <filesystem>
#include <system_error>

#include "DideDor/platform/file_descriptor.h"

namespace didedor {

// Takes the exclusive lock of the file open on fd without waiting. True when another open of the
// file holds it (another process's, or this one's through another descriptor). A file system
// without locks leaves the file unguarded against other processes only, and answers false.
bool lockedElsewhere(int fd);

// The exclusive lock of a folder, waited for while another process or thread holds it, and held
// until this object goes. A folder that cannot be opened or locked stays unguarded; error() says why.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder);
    std::error_code error() const { return error_; }

private:
    FileDescriptor fd_;
    std::error_code error_;
};

}  // namespace didedor
