// Switching the activity of DideDorSDK on and off after set-up: the capture integrations, and
// opting in and out, which installs and uninstalls them.
#include <typeinfo>

#include "DideDor/errors/report_text.h"
#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/facade/sdk_components.h"
#include "DideDor/integrations/integration.h"
#include "DideDor/platform/debug_log.h"

namespace didedor {
namespace {

// The unqualified name of the integration's class, as the install lines show it.
std::string integrationName(const DideDorIntegration& integration) {
    std::string name = demangledName(typeid(integration).name());
    const auto lastColons = name.rfind("::");
    return lastColons == std::string::npos ? name : name.substr(lastColons + 2);
}

}  // namespace

std::shared_ptr<DideDorConfig> DideDorSDK::config() const {
    std::lock_guard lock(setupLock_);
    return components_ ? components_->config : nullptr;
}

bool DideDorSDK::isEnabled() const {
    return gate() != nullptr;
}

void DideDorSDK::installIntegrations() {
    std::lock_guard lock(setupLock_);
    if (!installedIntegrations_.empty()) {
        debugLog("Integrations already installed. Call uninstallIntegrations() first.");
        return;
    }
    // Integrations hold the SDK weakly, so only an SDK owned by a shared_ptr can have any.
    const auto self = weak_from_this().lock();
    const auto configuration = config();
    if (!self || !configuration) {
        return;
    }
    std::vector<std::shared_ptr<DideDorIntegration>> installed;
    for (const auto& integration : configuration->getIntegrations()) {
        const std::string name = integrationName(*integration);
        if (integration->requiresSwizzling() && !configuration->enableSwizzling) {
            debugLog("Integration " + name +
                     " skipped. Integration requires swizzling but enableSwizzling is disabled in config");
        } else if (const auto failure = integration->install(self)) {
            debugLog("Integration " + name + " skipped: " + std::string(description(*failure)));
        } else {
            installed.push_back(integration);
            debugLog("Integration " + name + " installed");
        }
    }
    installedIntegrations_ = std::move(installed);
}

void DideDorSDK::uninstallIntegrations() {
    std::lock_guard lock(setupLock_);
    const auto self = weak_from_this().lock();
    for (const auto& integration : installedIntegrations_) {
        integration->uninstall(self);
        debugLog("Integration " + integrationName(*integration) + " uninstalled");
    }
    installedIntegrations_.clear();
}

bool DideDorSDK::storeOptOut(const Components& components, bool optedOut) {
    std::lock_guard lock(optOutLock_);
    if (optOut_ == optedOut) {
        return false;
    }
    optOut_ = optedOut;
    components.config->optOut = optedOut;
    components.storage->setJSON(StorageKey::optOut, optedOut);
    return true;
}

void DideDorSDK::optOut() {
    const auto components = gate();
    if (!components || !storeOptOut(*components, true)) {
        return;
    }
    std::lock_guard lock(setupLock_);
    // An opt-in on another thread between the two locks decides instead: its installation may
    // already have run, and this uninstallation would otherwise undo it for good.
    if (optOut_) {
        uninstallIntegrations();
    }
}

void DideDorSDK::optIn() {
    const auto components = gate();
    if (!components || !storeOptOut(*components, false)) {
        return;
    }
    std::lock_guard lock(setupLock_);
    // Likewise an opt-out between the two locks decides instead.
    if (optOut_) {
        return;
    }
    installIntegrations();
    startErrorTracking();
}

}  // namespace didedor
