/*
 * Passes automatically reported view type names to the SDK as screens. The publisher has a single
 * handler slot, so starting replaces the handler in place and stopping empties it; the handler
 * holds the integration weakly.
 */
#include "DideDor/integrations/screen_view_integration.h"

#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/integrations/screen_view_publisher.h"

namespace didedor {

void DideDorScreenViewIntegration::start(const std::shared_ptr<DideDorSDK>&) {
    ApplicationScreenViewPublisher::processWide().setAutoCaptureHandler(
        [weakSelf = weak_from_this()](const std::string& viewTypeName) {
            const auto self = weakSelf.lock();
            if (const auto sdk = self ? self->dideDor_.get() : nullptr) {
                sdk->screen(viewTypeName);
            }
        });
}

void DideDorScreenViewIntegration::stop() {
    ApplicationScreenViewPublisher::processWide().setAutoCaptureHandler(nullptr);
}

}  // namespace didedor
