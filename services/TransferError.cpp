#include "services/TransferError.h"

#include <QCoreApplication>

#include <utility>

namespace tavlen {

TransferError::TransferError(Kind kind, QString description)
    : kind_(kind), description_(std::move(description)) {}

TransferError TransferError::redirectNotFollowed() {
    return {
        Kind::redirectNotFollowed,
        QCoreApplication::translate("tavlen::TransferError",
                                    "The server redirected to an address that Tavlen Text does not follow.")};
}

TransferError TransferError::fromReply(const QNetworkReply& reply) {
    switch (reply.error()) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::TemporaryNetworkFailureError:
            return {Kind::cannotConnect,
                    QCoreApplication::translate("tavlen::TransferError", "Could not connect to the server.")};
        case QNetworkReply::RemoteHostClosedError:
        // A POST that must not repeat, whose connection closed before any answer.
        case QNetworkReply::ContentReSendError:
            return {Kind::connectionLost,
                    QCoreApplication::translate("tavlen::TransferError", "The network connection was lost.")};
        // The client never aborts a reply it still reads except through cancellation, which it
        // checks first; an abort it did not ask for is the inactivity time-out.
        case QNetworkReply::TimeoutError:
        case QNetworkReply::OperationCanceledError:
            return {Kind::timedOut,
                    QCoreApplication::translate("tavlen::TransferError", "The request timed out.")};
        default:
            return {Kind::other, reply.errorString()};
    }
}

}  // namespace tavlen
