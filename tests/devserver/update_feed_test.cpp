// The update feed and its packages, published through the control API.
#include <nlohmann/json.hpp>

#include "tests/devserver/event_stream_reader.h"

namespace tavlen::devserver::testing {
namespace {

class UpdateFeedTest : public DevServerTest {
protected:
    // Publishes over HTTP, as a client of the control API would. A failed ASSERT leaves this
    // helper but not the calling test, which then runs on without the release.
    void publish(const nlohmann::json& release) {
        const auto result = http->Post("/__control/updates", release.dump(), "application/json");
        ASSERT_EQ(result->status, 204) << result->body;
    }
};

TEST_F(UpdateFeedTest, FeedOffersEachPublishedReleaseWithItsPackageAddressAndSignature) {
    // The package has a zero byte inside, so its size is given: 3 + 1 + 5 = 9. Built from the
    // literal alone, the string would end after "deb".
    publish({{"version", "1.10.0"},
             {"shortVersion", "1.10"},
             {"title", "Tavlen Text 1.10"},
             {"notes", "<p>Faster & \"better\"</p>"},
             {"fileName", "tavlen-text_1.10.0_amd64.deb"},
             {"package", std::string("deb\0bytes", 9)},
             {"signature", "c2lnbmF0dXJl"},
             {"minimumSystemVersion", "12"}});
    // The stated length of 99 differs from the one-byte package, which shows below that a given
    // length wins over the counted one.
    publish({{"version", "1.9.0"},
             {"fileName", "old.deb"},
             {"package", "x"},
             {"signature", "AA=="},
             {"length", 99}});

    const auto feed = http->Get("/updates/appcast.xml");
    ASSERT_EQ(feed->status, 200);
    EXPECT_EQ(feed->get_header_value("Content-Type"), "application/rss+xml");
    const std::string origin = server.baseUrl();
    // Fragments are searched for anywhere in the body, so the order of the items is not fixed
    // here. The notes must appear escaped, and the first length, 9, is counted from the package.
    for (const std::string& expected : std::vector<std::string>{
             "<rss version=\"2.0\" xmlns:tavlen=\"https://tavlentext.com/xmlns/appcast\">",
             "<description>&lt;p&gt;Faster &amp; &quot;better&quot;&lt;/p&gt;</description>",
             "url=\"" + origin + "/updates/tavlen-text_1.10.0_amd64.deb\" length=\"9\"",
             "tavlen:version=\"1.10.0\" tavlen:shortVersionString=\"1.10\" "
             "tavlen:minimumSystemVersion=\"12\" "
             "tavlen:edSignature=\"c2lnbmF0dXJl\"/>",
             "url=\"" + origin + "/updates/old.deb\" length=\"99\""}) {
        EXPECT_NE(feed->body.find(expected), std::string::npos) << expected << "\nin\n" << feed->body;
    }

    const auto package = http->Get("/updates/tavlen-text_1.10.0_amd64.deb");
    ASSERT_EQ(package->status, 200);
    EXPECT_EQ(package->body, std::string("deb\0bytes", 9));
    EXPECT_EQ(http->Get("/updates/missing.deb")->status, 404);
    // The control side records requests by path; the package downloads are not counted here.
    EXPECT_EQ(server.control().requests("/updates/appcast.xml").size(), 1u);
}

TEST_F(UpdateFeedTest, ClearingOrResettingEmptiesTheFeed) {
    publish({{"version", "2.0"}, {"fileName", "a.deb"}, {"package", "a"}, {"signature", "AA=="}});
    ASSERT_EQ(http->Delete("/__control/updates")->status, 204);
    EXPECT_EQ(http->Get("/updates/appcast.xml")->body.find("<item>"), std::string::npos);
    // The package goes together with its feed entry.
    EXPECT_EQ(http->Get("/updates/a.deb")->status, 404);

    // Published in-process this time, so that reset is shown to empty the feed on its own, without
    // the DELETE.
    server.control().publishRelease(
        {.version = "2.0", .fileName = "a.deb", .package = "a", .signature = "AA=="});
    server.control().reset();
    EXPECT_EQ(http->Get("/updates/appcast.xml")->body.find("<item>"), std::string::npos);
}

TEST_F(UpdateFeedTest, ReleaseWithoutItsRequiredMembersIsRefused) {
    // fileName, package and signature are absent; together with version they are enough, as the
    // previous test publishes just these four.
    const auto result = http->Post("/__control/updates", R"({"version":"2.0"})", "application/json");
    EXPECT_EQ(result->status, 400);
}

}  // namespace
}  // namespace tavlen::devserver::testing
