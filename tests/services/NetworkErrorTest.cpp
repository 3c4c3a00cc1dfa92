/*
 * Checks how an HTTP status and an optional service code become a NetworkError kind, and which
 * text the error carries. The first test hands already parsed codes to NetworkError::from. The
 * second starts one step earlier, with the raw body given to fromFailedResponse, where a body that
 * cannot be used gives way to a prefix and the status. The rows are independent of one another, so
 * one can be added without changing the rest.
 */
#include "services/NetworkError.h"

#include <gtest/gtest.h>

namespace tavlen {
namespace {

using Kind = NetworkError::Kind;

TEST(NetworkErrorTest, MappingRulesInOrder) {
    struct Case {
        int status;
        std::optional<QString> code;
        Kind kind;
    };
    // Rows whose status and code disagree settle the precedence: 402 beats server_error, while
    // quota_exceeded beats 413, so payment codes are weighed before the 413 status. Codes are
    // compared with their case, which is why Input_Too_Large with 400 ends as server.
    const Case cases[] = {
        {402, QStringLiteral("server_error"), Kind::paymentRequired},
        {402, std::nullopt, Kind::paymentRequired},
        {413, QStringLiteral("quota_exceeded"), Kind::paymentRequired},
        {400, QStringLiteral("payment_required"), Kind::paymentRequired},
        {413, std::nullopt, Kind::inputTooLarge},
        {400, QStringLiteral("input_too_large"), Kind::inputTooLarge},
        {400, QStringLiteral("Input_Too_Large"), Kind::server},
        {400, QStringLiteral("bad_request"), Kind::server},
        {500, std::nullopt, Kind::server},
    };
    for (const Case& c : cases) {
        const NetworkError error = NetworkError::from(c.status, c.code, QStringLiteral("The message."));
        EXPECT_EQ(error.kind(), c.kind) << c.status << " " << c.code.value_or(QString()).toStdString();
        EXPECT_EQ(error.errorDescription(), QStringLiteral("The message."));
    }
}

TEST(NetworkErrorTest, ReadsTheErrorBodyOrFallsBack) {
    const QString prefix = QStringLiteral("Request failed with status ");
    struct Case {
        const char* name;
        int status;
        std::optional<QByteArray> body;
        NetworkError expected;
    };
    // A body counts only as a whole: quota_exceeded without a message loses its code too, so 400
    // alone decides and the kind is server, not paymentRequired. The fallback text is the prefix,
    // the status and a full stop.
    const Case cases[] = {
        {"code and message", 400, R"({"error":{"code":"input_too_large","message":"Too long."}})",
         NetworkError::inputTooLarge(QStringLiteral("Too long."))},
        {"null code: status decides", 402, R"({"error":{"code":null,"message":"Upgrade."}})",
         NetworkError::paymentRequired(QStringLiteral("Upgrade."))},
        {"code without message is undecodable", 400, R"({"error":{"code":"quota_exceeded"}})",
         NetworkError::server(QStringLiteral("Request failed with status 400."))},
        {"empty body", 402, QByteArray(),
         NetworkError::paymentRequired(QStringLiteral("Request failed with status 402."))},
        {"unreadable body", 503, std::nullopt,
         NetworkError::server(QStringLiteral("Request failed with status 503."))},
        {"HTML", 500, "<html>oops</html>",
         NetworkError::server(QStringLiteral("Request failed with status 500."))},
        {"code of the wrong type", 400, R"({"error":{"code":7,"message":"x"}})",
         NetworkError::server(QStringLiteral("Request failed with status 400."))},
        {"no error member", 401, R"({"message":"x"})",
         NetworkError::server(QStringLiteral("Request failed with status 401."))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NetworkError::fromFailedResponse(c.status, c.body, prefix), c.expected) << c.name;
    }
}

TEST(NetworkErrorTest, InvalidResponseHasItsOwnText) {
    EXPECT_EQ(NetworkError::invalidResponse().errorDescription(), QStringLiteral("Invalid server response."));
    EXPECT_STREQ(NetworkError::server(QStringLiteral("Boom.")).what(), "Boom.");
}

}  // namespace
}  // namespace tavlen
