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

// Sets the type's mark; alreadyInstalled when another instance holds it.
std::optional<DideDorIntegrationInstallFailure> claimInstall(DideDorIntegrationInstallState& state);
void releaseInstall(DideDorIntegrationInstallState& state);

// The SDK an integration instance is attached to, held weakly and read from any thread (an
// integration's handlers run on the threads that report lifecycle changes or views).
class DideDorAttachedSdk {
public:
    std::shared_ptr<DideDorSDK> get() const;
    void set(const std::shared_ptr<DideDorSDK>& sdk);
    // True when a live SDK other than `sdk` holds the integration; once its owner is gone anyone
    // may detach it, or the type could never be installed again in this process.
    bool ownedByAnotherThan(const std::shared_ptr<DideDorSDK>& sdk) const;

private:
    mutable std::mutex lock_;
    std::weak_ptr<DideDorSDK> sdk_;
};

// Install and uninstall with the one process-wide mark of the integration type `Derived`; the
// type's own work happens in start() and stop(), outside the mark's lock.
template <typename Derived>
class DideDorIntegrationOfType : public DideDorIntegration {
public:
    std::optional<DideDorIntegrationInstallFailure> install(const std::shared_ptr<DideDorSDK>& sdk) override {
        if (const auto failure = claimInstall(installState())) {
            return failure;
        }
        dideDor_.set(sdk);
        start(sdk);
        return std::nullopt;
    }

    void uninstall(const std::shared_ptr<DideDorSDK>& sdk) override {
        if (dideDor_.ownedByAnotherThan(sdk)) {
            return;
        }
        stop();
        dideDor_.set(nullptr);
        releaseInstall(installState());
    }

protected:
    // Called once the mark is taken; `sdk` is already the attached SDK.
    virtual void start(const std::shared_ptr<DideDorSDK>& sdk) { static_cast<void>(sdk); }
    // Releases what start() set up.
    virtual void stop() {}

    DideDorAttachedSdk dideDor_;

private:
    static DideDorIntegrationInstallState& installState() {
        // Never destroyed, for the same reason as the publishers: the shared SDK uninstalls at exit.
        static auto* const state = new DideDorIntegrationInstallState();
        return *state;
    }
};

}  // namespace didedor
