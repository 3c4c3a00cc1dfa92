#include "DideDor/core/application_lifecycle_publisher.h"

namespace didedor {

ApplicationLifecyclePublisher& ApplicationLifecyclePublisher::shared() {
    // Never destroyed: tokens released during static destruction still find their lists.
    static auto* const publisher = new ApplicationLifecyclePublisher();
    return *publisher;
}

}  // namespace didedor
