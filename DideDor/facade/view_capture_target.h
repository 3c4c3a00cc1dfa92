// The SDK as the target of the view entry points (a view appeared, a URL was opened, an activity
// was continued), so that what a host's views report goes through the SDK's own pipeline.
#pragma once

#include <memory>

#include "DideDor/integrations/view_capture.h"

namespace didedor {

class DideDorSDK;

// Nothing for no SDK, which the entry points treat as nowhere to send.
std::shared_ptr<DideDorViewCaptureTarget> viewCaptureTarget(std::shared_ptr<DideDorSDK> sdk);

}  // namespace didedor
