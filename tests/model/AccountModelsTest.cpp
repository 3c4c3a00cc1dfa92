/*
 * Checks how account JSON from the service becomes NativeSessionPayload, NativeUserPayload and
 * NativeUser values, and how a user is written back. Two builders supply a complete, valid user
 * with nested billing, and each test takes a fresh copy and changes what it needs. Absent or null
 * optional members are accepted, while a fault in another member, or a wrong type in an optional
 * one, makes the whole decode throw a DecodingError that names the member's path.
 */
#include "model/AccountModels.h"
#include "model/JsonDecoding.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace tavlen {
namespace {

QJsonObject billingJson() {
    return QJsonDocument::fromJson(R"({"plan":"pro","status":"active","quotaLimit":500,"quotaUsed":20,
        "quotaRemaining":480,"periodEndsAt":"2025-04-01T00:00:00Z","maxInputChars":8000,
        "upgradeUrl":"https://example.test/up","manageUrl":"https://example.test/manage"})")
        .object();
}

// "unknownKey" stays in the sample so that each successful decode also shows that unknown members
// are ignored.
QJsonObject userJson() {
    QJsonObject user = QJsonDocument::fromJson(
                           R"({"id":"u1","name":"Ada","email":"ada@example.test","emailVerified":true,
                               "image":"https://example.test/ada.png","unknownKey":1})")
                           .object();
    user.insert(QStringLiteral("billing"), billingJson());
    return user;
}

TEST(AccountModelsTest, DecodesAFullSessionPayload) {
    const QJsonObject json{{"token", "tok"},
                           {"expiresAt", "2025-04-01T00:00:00Z"},
                           {"user", userJson()},
                           {"shouldShowOnboarding", true}};
    const NativeSessionPayload session = NativeSessionPayload::fromJson(json);
    EXPECT_EQ(session.token, QStringLiteral("tok"));
    // The expiry is kept as the text that was sent, not turned into a date.
    EXPECT_EQ(session.expiresAt, QStringLiteral("2025-04-01T00:00:00Z"));
    EXPECT_TRUE(session.shouldShowOnboarding);
    EXPECT_EQ(session.user.image, QStringLiteral("https://example.test/ada.png"));
    ASSERT_TRUE(session.user.billing.has_value());
    EXPECT_EQ(session.user.billing->quotaRemaining, 480);
    EXPECT_EQ(session.user.billing->maxInputChars, 8000);
}

TEST(AccountModelsTest, OptionalMembersAbsentOrNullReadAsNone) {
    // Undefined stands for a key that is left out, Null for one present with a null value; both
    // have to read the same.
    for (const QJsonValue& missing : {QJsonValue(QJsonValue::Undefined), QJsonValue(QJsonValue::Null)}) {
        QJsonObject json = userJson();
        json.remove(QStringLiteral("image"));
        json.remove(QStringLiteral("billing"));
        if (!missing.isUndefined()) {
            json.insert(QStringLiteral("image"), missing);
            json.insert(QStringLiteral("billing"), missing);
        }
        const NativeUser user = NativeUser::fromJson(json);
        EXPECT_FALSE(user.image.has_value());
        EXPECT_FALSE(user.billing.has_value());
        // Writing back omits the key instead of storing null.
        EXPECT_FALSE(user.toJson().contains(QStringLiteral("image")));
        EXPECT_FALSE(user.toJson().contains(QStringLiteral("billing")));
    }
}

TEST(AccountModelsTest, StrictDecodingFailsTheWholePayload) {
    // `change` gets user and billing as separate objects, because a nested QJsonObject is held by
    // value and could not be edited in place through its parent. `path` is the dotted position
    // counted from the payload's root.
    struct Case {
        const char* name;
        std::function<void(QJsonObject& user, QJsonObject& billing)> change;
        const char* path;
    };
    // Each case breaks one member. Nothing is coerced: "20" is not read as 20, and 1.5 is not cut
    // to 1. An optional image may be absent or null, but the number 3 is still an error.
    const Case cases[] = {
        {"no emailVerified", [](QJsonObject& u, QJsonObject&) { u.remove("emailVerified"); },
         "user.emailVerified"},
        {"null name", [](QJsonObject& u, QJsonObject&) { u.insert("name", QJsonValue::Null); }, "user.name"},
        {"billing without plan", [](QJsonObject&, QJsonObject& b) { b.remove("plan"); }, "user.billing.plan"},
        {"billing without manageUrl", [](QJsonObject&, QJsonObject& b) { b.remove("manageUrl"); },
         "user.billing.manageUrl"},
        {"quota as string", [](QJsonObject&, QJsonObject& b) { b.insert("quotaUsed", "20"); },
         "user.billing.quotaUsed"},
        {"quota as fraction", [](QJsonObject&, QJsonObject& b) { b.insert("quotaLimit", 1.5); },
         "user.billing.quotaLimit"},
        {"image as number", [](QJsonObject& u, QJsonObject&) { u.insert("image", 3); }, "user.image"},
    };
    for (const Case& c : cases) {
        QJsonObject user = userJson();
        QJsonObject billing = billingJson();
        c.change(user, billing);
        // Must come after `change`, or the edit to billing would not reach the payload.
        user.insert(QStringLiteral("billing"), billing);
        const QJsonObject payload{{"user", user}, {"shouldShowOnboarding", false}};
        try {
            NativeUserPayload::fromJson(payload);
            // Does not end the test, so the remaining cases still run.
            ADD_FAILURE() << c.name << " decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.path(), QString::fromLatin1(c.path)) << c.name;
        }
    }
}

TEST(AccountModelsTest, EqualityComparesEveryFieldAndRoundTrips) {
    const NativeUser user = NativeUser::fromJson(userJson());
    NativeUser other = user;
    ASSERT_EQ(user, other);
    // Changes a single number deep in the nested billing, 20 to 21, which has to be enough to make
    // the users differ.
    other.billing->quotaUsed += 1;
    EXPECT_NE(user, other);
    EXPECT_EQ(NativeUser::fromJson(user.toJson()), user);
}

}  // namespace
}  // namespace tavlen
