// The process's one source of screen views. The SDK announces every screen event it sent through
// `onScreenView`; an automatic source of view appearances reports view type names to whatever
// handler the screen-view integration installed.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "DideDor/core/multicast_callback.h"

namespace didedor {

class ApplicationScreenViewPublisher {
public:
    using AutoCaptureHandler = std::function<void(const std::string& viewTypeName)>;

    // Created on first use and kept for the life of the process.
    static ApplicationScreenViewPublisher& processWide();

    DideDorMulticastCallback<std::string>& onScreenView() { return onScreenView_; }

    // Replaces the handler (none clears it); the previous one is released.
    void setAutoCaptureHandler(AutoCaptureHandler handler);
    // Hands a view's type name to the installed handler, if any, outside the lock.
    void reportViewAppeared(const std::string& viewTypeName) const;

    bool hasSwizzled() const { return hasSwizzled_; }

private:
    DideDorMulticastCallback<std::string> onScreenView_;
    mutable std::mutex handlerLock_;
    AutoCaptureHandler autoCaptureHandler_;
    // Nothing on this platform rewires view classes; the flag stays false.
    const bool hasSwizzled_ = false;
};

}  // namespace didedor
