// The install/update check against the stored version and build, on a private data home.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <set>
#include <vector>

#include "DideDor/integrations/app_version_store.h"
#include "DideDor/platform/files.h"
#include "child_process.h"
#include "file_modes_bind_this_thread.h"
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

// Launch after launch of an app that reports no build: each change is told once, never again at
// the next launch.
TEST_F(AppVersionStoreTest, AnAppWithoutABuildIsInstalledAndUpdatedOnceByItsVersion) {
    struct Launch {
        DideDorAppVersion app;
        std::optional<std::string> event;
    };
    const Launch launches[] = {
        {{"1.0", std::nullopt}, "Application Installed"},
        {{"1.0", std::nullopt}, std::nullopt},
        {{"1.1", std::nullopt}, "Application Updated"},
        {{"1.1", std::nullopt}, std::nullopt},
        {{"1.1", "12"}, "Application Installed"},  // the first build ever stored
        {{"1.1", std::nullopt}, std::nullopt},     // the build went missing, the version did not change
        {{"1.2", std::nullopt}, "Application Updated"},
        {{"1.2", std::nullopt}, std::nullopt},
        {{std::nullopt, std::nullopt}, std::nullopt},
    };
    int number = 0;
    for (const Launch& launch : launches) {
        const auto event = checkInstallOrUpdate(store, launch.app);
        EXPECT_EQ(event ? std::optional(event->name) : std::nullopt, launch.event) << "launch " << number++;
    }
    EXPECT_EQ(json::parse(stored()), (json{{"DDGVersionKey", "1.2"}, {"DDGBuildKeyV2", "12"}}));
}

// A save cut short by a crash leaves its temporary beside the store: the next check removes it.
TEST_F(AppVersionStoreTest, TheTemporaryOfASaveWhoseProcessDiedIsRemoved) {
    // A child's id, once it has been reaped, belongs to no running process.
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    const auto folder = store.defaultFile().parent_path();
    std::filesystem::create_directories(folder);
    const auto temporary = folder / (".tmp-" + std::to_string(child) + "-app-version.json-Ab12Cd");
    std::ofstream(temporary) << R"({"DDGVersionKey")";

    EXPECT_TRUE(checkInstallOrUpdate(store, {"1.0", "41"}));
    EXPECT_FALSE(std::filesystem::exists(temporary));
}

// While the store cannot be written, launch after launch tells nothing; the first launch that can
// store the news tells it, once.
TEST_F(AppVersionStoreTest, NewsIsToldOnceAtTheFirstLaunchThatCanStoreIt) {
    namespace fs = std::filesystem;
    const fs::path folder = store.defaultFile().parent_path();
    fs::create_directories(folder);
    const std::pair<DideDorAppVersion, std::string> launches[] = {{{"1.0", "41"}, "Application Installed"},
                                                                  {{"1.1", "42"}, "Application Updated"}};
    for (const auto& [app, news] : launches) {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        {
            testing::FileModesBindThisThread modesBind;
            EXPECT_FALSE(checkInstallOrUpdate(store, app)) << news;
            EXPECT_FALSE(checkInstallOrUpdate(store, app)) << news;
        }
        fs::permissions(folder, fs::perms::owner_all);
        const auto told = checkInstallOrUpdate(store, app);
        EXPECT_EQ(told ? std::optional(told->name) : std::nullopt, news);
        EXPECT_FALSE(checkInstallOrUpdate(store, app)) << news;
    }
}

// Copies of the app started at the same moment each make the check: the install, and then the
// update, are told by one of them only.
TEST_F(AppVersionStoreTest, CopiesStartedTogetherTellOfTheInstallAndOfTheUpdateOnce) {
    constexpr int kRounds = 5;
    constexpr int kCopies = 3;
    const std::pair<std::string, std::string> launches[] = {{"41", "Application Installed"},
                                                            {"42", "Application Updated"}};
    for (int round = 0; round < kRounds; ++round) {
        std::filesystem::remove(store.defaultFile());
        for (const auto& [build, expected] : launches) {
            std::vector<std::unique_ptr<testing::Child>> copies;
            for (int copy = 0; copy < kCopies; ++copy) {
                copies.push_back(std::make_unique<testing::Child>(
                    std::vector<std::string>{"install-check", "1.0", build}, true, true));
                ASSERT_EQ(copies.back()->readLine(), "ready");
            }
            for (const auto& copy : copies) {
                ASSERT_TRUE(copy->writeLine("go"));
            }
            std::multiset<std::string> told;
            for (const auto& copy : copies) {
                const auto line = copy->readLine();
                ASSERT_TRUE(line);
                if (*line != "none") {
                    told.insert(*line);
                }
            }
            EXPECT_EQ(told, std::multiset<std::string>{expected}) << "round " << round << ", build " << build;
        }
    }
}

}  // namespace
}  // namespace didedor
