// The three capture integrations the configuration can ask for. Each is made detached and starts
// capturing once installed into an SDK.
#pragma once

#include "DideDor/core/multicast_callback.h"
#include "DideDor/integrations/integration.h"
#include "DideDor/integrations/lifecycle_integration.h"
#include "DideDor/integrations/screen_view_integration.h"

class KLCrashReporter;

namespace didedor {

class DideDorCrashCustomDataWriter;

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

}  // namespace didedor
