// Sends "Application Installed" or "Application Updated" once per process, and "Application
// Opened" and "Application Backgrounded" as the host reports its activation changes to the
// process-wide lifecycle publisher.
#pragma once

#include <memory>

#include "DideDor/core/multicast_callback.h"
#include "DideDor/integrations/integration.h"
#include "DideDor/integrations/lifecycle_events.h"

namespace didedor {

class DideDorAppLifeCycleIntegration final
    : public DideDorIntegrationOfType<DideDorAppLifeCycleIntegration>,
      public std::enable_shared_from_this<DideDorAppLifeCycleIntegration> {
public:
    bool requiresSwizzling() const override { return false; }

    // The install/update check; it runs once per process, at install or at the finish-launching
    // report, whichever comes first.
    void captureAppInstalledOrUpdated();
    void captureAppOpened();
    void captureAppBackgrounded();

protected:
    // Subscribes to the publisher (the handlers hold this integration weakly), then runs the
    // install/update check.
    void start(const std::shared_ptr<DideDorSDK>& sdk) override;
    void stop() override;

private:
    DideDorAppLifecycleEventState state_;
    std::shared_ptr<RegistrationToken> didBecomeActiveToken_;
    std::shared_ptr<RegistrationToken> didEnterBackgroundToken_;
    std::shared_ptr<RegistrationToken> didFinishLaunchingToken_;
};

}  // namespace didedor
