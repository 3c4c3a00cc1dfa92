// The host application's activation changes, re-broadcast to the SDK's parts. The host reports
// them (the app feeds its Qt application state); on this desktop "entering the background" means
// the application stopped being the active one. Subscriptions last as long as their tokens.
#pragma once

#include "DideDor/core/multicast_callback.h"

namespace didedor {

class ApplicationLifecyclePublisher {
public:
    using Signal = DideDorMulticastCallback<DideDorNoPayload>;

    // The one publisher the host feeds and the SDK listens to.
    static ApplicationLifecyclePublisher& shared();

    // Each tells its list's subscribers on the calling thread, outside the list's lock.
    void appDidFinishLaunching() { onDidFinishLaunching.invoke({}); }
    void appDidEnterBackground() { onDidEnterBackground.invoke({}); }
    void appDidBecomeActive() { onDidBecomeActive.invoke({}); }

    Signal onDidBecomeActive;
    Signal onDidEnterBackground;
    Signal onDidFinishLaunching;
};

}  // namespace didedor
