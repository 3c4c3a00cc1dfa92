// The local history of rewrites: one session per captured text, holding every version produced
// from it (first rewrite, regenerations, changes of tone).
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

#include "model/RewriteTone.h"

namespace tavlen {

enum class RewriteGenerationReason { initial, regenerate, toneChange };

inline constexpr std::array<RewriteGenerationReason, 3> allRewriteGenerationReasons{
    RewriteGenerationReason::initial, RewriteGenerationReason::regenerate,
    RewriteGenerationReason::toneChange};

QString rawValue(RewriteGenerationReason reason);
std::optional<RewriteGenerationReason> rewriteGenerationReasonFromRawValue(QStringView raw);
// "Initial rewrite", "Regenerated", "Tone changed".
QString title(RewriteGenerationReason reason);

struct RewriteVersion {
    QUuid id;
    RewriteTone tone = RewriteTone::improvePrompt;
    QString output;
    QDateTime createdAt;
    RewriteGenerationReason reason = RewriteGenerationReason::initial;

    friend bool operator==(const RewriteVersion&, const RewriteVersion&) = default;
};

struct RewriteHistorySession {
    QUuid id;
    // Sessions of every account share one file; every query filters by this field.
    QString userId;
    QString originalText;
    QDateTime createdAt;
    // When the last version was added; lists of sessions are sorted by it.
    QDateTime updatedAt;
    QList<RewriteVersion> versions;

    // The version with the greatest createdAt. Stored dates have whole seconds, so versions made
    // within one second tie after a reload; the one added last is then the latest.
    std::optional<RewriteVersion> latestVersion() const;

    // One line for lists: the latest output (or the original text), line feeds as spaces, trimmed,
    // and cut to 64 user-perceived characters followed by "…".
    QString title() const;

    friend bool operator==(const RewriteHistorySession&, const RewriteHistorySession&) = default;
};

struct RewriteHistoryArchive {
    static constexpr qint64 currentSchemaVersion = 2;

    qint64 schemaVersion = currentSchemaVersion;
    QList<RewriteHistorySession> sessions;

    friend bool operator==(const RewriteHistoryArchive&, const RewriteHistoryArchive&) = default;
};

// One rewrite of the older, flat file form. Only read, to be converted into a session.
struct LegacyRewriteHistoryItem {
    QUuid id;
    QString userId;
    RewriteTone tone = RewriteTone::improvePrompt;
    QString input;
    QString output;
    QDateTime createdAt;

    // A session with the item's id, user, input as original text and dates, holding one initial
    // version with a new id.
    RewriteHistorySession toSession() const;
};

}  // namespace tavlen
