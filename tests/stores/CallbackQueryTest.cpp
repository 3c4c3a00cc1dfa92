// Reading the sign-in callback's query: the browser hands the service's values back verbatim, so
// only percent escapes may change them.
#include <gtest/gtest.h>

#include "stores/CallbackQuery.h"

namespace tavlen {
namespace {

TEST(CallbackQueryTest, ValuesKeepTheirCharactersAndLosePercentEscapesOnly) {
    struct Case {
        const char* query;
        std::optional<QString> code;
    };
    const Case cases[] = {
        {"code=a+b", QStringLiteral("a+b")},
        {"code=a%2Bb", QStringLiteral("a+b")},
        {"code=a%20b", QStringLiteral("a b")},
        {"code=%C3%A9t%C3%A9", QStringLiteral("été")},
        {"code=", QStringLiteral("")},
        {"code", std::nullopt},
        {"state=x", std::nullopt},
        {"state=x&code=first&code=second", QStringLiteral("first")},
        {"c%6Fde=by+escaped+name", QStringLiteral("by+escaped+name")},
    };
    for (const Case& c : cases) {
        const QUrl url(QStringLiteral("vivurevavo://auth/callback?") + QString::fromUtf8(c.query));
        EXPECT_EQ(firstQueryValue(url, QStringLiteral("code")), c.code) << c.query;
    }
    EXPECT_EQ(firstQueryValue(QUrl(QStringLiteral("vivurevavo://auth/callback")), QStringLiteral("code")),
              std::nullopt);
}

}  // namespace
}  // namespace tavlen
