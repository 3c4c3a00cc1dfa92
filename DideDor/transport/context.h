// DideDorContext: the application, device, locale, screen and network properties added to every
// event, and the default person properties sent with flag requests. The static context, the SDK
// pair and the person subset are built once on first read (from any thread); the dynamic context
// is built for each event from values in memory, so a capture reads no file: the time zone is
// read when the context is made (at set-up), and a change of the machine's zone shows from the
// next set-up.
//
// The values describe this machine: the distribution's name and version from os-release, the
// firmware's (DMI) vendor and product, the architecture from uname, and the screen size the host
// reports. The host tells the context when the key window or its screen may have changed by
// calling onShouldUpdateScreenSize(); the measurement runs on the main queue it handed over.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "DideDor/core/executor.h"
#include "DideDor/core/reachability.h"

namespace didedor {

struct DideDorScreenSize {
    double width = 0;
    double height = 0;

    bool operator==(const DideDorScreenSize&) const = default;
};

// What the dynamic context measures at one moment: the screen, and the network when the context
// watches it.
struct DideDorMeasuredContext {
    std::optional<DideDorScreenSize> screenSize;
    std::optional<bool> wifi;

    bool operator==(const DideDorMeasuredContext&) const = default;
};

// The friendly name of a Mac model identifier ("MacBookPro18,3" gives "MacBook Pro").
std::string macModelName(std::string_view model);
// What "$device_name" says: the Mac name on Apple hardware, the product name elsewhere.
std::string deviceName(const std::optional<std::string>& vendor, const std::string& model);

// Owned by a std::shared_ptr: measurements queued on the main queue hold it weakly.
class DideDorContext : public std::enable_shared_from_this<DideDorContext> {
public:
    // The size of the screen that shows the host's key window; nothing without a key window.
    using ScreenSizeProvider = std::function<std::optional<DideDorScreenSize>()>;

    // `reachability` may be null (no network keys then). The provider is called through
    // `mainQueue` (inline without one).
    DideDorContext(std::shared_ptr<Reachability> reachability, ScreenSizeProvider screenSize = nullptr,
                   DideDorExecutor mainQueue = nullptr);
    DideDorContext(const DideDorContext&) = delete;
    DideDorContext& operator=(const DideDorContext&) = delete;

    const nlohmann::json& theStaticContext();
    const nlohmann::json& theSdkInfo();
    const nlohmann::json& thePersonPropertiesContext();
    // The values an event carries beside the static context, each replacing what `properties` holds
    // under its key (none of them is a static key), in two parts: the locale and time zone, which
    // stay as they are for the process, and what is measured (screen, network), taken at one moment
    // and laid over the properties later.
    void addLocaleAndTimeZone(nlohmann::json& properties) const;
    DideDorMeasuredContext measure();
    static void addMeasuredContext(const DideDorMeasuredContext& measured, nlohmann::json& properties);

    // Until registered, and after unregistering, onShouldUpdateScreenSize() measures nothing.
    void registerNotifications();
    void unregisterNotifications();
    // The host's key window, its screen or the application's activity changed.
    void onShouldUpdateScreenSize();

    std::optional<DideDorScreenSize> screenSize();

private:
    void storeScreenSize(std::optional<DideDorScreenSize> size);

    std::mutex screenSizeLock_;
    std::optional<DideDorScreenSize> screenSize_;
    const std::shared_ptr<Reachability> reachability_;
    const ScreenSizeProvider screenSizeProvider_;
    const DideDorExecutor mainQueue_;
    const std::string timeZoneName_;
    // Read once, like the time zone: the environment is the process's own and reading it for
    // every event would cost each capture a walk through it.
    const std::optional<std::string> languageCode_;
    std::atomic<bool> observing_{false};

    std::once_flag staticOnce_, sdkOnce_, personOnce_;
    nlohmann::json theStaticContext_, theSdkInfo_, thePersonPropertiesContext_;
};

}  // namespace didedor
