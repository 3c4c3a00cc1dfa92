// The contract of the SDK's capture integrations (application lifecycle, screen views, error
// tracking): installed into one SDK instance after set-up, uninstalled when it closes. An
// integration type is attached to at most one SDK in the process at a time, and holds that SDK
// weakly.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace didedor {

class DideDorSDK;

enum class DideDorIntegrationInstallFailure {
    alreadyInstalled,
    disabledInRemoteConfig,
    unavailableOnPlatform
};

std::string_view description(DideDorIntegrationInstallFailure failure);

// The process-wide "installed" mark of one integration type.
struct DideDorIntegrationInstallState {
    std::mutex lock;
    bool installed = false;
};

class DideDorIntegration {
public:
    virtual ~DideDorIntegration() = default;

    // Installed only while the configuration allows swizzling.
    virtual bool requiresSwizzling() const = 0;
    // Nothing when the integration is now installed into `sdk`.
    virtual std::optional<DideDorIntegrationInstallFailure> install(
        const std::shared_ptr<DideDorSDK>& sdk) = 0;
    virtual void uninstall(const std::shared_ptr<DideDorSDK>& sdk) = 0;
};

// Claims the type's mark for `sdk` and remembers it weakly; alreadyInstalled when another holds it.
std::optional<DideDorIntegrationInstallFailure> claimInstall(DideDorIntegrationInstallState& state,
                                                             std::weak_ptr<DideDorSDK>& attached,
                                                             const std::shared_ptr<DideDorSDK>& sdk);
// Releases the mark when `sdk` is the one attached or the attached SDK is gone.
void releaseInstall(DideDorIntegrationInstallState& state, std::weak_ptr<DideDorSDK>& attached,
                    const std::shared_ptr<DideDorSDK>& sdk);

}  // namespace didedor
