// capture() leaves every file to the event queue's worker: on the caller's thread it opens no
// file, not even the super properties or the time zone that each event carries, while the real
// queue writes the events and uploads them to the service double.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DideDor/core/storage.h"
#include "DideDor/platform/system_info.h"
#include "tests/DideDor/caller_file_access.h"
#include "tests/DideDor/facade_test_support.h"

namespace didedor::testing {
namespace {

constexpr int kCaptures = 200;

std::string listed(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) {
        text += "\n  " + path;
    }
    return text;
}

// The facade's fixture, as a suite of this program's own.
class CaptureFileAccessTest : public FacadeTest {};

TEST(CallerFileAccessRecorder, SeesTheFilesTheSdkOpensOnThisThread) {
    TempDataHome home;
    auto storage = DideDorStorage::open(DideDorConfig("recorder-check"));
    CallerFileAccess access;
    storage->getJSON(StorageKey::distinctId);
    currentTimeZoneName();
    EXPECT_GE(access.paths().size(), 2u)
        << "the stand-ins are not in front of the C library" << listed(access.paths());
}

TEST_F(CaptureFileAccessTest, CaptureOpensNoFileOnTheCallersThreadAndTheWorkerStillDeliversEveryEvent) {
    auto config = makeConfig();
    // Every record written starts an upload, on other threads, while the captures go on; the
    // queue then drains by itself.
    config->flushAt = 1;
    DideDorStorage::open(*config)->setJSON(StorageKey::registerProperties, {{"plan", "pro"}});
    auto sdk = DideDorSDK::with(config, apiFactory());
    recordCaptures(*sdk);
    // The first capture of a set-up loads the identity into memory.
    sdk->capture("warm_up");

    CallerFileAccess access;
    for (int index = 0; index < kCaptures; ++index) {
        sdk->capture("rewrite_completed", {{"index", index}});
    }
    EXPECT_TRUE(access.paths().empty()) << "files opened by capture():" << listed(access.paths());

    const std::vector<std::string> uuids = captured.waitFor(kCaptures + 1);
    std::vector<nlohmann::json> received;
    for (size_t answered = 1; received.size() < uuids.size(); ++answered) {
        if (answers->waitFor(answered).size() < answered) {
            break;
        }
        received = server.control().analytics().batchEvents();
    }
    ASSERT_EQ(received.size(), uuids.size());
    for (const nlohmann::json& event : received) {
        EXPECT_EQ(event["properties"]["plan"], "pro") << "super properties still reach every event";
        EXPECT_EQ(event["properties"]["$timezone"], currentTimeZoneName());
    }
}

// reset() leaves the new identity in memory, so a capture after it neither looks for the deleted
// identity files nor writes the new anonymous id while its caller waits.
TEST_F(CaptureFileAccessTest, ACaptureAfterIdentifyAndResetOpensNoFileOnTheCallersThread) {
    auto sdk = DideDorSDK::with(makeConfig(), apiFactory());
    sdk->capture("warm_up");
    sdk->identify("user-1");
    sdk->reset();

    CallerFileAccess access;
    sdk->capture("after_reset");
    EXPECT_TRUE(access.paths().empty()) << "files opened by capture():" << listed(access.paths());
    EXPECT_EQ(sdk->getDistinctId(), sdk->getAnonymousId());
    EXPECT_NE(sdk->getDistinctId(), "user-1");
}

}  // namespace
}  // namespace didedor::testing
