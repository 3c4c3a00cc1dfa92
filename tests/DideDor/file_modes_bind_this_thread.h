// Makes files' modes bind the calling thread while it lives, even when it runs as root (which
// reads any file whatever its mode), so that a file made unreadable by its mode fails to read on
// that thread as it would for any other user. Capabilities belong to each thread, so the
// library's other threads and the test's keep theirs; the thread's own are restored afterwards.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace didedor::testing {

class FileModesBindThisThread {
public:
    FileModesBindThisThread() {
        ::syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~(CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &header_, lowered);
    }
    ~FileModesBindThisThread() { ::syscall(SYS_capset, &header_, saved_); }
    FileModesBindThisThread(const FileModesBindThisThread&) = delete;
    FileModesBindThisThread& operator=(const FileModesBindThisThread&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

}  // namespace didedor::testing
