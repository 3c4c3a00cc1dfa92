// A browser sign-in that has been started and not finished: its state, code verifier and start
// time live in the settings so that a relaunch can go on polling for it.
#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

class QSettings;

namespace tavlen {

class PendingSignIn {
public:
    static constexpr const char* stateKey = "nativeAuth.pendingState";
    static constexpr const char* verifierKey = "nativeAuth.pendingVerifier";
    // Seconds since 1970 (UTC), as a floating-point number.
    static constexpr const char* startedAtKey = "nativeAuth.pendingStartedAt";

    explicit PendingSignIn(QSettings& settings) : settings_(settings) {}

    void store(const QString& state, const QString& verifier, const QDateTime& startedAt);
    std::optional<QString> state() const;
    std::optional<QString> verifier() const;
    // 0 when absent or unreadable.
    double startedAt() const;
    void clear();

private:
    std::optional<QString> string(const char* key) const;

    QSettings& settings_;
};

// The service's sign-in page: `path` ("/login" or "/signup") with "client", "state",
// "code_challenge" and, when given, "auth_flow".
QUrl browserSignInUrl(const QUrl& serviceRoot, const QString& path, const QString& state,
                      const QString& codeChallenge, const std::optional<QString>& authFlow);

}  // namespace tavlen
