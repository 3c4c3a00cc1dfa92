/*
 * Turns the stages of a rewrite into analytics events that share one set of properties. started()
 * fixes the mode, size bucket, version, a new id and the start time in a context, which the caller
 * keeps and hands back to completed(), failed() or firstCompleted(). No state of a rewrite is held
 * here, so the contexts of overlapping rewrites cannot mix.
 */
#include "app/RewriteEvents.h"

#include "model/CharacterCount.h"

#include <QCoreApplication>

#include <algorithm>

namespace tavlen {

namespace {

QVariantMap properties(const RewriteEventContext& context, const QString& outcome, qint64 responseTime) {
    return {
        {QStringLiteral("rewrite_mode"), context.rewriteMode},
        {QStringLiteral("success_or_failure"), outcome},
        {QStringLiteral("response_time"), responseTime},
        {QStringLiteral("app_version"), context.appVersion},
        {QStringLiteral("character_count_bucket"), context.characterCountBucket},
    };
}

QString appVersion() {
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("unknown") : version;
}

}  // namespace

// Upper bounds are inclusive: 500 gives "101-500" and 501 gives "501-1000". A count of 0, from
// blank input, also falls into "1-100".
QString characterCountBucket(qsizetype count) {
    if (count <= 100) {
        return QStringLiteral("1-100");
    }
    if (count <= 500) {
        return QStringLiteral("101-500");
    }
    if (count <= 1000) {
        return QStringLiteral("501-1000");
    }
    if (count <= 2000) {
        return QStringLiteral("1001-2000");
    }
    return QStringLiteral("2001+");
}

RewriteEvents::RewriteEvents(AnalyticsTracking& analytics, Clock now)
    : analytics_(analytics), now_(std::move(now)) {}

RewriteEventContext RewriteEvents::started(RewriteTone tone, const QString& input) {
    RewriteEventContext context{analyticsMode(tone), characterCountBucket(characterCount(input.trimmed())),
                                appVersion(), QUuid::createUuid(), now_()};
    // Nothing has been measured yet, so the response time is 0.
    const QVariantMap pending = properties(context, QStringLiteral("pending"), 0);
    analytics_.capture(QStringLiteral("rewrite_started"), pending);
    if (tone == RewriteTone::improvePrompt) {
        analytics_.capture(QStringLiteral("prompt_improvement_used"), pending);
    }
    return context;
}

qint64 RewriteEvents::completed(const RewriteEventContext& context) {
    const qint64 elapsed = responseTime(context);
    analytics_.capture(QStringLiteral("rewrite_completed"),
                       properties(context, QStringLiteral("success"), elapsed));
    return elapsed;
}

// Takes the time that completed() returned instead of measuring again: the claim is answered
// later, and a new reading would add that wait to the rewrite's own time.
void RewriteEvents::firstCompleted(const RewriteEventContext& context, qint64 responseTime) {
    QVariantMap values = properties(context, QStringLiteral("success"), responseTime);
    // Built from the completion id the claim was made with, so repeating the event for the same
    // context repeats the same insert id.
    values.insert(QStringLiteral("$insert_id"), QStringLiteral("first_rewrite_completed:") +
                                                    context.completionId.toString(QUuid::WithoutBraces));
    analytics_.capture(QStringLiteral("first_rewrite_completed"), values);
}

void RewriteEvents::failed(const RewriteEventContext& context) {
    analytics_.capture(QStringLiteral("rewrite_failed"),
                       properties(context, QStringLiteral("failure"), responseTime(context)));
}

void RewriteEvents::upgradeViewed(const QString& placement) {
    analytics_.capture(QStringLiteral("upgrade_viewed"),
                       {{QStringLiteral("source_surface"), QStringLiteral("macos")},
                        {QStringLiteral("placement"), placement}});
}

qint64 RewriteEvents::responseTime(const RewriteEventContext& context) const {
    // The clock can be set back during a rewrite: a start at 12:00:05 read at 12:00:03 gives
    // -2000, which is reported as 0.
    return std::max<qint64>(0, context.startedAt.msecsTo(now_()));
}

}  // namespace tavlen
