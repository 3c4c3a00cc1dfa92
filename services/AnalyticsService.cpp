#include "services/AnalyticsService.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QScreen>

#include <chrono>
#include <utility>

#include "DideDor/core/application_lifecycle_publisher.h"
#include "DideDor/core/serial_queue.h"
#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/transport/config.h"
#include "DideDor/transport/context.h"
#include "DideDor/transport/libcurl_library.h"

Q_LOGGING_CATEGORY(lcAnalytics, "tavlen.analytics")

namespace tavlen {
namespace {

// Values are strings, numbers and Booleans (maps and lists of them at most); their JSON forms
// are the SDK's.
nlohmann::json toJson(const QVariantMap& properties) {
    const QByteArray json =
        QJsonDocument(QJsonObject::fromVariantMap(properties)).toJson(QJsonDocument::Compact);
    return nlohmann::json::parse(json.constData(), json.constData() + json.size());
}

// The SDK holds a user: its distinct id is no longer the anonymous one.
bool identifiesAUser(didedor::DideDorSDK& sdk) {
    return sdk.getDistinctId() != sdk.getAnonymousId();
}

void resetIdentity(didedor::DideDorSDK& sdk) {
    sdk.reset();
    qCDebug(lcAnalytics) << "Reset analytics identity.";
}

}  // namespace

AnalyticsService::AnalyticsService(const AnalyticsConfiguration& configuration,
                                   std::shared_ptr<didedor::DideDorSDK> sdk)
    : sdk_(sdk ? std::move(sdk) : didedor::DideDorSDK::shared()) {
    if (!configuration.isEnabled()) {
        qCInfo(lcAnalytics) << "DideDor analytics disabled because no project token is configured.";
        return;
    }
    didedor::setAppInfo(configuration.appInfo);
    sdkConfig_ = configuration.sdkConfig();
}

AnalyticsService::~AnalyticsService() {
    if (isConfigured()) {
        // What was captured before a start that never came is still kept for the next launch.
        start();
        post([](didedor::DideDorSDK& sdk) { sdk.close(); });
        worker_.reset();
    }
}

void AnalyticsService::start() {
    if (!isConfigured() || worker_) {
        return;
    }
    worker_ = std::make_unique<didedor::DideDorSerialQueue>("tavlen.analytics");
    worker_->async([sdk = sdk_, config = sdkConfig_] {
        // The SDK's HTTP library is opened here, on the worker, not with the program. Without it
        // the SDK refuses its set-up, and every later call on it does nothing; it says why only in
        // its debug log, so the program says it here.
        if (didedor::libcurl() == nullptr) {
            qCCritical(lcAnalytics).noquote() << "Analytics are off: the SDK cannot send without libcurl:"
                                              << QString::fromStdString(didedor::libcurlError());
            return;
        }
        sdk->setup(config);
    });
    for (auto& call : std::exchange(waiting_, {})) {
        post(std::move(call));
    }
}

void AnalyticsService::post(std::function<void(didedor::DideDorSDK&)> call) {
    if (!isConfigured()) {
        return;
    }
    if (!worker_) {
        waiting_.push_back(std::move(call));
        return;
    }
    worker_->async([sdk = sdk_, call = std::move(call)] { call(*sdk); });
}

void AnalyticsService::capture(const QString& event, const QVariantMap& properties) {
    post([event, properties, at = std::chrono::system_clock::now()](didedor::DideDorSDK& sdk) {
        sdk.capture(event.toStdString(), toJson(properties), std::nullopt, at);
        qCDebug(lcAnalytics) << "Captured privacy-filtered event:" << event;
    });
}

void AnalyticsService::identify(const QString& userId) {
    if (userId.isEmpty()) {
        return;
    }
    post([userId](didedor::DideDorSDK& sdk) {
        const std::string id = userId.toStdString();
        // The SDK keeps its user across launches and refuses to switch to another without a
        // reset, and a launch may find no session to end (one held in memory only, or one the
        // service refused): the next user would go on as the previous one.
        if (sdk.getDistinctId() != id && identifiesAUser(sdk)) {
            sdk.reset();
        }
        sdk.identify(id);
        qCDebug(lcAnalytics) << "Identified analytics user with internal ID.";
    });
}

void AnalyticsService::reset() {
    post(resetIdentity);
}

void AnalyticsService::forgetUserIfAny() {
    post([](didedor::DideDorSDK& sdk) {
        if (identifiesAUser(sdk)) {
            resetIdentity(sdk);
        }
    });
}

void AnalyticsService::applicationFinishedLaunching() {
    if (toldLaunch_) {
        return;
    }
    toldLaunch_ = true;
    post([](didedor::DideDorSDK&) {
        didedor::ApplicationLifecyclePublisher::shared().appDidFinishLaunching();
    });
}

void AnalyticsService::applicationActiveChanged(bool active) {
    if (active == active_) {
        return;
    }
    active_ = active;
    post([active](didedor::DideDorSDK&) {
        auto& lifecycle = didedor::ApplicationLifecyclePublisher::shared();
        active ? lifecycle.appDidBecomeActive() : lifecycle.appDidEnterBackground();
    });
}

void AnalyticsService::followPrimaryScreen() {
    if (!isConfigured()) {
        return;
    }
    QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, &screenWatch_,
                     [this](QScreen* screen) { watchScreen(screen); });
    watchScreen(QGuiApplication::primaryScreen());
}

void AnalyticsService::watchScreen(QScreen* screen) {
    QObject::disconnect(screenGeometry_);
    if (screen == nullptr) {
        screenSizeChanged({});
        return;
    }
    screenGeometry_ = QObject::connect(screen, &QScreen::geometryChanged, &screenWatch_,
                                       [this](const QRect& geometry) { screenSizeChanged(geometry.size()); });
    screenSizeChanged(screen->size());
}

void AnalyticsService::screenSizeChanged(QSize size) {
    std::optional<didedor::DideDorScreenSize> handed;
    if (size.isValid() && !size.isEmpty()) {
        handed =
            didedor::DideDorScreenSize{static_cast<double>(size.width()), static_cast<double>(size.height())};
    }
    post([handed](didedor::DideDorSDK& sdk) { sdk.setScreenSize(handed); });
}

}  // namespace tavlen
