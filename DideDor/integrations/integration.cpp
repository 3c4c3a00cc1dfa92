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

std::optional<DideDorIntegrationInstallFailure> claimInstall(DideDorIntegrationInstallState& state,
                                                             std::weak_ptr<DideDorSDK>& attached,
                                                             const std::shared_ptr<DideDorSDK>& sdk) {
    std::lock_guard lock(state.lock);
    if (state.installed) {
        return DideDorIntegrationInstallFailure::alreadyInstalled;
    }
    state.installed = true;
    attached = sdk;
    return std::nullopt;
}

void releaseInstall(DideDorIntegrationInstallState& state, std::weak_ptr<DideDorSDK>& attached,
                    const std::shared_ptr<DideDorSDK>& sdk) {
    std::lock_guard lock(state.lock);
    // Another live SDK owns the integration; once its owner is gone anyone may release it, or the
    // type could never be installed again in this process.
    const auto owner = attached.lock();
    if (owner && owner != sdk) {
        return;
    }
    attached.reset();
    state.installed = false;
}

}  // namespace didedor
