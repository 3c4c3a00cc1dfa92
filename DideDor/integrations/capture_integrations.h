// The three capture integrations the configuration can ask for. Each is made detached and starts
// capturing once installed into an SDK.
#pragma once

#include "DideDor/integrations/integration.h"
#include "DideDor/integrations/lifecycle_integration.h"
#include "DideDor/integrations/screen_view_integration.h"

namespace didedor {

class DideDorErrorTrackingAutoCaptureIntegration final
    : public DideDorIntegrationOfType<DideDorErrorTrackingAutoCaptureIntegration> {
public:
    bool requiresSwizzling() const override { return false; }
};

}  // namespace didedor
