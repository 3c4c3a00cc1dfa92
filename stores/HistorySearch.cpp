#include "stores/HistorySearch.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "stores/FoldedText.h"

namespace tavlen {

namespace {

// Matches sessions against a query folded as their texts are (FoldedText.h).
class SessionMatcher {
public:
    explicit SessionMatcher(QString foldedNeedle) : needle_(std::move(foldedNeedle)) {
        // There are only five tone titles and three reason titles: decide them once per query.
        for (RewriteTone tone : allRewriteTones) {
            toneMatches_[static_cast<size_t>(tone)] = contains(foldedText(title(tone)));
        }
        for (RewriteGenerationReason reason : allRewriteGenerationReasons) {
            reasonMatches_[static_cast<size_t>(reason)] = contains(foldedText(title(reason)));
        }
    }

    bool matches(const RewriteHistorySession& session) const {
        return containsUnfolded(session.originalText) ||
               std::any_of(
                   session.versions.cbegin(), session.versions.cend(),
                   [this](const RewriteVersion& v) { return titleMatches(v) || containsUnfolded(v.output); });
    }

    // The same test over the session's folded texts.
    bool matches(const RewriteHistorySession& session, const FoldedSession& folded) const {
        return std::any_of(session.versions.cbegin(), session.versions.cend(),
                           [this](const RewriteVersion& v) { return titleMatches(v); }) ||
               std::any_of(folded.cbegin(), folded.cend(),
                           [this](const QString& text) { return contains(text); });
    }

private:
    bool contains(const QString& foldedText) const { return foldedText.contains(needle_, Qt::CaseSensitive); }
    // Most texts need no normalising: those are searched as they are, without a folded copy.
    bool containsUnfolded(const QString& text) const {
        return foldsInPlace(text) ? text.contains(needle_, Qt::CaseInsensitive) : contains(foldedText(text));
    }
    bool titleMatches(const RewriteVersion& v) const {
        return toneMatches_[static_cast<size_t>(v.tone)] || reasonMatches_[static_cast<size_t>(v.reason)];
    }

    QString needle_;
    std::array<bool, allRewriteTones.size()> toneMatches_{};
    std::array<bool, allRewriteGenerationReasons.size()> reasonMatches_{};
};

// Positions of the user's sessions, newest first; sessions updated at the same time keep their
// stored order.
std::vector<qsizetype> sessionsNewestFirst(const QList<RewriteHistorySession>& sessions,
                                           const QString& userId) {
    std::vector<std::pair<qint64, qsizetype>> kept;
    for (qsizetype position = 0; position < sessions.size(); ++position) {
        if (sessions[position].userId == userId) {
            kept.emplace_back(sessions[position].updatedAt.toMSecsSinceEpoch(), position);
        }
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<qsizetype> positions;
    positions.reserve(kept.size());
    for (const auto& [updatedAt, position] : kept) {
        positions.push_back(position);
    }
    return positions;
}

}  // namespace

QList<RewriteHistorySession> searchHistory(const QList<RewriteHistorySession>& sessions,
                                           const QString& userId, const QString& query) {
    return HistorySearch().run(sessions, userId, query);
}

QList<FoldedSession> foldForSearch(const QList<RewriteHistorySession>& sessions) {
    QList<FoldedSession> folded;
    folded.reserve(sessions.size());
    for (const RewriteHistorySession& session : sessions) {
        FoldedSession& texts = folded.emplace_back();
        texts.reserve(session.versions.size() + 1);
        texts.append(foldedText(session.originalText));
        for (const RewriteVersion& version : session.versions) {
            texts.append(foldedText(version.output));
        }
    }
    return folded;
}

void HistorySearch::reset() {
    steps_.clear();
    folded_.clear();
}

void HistorySearch::useFolded(QList<FoldedSession> folded) {
    folded_ = std::move(folded);
}

QList<RewriteHistorySession> HistorySearch::run(const QList<RewriteHistorySession>& sessions,
                                                const QString& userId, const QString& query) {
    if (steps_.empty() || userId != userId_) {
        userId_ = userId;
        steps_.assign(1, Step{QString(), sessionsNewestFirst(sessions, userId)});
    }
    // Steps are kept by folded query: a text whose fold contains a longer fold contains every fold
    // within it, which the queries as typed need not tell ("e" is not in "é").
    const QString needle = foldedText(query.trimmed());
    while (steps_.size() > 1 && !needle.contains(steps_.back().needle)) {
        steps_.pop_back();
    }
    if (steps_.back().needle != needle) {
        const SessionMatcher matcher(needle);
        const bool folded = folded_.size() == sessions.size();
        std::vector<qsizetype> matches;
        for (qsizetype position : steps_.back().matches) {
            if (folded ? matcher.matches(sessions[position], folded_[position])
                       : matcher.matches(sessions[position])) {
                matches.push_back(position);
            }
        }
        steps_.push_back(Step{needle, std::move(matches)});
    }

    QList<RewriteHistorySession> result;
    result.reserve(static_cast<qsizetype>(steps_.back().matches.size()));
    for (qsizetype position : steps_.back().matches) {
        result.append(sessions[position]);
    }
    return result;
}

}  // namespace tavlen
