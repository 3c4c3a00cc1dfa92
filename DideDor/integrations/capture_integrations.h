// The three capture integrations the configuration can ask for. Each is made detached; what it
// captures once installed comes with the SDK facade.
#pragma once

#include "DideDor/integrations/integration.h"

namespace didedor {

// Install and uninstall with the one process-wide mark of the integration type `Derived`.
template <typename Derived>
class DideDorIntegrationOfType : public DideDorIntegration {
public:
    std::optional<DideDorIntegrationInstallFailure> install(const std::shared_ptr<DideDorSDK>& sdk) override {
        return claimInstall(installState(), dideDor_, sdk);
    }
    void uninstall(const std::shared_ptr<DideDorSDK>& sdk) override {
        releaseInstall(installState(), dideDor_, sdk);
    }

protected:
    std::weak_ptr<DideDorSDK> dideDor_;

private:
    static DideDorIntegrationInstallState& installState() {
        static DideDorIntegrationInstallState state;
        return state;
    }
};

class DideDorErrorTrackingAutoCaptureIntegration final
    : public DideDorIntegrationOfType<DideDorErrorTrackingAutoCaptureIntegration> {
public:
    bool requiresSwizzling() const override { return false; }
};

class DideDorScreenViewIntegration final : public DideDorIntegrationOfType<DideDorScreenViewIntegration> {
public:
    bool requiresSwizzling() const override { return true; }
};

class DideDorAppLifeCycleIntegration final : public DideDorIntegrationOfType<DideDorAppLifeCycleIntegration> {
public:
    bool requiresSwizzling() const override { return false; }
};

}  // namespace didedor
