// The product events of one rewrite: started, completed, failed, the user's first completed
// rewrite and the upgrade offer. They carry the tone's mode, a size bucket of the input, the
// app's version and the response time, never any text.
#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <functional>

#include "model/RewriteTone.h"
#include "services/AnalyticsTracking.h"

namespace tavlen {

struct RewriteEventContext {
    QString rewriteMode;
    QString characterCountBucket;
    QString appVersion;
    QUuid completionId;
    QDateTime startedAt;

    friend bool operator==(const RewriteEventContext&, const RewriteEventContext&) = default;
};

// "1-100", "101-500", "501-1000", "1001-2000" or "2001+".
QString characterCountBucket(qsizetype count);

class RewriteEvents {
public:
    using Clock = std::function<QDateTime()>;

    explicit RewriteEvents(AnalyticsTracking& analytics, Clock now = &QDateTime::currentDateTimeUtc);

    // Records "rewrite_started" (and "prompt_improvement_used" for prompt improvement). The size
    // bucket counts the characters a person sees in the trimmed input.
    RewriteEventContext started(RewriteTone tone, const QString& input);
    // Records "rewrite_completed"; returns the response time in whole milliseconds.
    qint64 completed(const RewriteEventContext& context);
    void firstCompleted(const RewriteEventContext& context, qint64 responseTime);
    void failed(const RewriteEventContext& context);
    void upgradeViewed(const QString& placement);

private:
    qint64 responseTime(const RewriteEventContext& context) const;

    AnalyticsTracking& analytics_;
    Clock now_;
};

}  // namespace tavlen
