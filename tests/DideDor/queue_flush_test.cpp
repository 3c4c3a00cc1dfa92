// What a queue's write asks the disk to flush: each record file and the folder, never the whole
// file system, which may hold much that is not ours (another program's gigabyte waiting to be
// written makes every such flush wait for it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DideDor/transport/file_backed_queue.h"
#include "tests/DideDor/caller_file_access.h"
#include "tests/DideDor/temp_data_home.h"

namespace didedor::testing {
namespace {

TEST(QueueFlushes, EachRecordFileIsFlushedOnItsOwnAndTheFolderOnceForTheBatch) {
    TempDataHome home;
    DideDorFileBackedQueue queue(home.path() / "queue");
    queue.setup();
    CallerFileAccess access;
    queue.addAll({"one", "two", "three"});
    EXPECT_EQ(access.flushes(), (std::vector<std::string>{"fsync", "fsync", "fsync", "fsync"}));
}

}  // namespace
}  // namespace didedor::testing
