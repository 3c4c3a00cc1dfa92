// A transfer that failed below the level of the service's answers: no connection, a lost
// connection, the inactivity time-out, an answer larger than the client accepts, one that ended
// before its end marker, or a redirect to an address the requests do not follow. Callers
// word these for the user themselves where they need to; errorDescription() is a plain sentence.
#pragma once

#include "model/LocalizedError.h"

#include <QNetworkReply>
#include <QString>

namespace tavlen {

class TransferError : public LocalizedError {
public:
    enum class Kind {
        cannotConnect,
        connectionLost,
        timedOut,
        responseTooLarge,
        incompleteAnswer,
        redirectNotFollowed,
        other
    };

    TransferError(Kind kind, QString description);
    // The service answered with a redirect that was not followed (see makeRequest, HttpTransfer.h).
    static TransferError redirectNotFollowed();
    // The failure of a finished reply that was not cancelled by us.
    static TransferError fromReply(const QNetworkReply& reply);

    Kind kind() const { return kind_; }
    QString errorDescription() const override { return description_; }

private:
    Kind kind_;
    QString description_;
};

}  // namespace tavlen
