// The program's only door to the analytics SDK. Set up from an AnalyticsConfiguration; without a
// project token it answers every call and sends nothing. Every event passes the privacy filter
// (AnalyticsPrivacyFilter.h) before the SDK queues it.
//
// Set-up, identify and reset read and write the SDK's files on the calling thread, and a capture
// may wait for them, so every SDK call runs in order on the service's own worker: the UI thread
// only hands calls over and never waits on a file or on a lock an upload holds. The host's activation
// changes are fed to the SDK's lifecycle publisher the same way. The service itself is called
// from one thread, the UI thread.
//
// The SDK is set up at start(), not with the service: set-up opens the SDK's HTTP library, whose
// loading holds the dynamic loader's lock for longer than any other step of the program's start,
// and every thread the UI thread starts or library it opens meanwhile waits for that lock. Calls
// made before start() wait, in order, and an event keeps the moment it was captured.
#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

#include "services/AnalyticsConfiguration.h"
#include "services/AnalyticsTracking.h"

class QScreen;

namespace didedor {
class DideDorConfig;
class DideDorSDK;
class DideDorSerialQueue;
}  // namespace didedor

namespace tavlen {

class AnalyticsService final : public AnalyticsTracking {
public:
    // `sdk`: the process-wide SDK unless a test passes its own instance.
    explicit AnalyticsService(const AnalyticsConfiguration& configuration,
                              std::shared_ptr<didedor::DideDorSDK> sdk = nullptr);
    // Hands over what is still waiting, then closes the SDK; its queued files stay for the next
    // launch.
    ~AnalyticsService() override;
    AnalyticsService(const AnalyticsService&) = delete;
    AnalyticsService& operator=(const AnalyticsService&) = delete;

    bool isConfigured() const { return sdkConfig_ != nullptr; }
    // Sets the SDK up on the worker and hands it the calls made so far; once per service.
    void start();

    void capture(const QString& event, const QVariantMap& properties = {}) override;
    // Ignored for an empty id. Another user than the one the SDK holds is switched to through a
    // reset, so the two are never merged.
    void identify(const QString& userId) override;
    void reset() override;
    void forgetUserIfAny() override;

    // The host's lifecycle: "finished launching" is told once; leaving the active state is
    // entering the background (the SDK flushes then), returning to it is becoming active.
    void applicationFinishedLaunching();
    void applicationActiveChanged(bool active);
    // Events carry the primary screen's size: handed over now, and again whenever the primary
    // screen or its size changes, for as long as the service lives.
    void followPrimaryScreen();

private:
    void post(std::function<void(didedor::DideDorSDK&)> call);
    void watchScreen(QScreen* screen);
    void screenSizeChanged(QSize size);

    std::shared_ptr<didedor::DideDorSDK> sdk_;
    std::unique_ptr<didedor::DideDorSerialQueue> worker_;  // made at start()
    std::shared_ptr<didedor::DideDorConfig> sdkConfig_;    // none without a project token
    // Calls made before start(), in their order.
    std::vector<std::function<void(didedor::DideDorSDK&)>> waiting_;
    bool toldLaunch_ = false;
    bool active_ = false;
    // The receiver of the screens' signals, so that they stop with the service.
    QObject screenWatch_;
    QMetaObject::Connection screenGeometry_;
};

}  // namespace tavlen
