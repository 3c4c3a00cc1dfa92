#include "stores/HistorySearch.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace tavlen {

namespace {

class SessionMatcher {
public:
    explicit SessionMatcher(QString needle) : needle_(std::move(needle)) {
        // There are only five tone titles and three reason titles: decide them once per query.
        for (RewriteTone tone : allRewriteTones) {
            toneMatches_[static_cast<size_t>(tone)] = contains(title(tone));
        }
        for (RewriteGenerationReason reason : allRewriteGenerationReasons) {
            reasonMatches_[static_cast<size_t>(reason)] = contains(title(reason));
        }
    }

    bool matches(const RewriteHistorySession& session) const {
        if (contains(session.originalText)) {
            return true;
        }
        return std::any_of(session.versions.cbegin(), session.versions.cend(),
                           [this](const RewriteVersion& v) {
                               return toneMatches_[static_cast<size_t>(v.tone)] ||
                                      reasonMatches_[static_cast<size_t>(v.reason)] || contains(v.output);
                           });
    }

private:
    bool contains(const QString& text) const { return text.contains(needle_, Qt::CaseInsensitive); }

    QString needle_;
    std::array<bool, allRewriteTones.size()> toneMatches_{};
    std::array<bool, allRewriteGenerationReasons.size()> reasonMatches_{};
};

}  // namespace

QList<RewriteHistorySession> searchHistory(const QList<RewriteHistorySession>& sessions,
                                           const QString& userId, const QString& query) {
    const QString needle = query.trimmed();
    const std::optional<SessionMatcher> matcher =
        needle.isEmpty() ? std::nullopt : std::optional<SessionMatcher>(SessionMatcher(needle));

    std::vector<std::pair<qint64, const RewriteHistorySession*>> kept;
    for (const RewriteHistorySession& session : sessions) {
        if (session.userId == userId && (!matcher || matcher->matches(session))) {
            kept.emplace_back(session.updatedAt.toMSecsSinceEpoch(), &session);
        }
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });

    QList<RewriteHistorySession> result;
    result.reserve(static_cast<qsizetype>(kept.size()));
    for (const auto& [updatedAt, session] : kept) {
        result.append(*session);
    }
    return result;
}

}  // namespace tavlen
