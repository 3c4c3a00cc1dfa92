/*
 * Turns the status and body of a failed answer into a NetworkError. The body is decoded first; its
 * code and message, or the fallback text, then go through `from`, where classify picks the kind
 * and the status is added afterwards. No state is kept between calls, and a body that does not
 * decode changes only the message and the code, so the caller still gets an error with its status.
 */
#include "services/NetworkError.h"

#include <QCoreApplication>

#include "model/JsonDecoding.h"
#include "services/Utf8Text.h"

namespace tavlen {
namespace {

struct ErrorBody {
    std::optional<QString> code;
    QString message;
};

// All or nothing: a DecodingError at any step drops the whole body, so a code already read is not
// used without its message.
std::optional<ErrorBody> decodeErrorBody(const QByteArray& body) {
    try {
        const JsonObjectReader payload(parseJson(asUtf8Text(body)), QString());
        const JsonObjectReader error(payload.required("error"), payload.pathOf("error"));
        return ErrorBody{error.optionalString("code"), error.string("message")};
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

// The order matters when status and code disagree: a 413 with the code "quota_exceeded" becomes
// paymentRequired.
NetworkError classify(int statusCode, const std::optional<QString>& code, const QString& message) {
    if (statusCode == 402) {
        return NetworkError::paymentRequired(message);
    }
    const auto codeIs = [&code](const char* expected) {
        return code && *code == QLatin1StringView(expected);
    };
    if (codeIs("quota_exceeded") || codeIs("payment_required")) {
        return NetworkError::paymentRequired(message);
    }
    if (statusCode == 413) {
        return NetworkError::inputTooLarge(message);
    }
    if (codeIs("input_too_large")) {
        return NetworkError::inputTooLarge(message);
    }
    return NetworkError::server(message);
}

}  // namespace

NetworkError NetworkError::from(int statusCode, const std::optional<QString>& code, const QString& message) {
    NetworkError error = classify(statusCode, code, message);
    // The factories leave the status empty, so it is set here; equality ignores it.
    error.statusCode_ = statusCode;
    return error;
}

NetworkError NetworkError::fromFailedResponse(int statusCode, const std::optional<QByteArray>& body,
                                              const QString& fallbackPrefix) {
    if (body) {
        if (auto decoded = decodeErrorBody(*body)) {
            return from(statusCode, decoded->code, decoded->message);
        }
    }
    return from(statusCode, std::nullopt, fallbackPrefix + QString::number(statusCode) + QLatin1Char('.'));
}

QString NetworkError::errorDescription() const {
    if (kind_ == Kind::invalidResponse) {
        return QCoreApplication::translate("tavlen::NetworkError", "Invalid server response.");
    }
    return message_;
}

}  // namespace tavlen
