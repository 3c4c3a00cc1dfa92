// The analytics the app records until the analytics service is wired in: every event is written
// to the "tavlen.analytics" log category and nowhere else. Nothing leaves the machine.
#pragma once

#include <QLoggingCategory>

#include "services/AnalyticsTracking.h"

Q_DECLARE_LOGGING_CATEGORY(lcAnalytics)

namespace tavlen {

class LoggingAnalytics : public AnalyticsTracking {
public:
    void capture(const QString& event, const QVariantMap& properties = {}) override;
    void identify(const QString& userId) override;
    void reset() override;
};

}  // namespace tavlen
