/*
 * Keeps an integration type installed at most once, using a locked mark per type and a locked weak
 * reference per instance. Installing claims the mark before setting the SDK; uninstalling clears
 * the SDK before releasing the mark.
 */
#include "DideDor/integrations/integration.h"

namespace didedor {

std::string_view description(DideDorIntegrationInstallFailure failure) {
    switch (failure) {
        case DideDorIntegrationInstallFailure::alreadyInstalled:
            return "Already installed to another DideDorSDK instance";
        case DideDorIntegrationInstallFailure::disabledInRemoteConfig:
            return "Disabled in remote config";
        case DideDorIntegrationInstallFailure::unavailableOnPlatform:
            return "Not available on this platform";
    }
    return {};
}

std::optional<DideDorIntegrationInstallFailure> claimInstall(DideDorIntegrationInstallState& state) {
    // Test and set share one lock, so of two racing installs one gets nullopt and the other
    // alreadyInstalled.
    std::lock_guard lock(state.lock);
    if (state.installed) {
        return DideDorIntegrationInstallFailure::alreadyInstalled;
    }
    state.installed = true;
    return std::nullopt;
}

void releaseInstall(DideDorIntegrationInstallState& state) {
    std::lock_guard lock(state.lock);
    state.installed = false;
}

std::shared_ptr<DideDorSDK> DideDorAttachedSdk::get() const {
    std::lock_guard lock(lock_);
    // Null once the SDK is gone.
    return sdk_.lock();
}

void DideDorAttachedSdk::set(const std::shared_ptr<DideDorSDK>& sdk) {
    std::lock_guard lock(lock_);
    sdk_ = sdk;
}

bool DideDorAttachedSdk::ownedByAnotherThan(const std::shared_ptr<DideDorSDK>& sdk) const {
    const auto owner = get();
    // The pointer from get() keeps the owner alive through the comparison.
    return owner && owner != sdk;
}

}  // namespace didedor
