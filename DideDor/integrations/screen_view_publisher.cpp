#include "DideDor/integrations/screen_view_publisher.h"

#include <utility>

namespace didedor {

ApplicationScreenViewPublisher& ApplicationScreenViewPublisher::processWide() {
    // Never destroyed: the shared SDK, destroyed at exit, may still uninstall its integration here.
    static auto* const publisher = new ApplicationScreenViewPublisher();
    return *publisher;
}

void ApplicationScreenViewPublisher::setAutoCaptureHandler(AutoCaptureHandler handler) {
    AutoCaptureHandler previous;
    {
        std::lock_guard lock(handlerLock_);
        previous = std::exchange(autoCaptureHandler_, std::move(handler));
    }
    // `previous` is released here, outside the lock, in case what it holds reports views itself.
}

void ApplicationScreenViewPublisher::reportViewAppeared(const std::string& viewTypeName) const {
    AutoCaptureHandler handler;
    {
        std::lock_guard lock(handlerLock_);
        handler = autoCaptureHandler_;
    }
    if (handler) {
        handler(viewTypeName);
    }
}

}  // namespace didedor
