/*
 * Keeps the state, verifier and start time of an unfinished browser sign-in in QSettings, and
 * builds the address the browser opens for it. store() writes the three keys together and clear()
 * removes them together, while the getters read the settings afresh on each call.
 */
#include "stores/PendingSignIn.h"

#include <QSettings>
#include <QUrlQuery>

#include "services/HttpTransfer.h"

namespace tavlen {

void PendingSignIn::store(const QString& state, const QString& verifier, const QDateTime& startedAt) {
    settings_.setValue(QLatin1String(stateKey), state);
    settings_.setValue(QLatin1String(verifierKey), verifier);
    // Dividing by 1000.0 keeps the milliseconds as a fraction: 1500 ms is stored as 1.5.
    settings_.setValue(QLatin1String(startedAtKey),
                       static_cast<double>(startedAt.toMSecsSinceEpoch()) / 1000.0);
}

std::optional<QString> PendingSignIn::string(const char* key) const {
    const QVariant value = settings_.value(QLatin1String(key));
    // A value read back as a list counts as absent, because toString() would turn a list of
    // several strings into an empty string.
    if (!value.isValid() || value.typeId() == QMetaType::QStringList) {
        return std::nullopt;
    }
    return value.toString();
}

std::optional<QString> PendingSignIn::state() const {
    return string(stateKey);
}

std::optional<QString> PendingSignIn::verifier() const {
    return string(verifierKey);
}

double PendingSignIn::startedAt() const {
    bool ok = false;
    const double seconds = settings_.value(QLatin1String(startedAtKey)).toDouble(&ok);
    return ok ? seconds : 0.0;
}

void PendingSignIn::clear() {
    settings_.remove(QLatin1String(stateKey));
    settings_.remove(QLatin1String(verifierKey));
    settings_.remove(QLatin1String(startedAtKey));
}

QUrl browserSignInUrl(const QUrl& serviceRoot, const QString& path, const QString& state,
                      const QString& codeChallenge, const std::optional<QString>& authFlow) {
    QUrl url = endpointUrl(serviceRoot, path);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("client"), QStringLiteral("macos"));
    query.addQueryItem(QStringLiteral("state"), state);
    query.addQueryItem(QStringLiteral("code_challenge"), codeChallenge);
    if (authFlow) {
        query.addQueryItem(QStringLiteral("auth_flow"), *authFlow);
    }
    // Replaces any query that the endpoint address already carried.
    url.setQuery(query);
    return url;
}

}  // namespace tavlen
