/*
 * Holds the logic behind the history's value types: mapping reasons to stored and displayed text,
 * choosing a session's latest version, deriving its list title and converting an old flat item.
 * The title builds on the latest version and falls back to the original text only when there are
 * no versions.
 */
#include "model/RewriteHistory.h"

#include <QTextBoundaryFinder>

namespace tavlen {

namespace {

constexpr qsizetype maximumTitleLength = 64;

// The first `count` grapheme clusters of `text`, or none when it has no more than that.
std::optional<QString> truncatedToGraphemes(const QString& text, qsizetype count) {
    // Each cluster takes at least one UTF-16 unit, so text this short cannot exceed the limit and
    // the boundary search is skipped.
    if (text.size() <= count) {
        return std::nullopt;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (finder.toNextBoundary() != -1) {
        if (++seen == count) {
            const qsizetype end = finder.position();
            // Text that ends exactly at the last allowed cluster counts as uncut, so the title
            // gets no ellipsis.
            return end < text.size() ? std::optional<QString>(text.left(end)) : std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

QString rawValue(RewriteGenerationReason reason) {
    switch (reason) {
        case RewriteGenerationReason::initial:
            return QStringLiteral("initial");
        case RewriteGenerationReason::regenerate:
            return QStringLiteral("regenerate");
        case RewriteGenerationReason::toneChange:
            return QStringLiteral("toneChange");
    }
    return {};
}

// Compares against rawValue() itself, so reading and writing cannot drift apart. The match is
// exact, including case.
std::optional<RewriteGenerationReason> rewriteGenerationReasonFromRawValue(QStringView raw) {
    for (RewriteGenerationReason reason : allRewriteGenerationReasons) {
        if (rawValue(reason) == raw) {
            return reason;
        }
    }
    return std::nullopt;
}

QString title(RewriteGenerationReason reason) {
    switch (reason) {
        case RewriteGenerationReason::initial:
            return QStringLiteral("Initial rewrite");
        case RewriteGenerationReason::regenerate:
            return QStringLiteral("Regenerated");
        case RewriteGenerationReason::toneChange:
            return QStringLiteral("Tone changed");
    }
    return {};
}

std::optional<RewriteVersion> RewriteHistorySession::latestVersion() const {
    const RewriteVersion* latest = nullptr;
    for (const RewriteVersion& version : versions) {
        // With >=, a later entry in the list wins a tie.
        if (latest == nullptr || version.createdAt >= latest->createdAt) {
            latest = &version;
        }
    }
    return latest != nullptr ? std::optional<RewriteVersion>(*latest) : std::nullopt;
}

QString RewriteHistorySession::title() const {
    const std::optional<RewriteVersion> latest = latestVersion();
    QString text = latest ? latest->output : originalText;
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Trimming comes before the cut, so leading spaces don't use up the 64 characters.
    text = text.trimmed();
    if (const std::optional<QString> cut = truncatedToGraphemes(text, maximumTitleLength)) {
        return *cut + QChar(0x2026);
    }
    return text;
}

RewriteHistorySession LegacyRewriteHistoryItem::toSession() const {
    // The version id is random, so converting the same item twice gives sessions that compare
    // unequal.
    const RewriteVersion version{QUuid::createUuid(), tone, output, createdAt,
                                 RewriteGenerationReason::initial};
    return RewriteHistorySession{id, userId, input, createdAt, createdAt, {version}};
}

}  // namespace tavlen
