/*
 * Checks that the service's page addresses are built on one root, and that an override replaces
 * that root only when it can serve as an http address.
 */
#include "services/ServiceUrls.h"

#include <gtest/gtest.h>

namespace tavlen {
namespace {

TEST(ServiceUrlsTest, PagesSitUnderTheRoot) {
    const QString root = ServiceUrls::root().toString();
    EXPECT_EQ(ServiceUrls::privacy().toString(), root + QStringLiteral("/privacy"));
    EXPECT_EQ(ServiceUrls::terms().toString(), root + QStringLiteral("/terms"));
    EXPECT_EQ(ServiceUrls::support().toString(), root + QStringLiteral("/support"));
}

TEST(ServiceUrlsTest, OverrideMustBeAnHttpRoot) {
    const QUrl fallback = ServiceUrls::rootFrom(QString());
    EXPECT_EQ(fallback.scheme(), QStringLiteral("https"));
    EXPECT_TRUE(fallback.path().isEmpty());
    EXPECT_EQ(ServiceUrls::rootFrom(QStringLiteral("http://127.0.0.1:8123")),
              QUrl(QStringLiteral("http://127.0.0.1:8123")));
    // Each entry breaks one need: a scheme, an http scheme, a host, no query, a URL at all. All
    // must give the same root as no override.
    for (const char* unusable :
         {"127.0.0.1:8123", "ftp://127.0.0.1", "http://", "http://h/?q=1", "not a url"}) {
        EXPECT_EQ(ServiceUrls::rootFrom(QString::fromLatin1(unusable)), fallback) << unusable;
    }
}

}  // namespace
}  // namespace tavlen
