// Connects the process-wide screen-view publisher's automatic source to the SDK: every view type
// name it reports becomes a screen of the SDK the integration is installed into.
#pragma once

#include <memory>

#include "DideDor/integrations/integration.h"

namespace didedor {

class DideDorScreenViewIntegration final : public DideDorIntegrationOfType<DideDorScreenViewIntegration>,
                                           public std::enable_shared_from_this<DideDorScreenViewIntegration> {
public:
    bool requiresSwizzling() const override { return true; }

protected:
    void start(const std::shared_ptr<DideDorSDK>& sdk) override;
    void stop() override;
};

}  // namespace didedor
