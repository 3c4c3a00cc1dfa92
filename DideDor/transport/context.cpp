/*
 * Collects the properties that describe the app, the device, the locale and the network. Facts
 * that stay fixed are built once, on first use, and handed out by reference; the person properties
 * are a selection of them joined with the library's name and version. The screen size is stored
 * under a lock whenever onShouldUpdateScreenSize runs while observing. measure() takes a snapshot
 * of that size and of the network state, and addMeasuredContext writes such a snapshot into a
 * property object, so the two steps can happen at different times.
 */
#include "DideDor/transport/context.h"

#include <array>
#include <utility>

#include "DideDor/core/event_property_source_changes.h"
#include "DideDor/core/utilities.h"
#include "DideDor/platform/app_info.h"
#include "DideDor/platform/machine_info.h"
#include "DideDor/platform/system_info.h"
#include "DideDor/transport/config.h"
#include "DideDor/transport/feature_configs.h"
#include "DideDor/transport/library_name.h"

namespace didedor {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr stops at the end of the text, so a text shorter than the prefix simply compares
    // unequal.
    return text.substr(0, prefix.size()) == prefix;
}

// The reachability rule for "$network_wifi": reachable without having to set up a connection
// first, or set up on demand without the user's intervention.
bool isWifi(std::optional<uint32_t> flags) {
    using namespace ReachabilityFlags;
    // Unknown flags count as not reachable, so they never read as Wi-Fi.
    if (!flags || (*flags & reachable) == 0) {
        return false;
    }
    if ((*flags & connectionRequired) == 0) {
        return true;
    }
    // A connection still to be set up counts if either automatic flag is present and no
    // intervention is needed: reachable, connectionRequired and connectionOnDemand together give
    // true, and adding interventionRequired gives false.
    return (*flags & (connectionOnTraffic | connectionOnDemand)) != 0 && (*flags & interventionRequired) == 0;
}

}  // namespace

std::string macModelName(std::string_view model) {
    // The first matching prefix wins, so a longer prefix must stand before a shorter one it begins
    // with: "MacBook" placed first would also take "MacBookAir10,1".
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kFamilies = {{
        {"MacBookAir", "MacBook Air"},
        {"MacBookPro", "MacBook Pro"},
        {"MacBook", "MacBook"},
        {"Macmini", "Mac mini"},
        {"MacPro", "Mac Pro"},
        {"MacStudio", "Mac Studio"},
        {"Mac13", "Mac Studio"},
        {"iMac", "iMac"},
    }};
    // Exact models stand before their generation for the same reason. "Mac14,2" matches the first
    // row, while "Mac14,7" passes the exact rows and ends at "Mac14", a MacBook Pro.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kNumbered = {{
        {"Mac14,2", "MacBook Air"},
        {"Mac14,15", "MacBook Air"},
        {"Mac15,3", "MacBook Air"},
        {"Mac15,6", "MacBook Air"},
        {"Mac15,7", "MacBook Air"},
        {"Mac14", "MacBook Pro"},
        {"Mac15", "MacBook Pro"},
    }};
    if (model.empty()) {
        return "Mac";
    }
    for (const auto& [prefix, name] : kFamilies) {
        if (startsWith(model, prefix)) {
            return std::string(name);
        }
    }
    // "iMac" does not begin with "Mac" either, but the family table has already answered for it.
    if (!startsWith(model, "Mac")) {
        return startsWith(model, "VirtualMac") ? "Mac (Virtual)" : "Mac";
    }
    for (const auto& [prefix, name] : kNumbered) {
        if (startsWith(model, prefix)) {
            return std::string(name);
        }
    }
    // Reached by numbers that have no row, such as "Mac16,1".
    return "Mac";
}

std::string deviceName(const std::optional<std::string>& vendor, const std::string& model) {
    // The model table is used only for an Apple vendor; with another vendor, or none reported, the
    // raw model is the name.
    if (vendor && startsWith(*vendor, "Apple")) {
        return macModelName(model);
    }
    return model;
}

// The time zone and the language are read once here, so a change made while the process runs does
// not show in later properties.
DideDorContext::DideDorContext(std::shared_ptr<Reachability> reachability, ScreenSizeProvider screenSize,
                               DideDorExecutor mainQueue)
    : reachability_(std::move(reachability)),
      screenSizeProvider_(std::move(screenSize)),
      mainQueue_(std::move(mainQueue)),
      timeZoneName_(currentTimeZoneName()),
      languageCode_(currentLanguageCode()) {
    // Reading the flags may look the host's name up. That happens once here, at set-up: an event
    // built while the name cannot be resolved (offline) must not wait for the resolver each time.
    if (reachability_ && !reachability_->flags()) {
        try {
            reachability_->refreshFlags();
        } catch (const ReachabilityError&) {
            // Without flags the network reads as unknown (not Wi-Fi) until the monitor reports.
        }
    }
}

const nlohmann::json& DideDorContext::theStaticContext() {
    // The object is built in a local and moved into the member last. If a step throws, the member
    // is untouched and call_once lets the next caller try again. After success nothing here writes
    // the member again, so readers of the returned reference need no lock.
    std::call_once(staticOnce_, [this] {
        const DideDorAppInfo app = currentAppInfo();
        nlohmann::json context = nlohmann::json::object();
        if (!app.executableName.empty()) {
            context["$app_name"] = app.executableName;
        }
        if (!app.shortVersion.empty()) {
            context["$app_version"] = app.shortVersion;
        }
        if (!app.build.empty()) {
            // The type held by the variant decides the JSON type, so an integer build is stored as
            // a number and not as text.
            std::visit([&context](const auto& build) { context["$app_build"] = build; },
                       integerOrString(app.build));
        }
        // No store receipts or provisioning profiles exist on this platform.
        context["$is_testflight"] = false;
        context["$is_sideloaded"] = false;
        context["$app_namespace"] =
            app.identifier.empty() ? std::string(kPlaceholderAppIdentifier) : app.identifier;
        const std::optional<std::string> vendor = dmiValue("sys_vendor");
        if (vendor) {
            context["$device_manufacturer"] = *vendor;
        }
        const std::string model = hardwareModel();
        context["$device_model"] = model;
        context["$device_type"] = "Desktop";
        context["$is_emulator"] = false;
        context["$is_ios_running_on_mac"] = false;
        context["$is_mac_catalyst_app"] = false;
        context["$device_name"] = deviceName(vendor, model);
        context["$os_name"] = getOSName();
        context["$os_version"] = getOSVersionString();
        theStaticContext_ = std::move(context);
    });
    return theStaticContext_;
}

const nlohmann::json& DideDorContext::theSdkInfo() {
    std::call_once(sdkOnce_, [this] {
        // Each inner pair starts with a string, which makes the library build an object here and
        // not an array of arrays.
        theSdkInfo_ = {{"$lib", libraryName()}, {"$lib_version", std::string(kLibraryVersion)}};
    });
    return theSdkInfo_;
}

const nlohmann::json& DideDorContext::thePersonPropertiesContext() {
    std::call_once(personOnce_, [this] {
        // This enters staticOnce_ while personOnce_ is still running. That works because the flags
        // are separate and theStaticContext never calls back here; a call in the other direction
        // would deadlock.
        const nlohmann::json& staticContext = theStaticContext();
        nlohmann::json properties = nlohmann::json::object();
        for (const char* key :
             {"$app_version", "$app_build", "$app_namespace", "$os_name", "$os_version", "$device_type"}) {
            // The app's version and build may be missing from the static context, and are then
            // left out here too instead of being stored as null.
            if (const auto value = staticContext.find(key); value != staticContext.end()) {
                properties[key] = *value;
            }
        }
        properties.update(theSdkInfo());
        thePersonPropertiesContext_ = std::move(properties);
    });
    return thePersonPropertiesContext_;
}

void DideDorContext::addLocaleAndTimeZone(nlohmann::json& properties) const {
    if (languageCode_) {
        properties["$locale"] = *languageCode_;
    }
    properties["$timezone"] = timeZoneName_;
}

DideDorMeasuredContext DideDorContext::measure() {
    // wifi is absent only when there is no reachability object; with one whose flags are unknown
    // it is false.
    return {.screenSize = screenSize(),
            .wifi = reachability_ ? std::optional<bool>(isWifi(reachability_->flags())) : std::nullopt};
}

void DideDorContext::addMeasuredContext(const DideDorMeasuredContext& measured, nlohmann::json& properties) {
    // A part that was not measured leaves its keys untouched, so values already in properties
    // under those names stay.
    if (measured.screenSize) {
        properties["$screen_width"] = static_cast<float>(measured.screenSize->width);
        properties["$screen_height"] = static_cast<float>(measured.screenSize->height);
    }
    if (measured.wifi) {
        properties["$network_wifi"] = *measured.wifi;
        properties["$network_cellular"] = false;
    }
}

void DideDorContext::registerNotifications() {
    // This only opens the gate that onShouldUpdateScreenSize checks; no size is read until that
    // method is called.
    observing_ = true;
}

void DideDorContext::unregisterNotifications() {
    // An update already handed to the main queue still stores its size, as the queued task does
    // not look at this flag.
    observing_ = false;
}

void DideDorContext::onShouldUpdateScreenSize() {
    if (!observing_ || !screenSizeProvider_) {
        return;
    }
    // Without a queue the provider runs on the calling thread, and the size is stored before this
    // returns.
    if (!mainQueue_) {
        storeScreenSize(screenSizeProvider_());
        return;
    }
    // A weak pointer keeps a waiting task from prolonging the context's life. The context must be
    // owned by a shared_ptr, or lock() yields nothing and the update is dropped.
    std::weak_ptr<DideDorContext> weakSelf = weak_from_this();
    mainQueue_([weakSelf] {
        if (const auto self = weakSelf.lock()) {
            self->storeScreenSize(self->screenSizeProvider_());
        }
    });
}

void DideDorContext::storeScreenSize(std::optional<DideDorScreenSize> size) {
    {
        std::lock_guard lock(screenSizeLock_);
        screenSize_ = size;
    }
    // The change is announced after the new size is stored and the lock released, so code that
    // reacts by calling screenSize() gets the new value and cannot block on this lock.
    noteEventPropertySourceChange();
}

std::optional<DideDorScreenSize> DideDorContext::screenSize() {
    std::lock_guard lock(screenSizeLock_);
    return screenSize_;
}

}  // namespace didedor
