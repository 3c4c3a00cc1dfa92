// The install/update check against the stored version and build, on a private data home.
#include <gtest/gtest.h>

#include <fstream>

#include "DideDor/integrations/app_version_store.h"
#include "DideDor/platform/files.h"
#include "temp_data_home.h"

namespace didedor {
namespace {

using nlohmann::json;

class AppVersionStoreTest : public ::testing::Test {
protected:
    std::string stored() const {
        std::string bytes;
        readWholeFile(store.defaultFile(), bytes);
        return bytes;
    }

    testing::TempDataHome home;
    DideDorAppVersionStore store;
};

TEST_F(AppVersionStoreTest, FirstRunInstallsThenANewBuildUpdatesAndTheSameBuildSendsNothing) {
    const auto installed = checkInstallOrUpdate(store, {"1.0", "41"});
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->name, "Application Installed");
    EXPECT_EQ(json::parse(stored()), (json{{"DDGVersionKey", "1.0"}, {"DDGBuildKeyV2", "41"}}));

    const auto updated = checkInstallOrUpdate(store, {"1.1", "42"});
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->properties,
              (json{{"previous_version", "1.0"}, {"previous_build", 41}, {"version", "1.1"}, {"build", 42}}));

    const std::string before = stored();
    EXPECT_FALSE(checkInstallOrUpdate(store, {"1.2", "42"}));
    EXPECT_EQ(stored(), before);
}

TEST_F(AppVersionStoreTest, AStoreThatCannotBeReadIsNeitherAnInstallNorOverwritten) {
    std::filesystem::create_directories(store.defaultFile());  // a read of it fails, not "absent"
    EXPECT_FALSE(checkInstallOrUpdate(store, {"1.0", "41"}));
    EXPECT_TRUE(std::filesystem::is_directory(store.defaultFile()));
}

TEST_F(AppVersionStoreTest, ADamagedStoreCountsAsAFirstInstall) {
    std::filesystem::create_directories(store.defaultFile().parent_path());
    std::ofstream(store.defaultFile()) << "{not json";
    const auto event = checkInstallOrUpdate(store, {std::nullopt, "7"});
    ASSERT_TRUE(event);
    EXPECT_EQ(event->name, "Application Installed");
    EXPECT_EQ(json::parse(stored()), (json{{"DDGBuildKeyV2", "7"}}));
}

}  // namespace
}  // namespace didedor
