// The three capture integrations the configuration can ask for. Each is made detached; what it
// captures once installed comes with the SDK facade.
#pragma once

#include "DideDor/core/multicast_callback.h"
#include "DideDor/integrations/integration.h"

class KLCrashReporter;

namespace didedor {

class DideDorCrashCustomDataWriter;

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

// Sends the crash that ended the previous run, arms the crash reporter (unless a debugger is
// attached) and keeps its custom data equal to the SDK's event context and exception steps.
class DideDorErrorTrackingAutoCaptureIntegration final
    : public DideDorIntegrationOfType<DideDorErrorTrackingAutoCaptureIntegration> {
public:
    bool requiresSwizzling() const override { return false; }
    // disabledInRemoteConfig unless the remote configuration asks for exception autocapture.
    std::optional<DideDorIntegrationInstallFailure> install(const std::shared_ptr<DideDorSDK>& sdk) override;
    // The crash reporter stays armed: its handlers are the process's until it ends.
    void uninstall(const std::shared_ptr<DideDorSDK>& sdk) override;

private:
    void start(DideDorSDK& sdk);
    void processPendingCrashReport(DideDorSDK& sdk);
    void enableCrashReporter();

    std::shared_ptr<KLCrashReporter> crashReporter_;
    std::shared_ptr<DideDorCrashCustomDataWriter> crashCustomData_;
    std::shared_ptr<RegistrationToken> contextChangedToken_;
    std::shared_ptr<RegistrationToken> exceptionStepsChangedToken_;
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
