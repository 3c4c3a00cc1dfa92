// What one set-up of DideDorSDK builds. Never changed after set-up: close() drops the record
// and captures that took it before keep theirs until they are done.
#pragma once

#include <memory>

#include "DideDor/core/reachability.h"
#include "DideDor/core/serial_queue.h"
#include "DideDor/core/storage.h"
#include "DideDor/core/storage_manager.h"
#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/facade/shared_event_properties.h"
#include "DideDor/transport/config.h"
#include "DideDor/transport/context.h"
#include "DideDor/transport/remote_config.h"
#include "DideDor/transport/replay_queue.h"
#include "DideDor/transport/upload_queue.h"

namespace didedor {

struct DideDorSDK::Components {
    static std::shared_ptr<SharedEventProperties> makeSharedProperties() {
        const auto thread = std::make_shared<DideDorSerialQueue>("didedor.eventProperties");
        return std::make_shared<SharedEventProperties>(
            [thread](std::function<void()> task) { thread->async(std::move(task)); },
            [thread](std::function<void()> task) {
                thread->asyncAfter(SharedEventProperties::kLookAgainAfter, std::move(task));
            });
    }

    std::shared_ptr<DideDorConfig> config;
    std::shared_ptr<DideDorStorage> storage;
    std::shared_ptr<DideDorStorageManager> storageManager;
    std::shared_ptr<DideDorRemoteConfig> remoteConfig;
    // Of the configured host; the queues start its notifier unless set-up tells them not to.
    std::shared_ptr<Reachability> reachability;
    std::shared_ptr<DideDorContext> context;
    // What every event shares, merged once per change of its sources; its copies for the events
    // are made ahead on a thread of its own.
    std::shared_ptr<SharedEventProperties> sharedProperties = makeSharedProperties();
    std::shared_ptr<DideDorQueue<DideDorEvent>> queue;
    std::shared_ptr<DideDorReplayQueue> replayQueue;
    std::shared_ptr<DideDorQueue<DideDorLogRecord>> logsQueue;
};

}  // namespace didedor
