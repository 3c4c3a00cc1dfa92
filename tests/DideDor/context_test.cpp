// The event context reports this machine as it is.
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <fstream>

#include "DideDor/platform/machine_info.h"
#include "DideDor/platform/system_info.h"
#include "DideDor/transport/context.h"
#include "tests/DideDor/temp_data_home.h"

namespace didedor::testing {
namespace {

// The first line of a file, or nothing.
std::optional<std::string> firstLine(const std::string& path) {
    // A file that cannot be opened and one with no content both end in nullopt, because getline
    // fails on either. A file that starts with a blank line gives an empty string instead, which
    // is why the callers also test for empty.
    std::ifstream file(path);
    std::string line;
    if (!std::getline(file, line)) {
        return std::nullopt;
    }
    return line;
}

std::string osReleaseName() {
    std::ifstream file("/etc/os-release");
    std::string line;
    while (std::getline(file, line)) {
        // The match is tied to the start of the line, so PRETTY_NAME= and similar keys are passed
        // over.
        if (line.starts_with("NAME=")) {
            std::string value = line.substr(5);
            // Strips the surrounding quotes: for NAME="Ubuntu" the value is 8 characters long, and
            // taking 6 from position 1 leaves Ubuntu.
            return value.front() == '"' ? value.substr(1, value.size() - 2) : value;
        }
    }
    // Reached when the file is missing or has no such line; the context is expected to fall back
    // to the same word.
    return "Linux";
}

TEST(ContextTest, TheStaticContextDescribesThisMachineAndTheHostApplication) {
    TempDataHome home;  // also sets the app info
    const auto context = std::make_shared<DideDorContext>(nullptr);
    // Held by reference so that the address can be compared further down: a second call must
    // return the same object, not build a new one.
    const nlohmann::json& values = context->theStaticContext();

    EXPECT_EQ(values["$os_name"], osReleaseName());
    EXPECT_EQ(values["$os_version"], getOSVersionString());
    // The expected value depends on the machine the test runs on. Virtual machines and containers
    // may show no vendor, and then the key has to be absent, not empty.
    const auto vendor = firstLine("/sys/class/dmi/id/sys_vendor");
    if (vendor && !vendor->empty()) {
        EXPECT_EQ(values["$device_manufacturer"], *vendor);
    } else {
        EXPECT_FALSE(values.contains("$device_manufacturer"));
    }
    utsname names{};
    ASSERT_EQ(::uname(&names), 0);
    const auto product = firstLine("/sys/class/dmi/id/product_name");
    // Without a product name the model falls back to the machine field of uname, for example
    // x86_64.
    EXPECT_EQ(values["$device_model"], product && !product->empty() ? *product : std::string(names.machine));
    EXPECT_EQ(values["$device_type"], "Desktop");
    EXPECT_EQ(values["$app_version"], "2.1.0");
    EXPECT_EQ(values["$app_build"], 210);
    EXPECT_EQ(values["$app_namespace"], kTestAppIdentifier);
    EXPECT_EQ(values["$is_emulator"], false);
    EXPECT_EQ(&context->theStaticContext(), &values);

    const nlohmann::json& person = context->thePersonPropertiesContext();
    // The whole object is compared, so an extra key fails as well as a missing one. Manufacturer,
    // model and the emulator flag therefore must stay out of the person properties.
    EXPECT_EQ(person, (nlohmann::json{{"$app_version", "2.1.0"},
                                      {"$app_build", 210},
                                      {"$app_namespace", kTestAppIdentifier},
                                      {"$os_name", values["$os_name"]},
                                      {"$os_version", values["$os_version"]},
                                      {"$device_type", "Desktop"},
                                      {"$lib", "didedor-ios"},
                                      {"$lib_version", "3.66.1"}}));
}

TEST(ContextTest, DmiFieldsAreTrimmedAndAbsentWhenTheFirmwareSaysNothing) {
    TempDataHome folder;
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before dmiValue reads it.
    std::ofstream(folder.path() / "sys_vendor") << "  LENOVO \n";
    std::ofstream(folder.path() / "product_name") << "\n";
    EXPECT_EQ(dmiValue("sys_vendor", folder.path()), "LENOVO");
    // A file holding only a newline is empty after trimming and gives nothing, just like
    // board_name below, which does not exist.
    EXPECT_FALSE(dmiValue("product_name", folder.path()));
    EXPECT_FALSE(dmiValue("board_name", folder.path()));
}

TEST(ContextTest, MacModelIdentifiersGetTheirFriendlyNames) {
    // The family number alone does not settle the name: Mac14,15 and Mac14,3 are different
    // products. Identifiers that match nothing, such as Mac16,1 or ThinkPad, get the plain "Mac".
    const std::pair<const char*, const char*> cases[] = {
        {"", "Mac"},
        {"Mac14,15", "MacBook Air"},
        {"Mac14,3", "MacBook Pro"},
        {"Mac13,1", "Mac Studio"},
        {"VirtualMac2,1", "Mac (Virtual)"},
        {"MacBookPro18,3", "MacBook Pro"},
        {"Macmini9,1", "Mac mini"},
        {"Mac16,1", "Mac"},
        {"ThinkPad", "Mac"},
    };
    for (const auto& [model, name] : cases) {
        EXPECT_EQ(macModelName(model), name) << model;
    }
    // The vendor decides whether the model is translated; with another vendor or none, the model
    // is returned as it is.
    EXPECT_EQ(deviceName("Apple Inc.", "MacBookAir10,1"), "MacBook Air");
    EXPECT_EQ(deviceName("LENOVO", "20XW0026GE"), "20XW0026GE");
    EXPECT_EQ(deviceName(std::nullopt, "x86_64"), "x86_64");
}

// Joins the two parts of the changing context, locale and time zone and then the measured values,
// into one object. Each call measures afresh, so later checks see the current state.
nlohmann::json dynamicContextOf(DideDorContext& context) {
    nlohmann::json properties = nlohmann::json::object();
    context.addLocaleAndTimeZone(properties);
    DideDorContext::addMeasuredContext(context.measure(), properties);
    return properties;
}

TEST(ContextTest, TheScreenSizeIsWhatTheHostLastReportedOnItsMainQueue) {
    std::optional<DideDorScreenSize> hostScreen;
    int mainQueueRuns = 0;
    // The main queue is replaced by a function that runs the work at once and counts it, so the
    // result can be checked right after the call without waiting.
    const auto context = std::make_shared<DideDorContext>(
        nullptr, [&hostScreen] { return hostScreen; },
        [&mainQueueRuns](std::function<void()> work) {
            ++mainQueueRuns;
            work();
        });
    hostScreen = DideDorScreenSize{2560, 1440};
    context->onShouldUpdateScreenSize();
    EXPECT_FALSE(dynamicContextOf(*context).contains("$screen_width"));  // not registered yet

    context->registerNotifications();
    context->onShouldUpdateScreenSize();
    const nlohmann::json withScreen = dynamicContextOf(*context);
    EXPECT_EQ(withScreen["$screen_width"], 2560.0f);
    EXPECT_EQ(withScreen["$screen_height"], 1440.0f);
    // One run in total, so the update asked for before registration did not reach the main queue.
    EXPECT_EQ(mainQueueRuns, 1);

    hostScreen.reset();  // the key window closed
    // The stored size changes only on an update, so this call is needed before the keys can
    // disappear.
    context->onShouldUpdateScreenSize();
    EXPECT_FALSE(dynamicContextOf(*context).contains("$screen_height"));
    EXPECT_EQ(dynamicContextOf(*context)["$timezone"], currentTimeZoneName());
}

TEST(ContextTest, NetworkKeysNeedAReachabilityMonitorAndCellularIsAlwaysFalse) {
    EXPECT_FALSE(dynamicContextOf(*std::make_shared<DideDorContext>(nullptr)).contains("$network_wifi"));

    const auto reachability = Reachability::create("127.0.0.1");
    const nlohmann::json values = dynamicContextOf(*std::make_shared<DideDorContext>(reachability));
    EXPECT_EQ(values["$network_cellular"], false);
    // Stops the test here if the monitor has no flags, since the next line dereferences them.
    ASSERT_TRUE(reachability->flags());
    // Compared with the monitor's own flags and not with a fixed value.
    EXPECT_EQ(values["$network_wifi"], (*reachability->flags() & ReachabilityFlags::reachable) != 0);
}

TEST(ContextTest, TheLocaleIsTheLanguagePartOfTheUsersLocale) {
    // The language ends at the first "_", "." or "@": de_AT.UTF-8 gives de and sr@latin gives sr.
    // C and POSIX, with or without an encoding, name no language, so they give nothing, as does an
    // empty locale.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"de_AT.UTF-8", "de"},     {"en", "en"},
        {"sr@latin", "sr"},        {"C", std::nullopt},
        {"C.UTF-8", std::nullopt}, {"POSIX", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [locale, language] : cases) {
        EXPECT_EQ(languageCodeOf(locale), language) << locale;
    }
}

}  // namespace
}  // namespace didedor::testing
