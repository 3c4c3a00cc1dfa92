#pragma once

#include <QHashFunctions>
#include <QUuid>

namespace tavlen {

// The page the main window shows; a history page carries the session it shows.
class AppSection {
public:
    enum class Kind { home, settings, history };

    static AppSection home() { return AppSection(Kind::home, {}); }
    static AppSection settings() { return AppSection(Kind::settings, {}); }
    static AppSection history(const QUuid& sessionId) { return AppSection(Kind::history, sessionId); }

    Kind kind() const { return kind_; }
    // The session of a history page; null for the other pages.
    QUuid sessionId() const { return sessionId_; }

    friend bool operator==(const AppSection&, const AppSection&) = default;

private:
    AppSection(Kind kind, const QUuid& sessionId) : kind_(kind), sessionId_(sessionId) {}

    Kind kind_;
    QUuid sessionId_;
};

inline size_t qHash(const AppSection& section, size_t seed = 0) noexcept {
    return qHashMulti(seed, static_cast<int>(section.kind()), section.sessionId());
}

}  // namespace tavlen
