// The updater's pure parts: version order, allowed addresses, the feed, signatures and the
// installer's command line.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/updater/Appcast.h"
#include "platform/updater/PackageInstaller.h"
#include "platform/updater/PackageVerification.h"
#include "platform/updater/UpdateUrlPolicy.h"
#include "platform/updater/VersionOrder.h"
#include "tests/platform/updater/UpdateTestSupport.h"

namespace tavlen::updater {
namespace {

// Calls the updater's building blocks directly with literal input, without a server or an event
// loop. For the feed tests, item builds one entry, feedWith wraps the entries into a document,
// parseAppcast turns that into a list and newestUpdate picks from it. The signature tests sign
// generated bytes with the test key, then change one input at a time, so each refusal has a single
// cause. The last test only splits command text and runs nothing.
TEST(VersionOrderTest, ComparesPartsAsNumbers) {
    struct Case {
        const char* left;
        const char* right;
        int expected;
    };
    // The result must be exactly -1, 0 or 1. In 1.10 against 1.9 the second parts compare as 10 >
    // 9, where a text comparison would stop at the 1. A missing part counts as zero, leading zeros
    // and outer spaces do not matter, and 1.0b1 comes before 1.0. The twenty-digit parts do not
    // fit a 64-bit integer, so a plain integer conversion would lose their order.
    for (const Case& c : {Case{"1.10", "1.9", 1}, Case{"1.9", "1.10", -1}, Case{"1.2", "1.2.0", 0},
                          Case{"1.2.1", "1.2", 1}, Case{"2", "10", -1}, Case{"1.02", "1.2", 0},
                          Case{"1.0b1", "1.0", -1}, Case{"1.0b2", "1.0b1", 1}, Case{" 3.1 ", "3.1", 0},
                          Case{"99999999999999999999.1", "99999999999999999998.9", 1}, Case{"", "0", 0}}) {
        EXPECT_EQ(compareVersions(QString::fromLatin1(c.left), QString::fromLatin1(c.right)), c.expected)
            << c.left << " vs " << c.right;
    }
}

TEST(UpdateUrlPolicyTest, AllowsHttpsAnywhereAndPlainHttpOnlyOnLoopback) {
    for (const char* allowed : {"https://tavlentext.com/updates/appcast.xml", "http://127.0.0.1:8787/a",
                                "http://127.8.9.10/a", "http://[::1]:9/a"}) {
        EXPECT_TRUE(isAllowedUpdateUrl(QUrl(QString::fromLatin1(allowed)))) << allowed;
    }
    for (const char* refused : {"http://tavlentext.com/a", "http://localhost/a", "http://10.0.0.1/a",
                                "http://127.0.0.1.evil.example/a", "ftp://127.0.0.1/a", "file:///tmp/a.deb",
                                "https:///nohost", ""}) {
        EXPECT_FALSE(isAllowedUpdateUrl(QUrl(QString::fromLatin1(refused)))) << refused;
    }
}

// The namespace declaration is needed because the items use the tavlen: prefix. Without it a
// namespace-aware XML reader would refuse the document.
QByteArray feedWith(const QByteArray& items) {
    return "<?xml version=\"1.0\"?><rss version=\"2.0\" "
           "xmlns:tavlen=\"https://tavlentext.com/xmlns/appcast\">"
           "<channel><title>x</title>" +
           items + "</channel></rss>";
}

// `extra` lands inside the enclosure tag, so it must be attributes, not child elements. The
// signature has the 64 bytes of an Ed25519 signature but signs nothing, which is enough because
// parsing does not verify it.
QByteArray item(const QByteArray& version, const QByteArray& extra = {},
                const QByteArray& url = "https://h/p.deb", const QByteArray& length = "10") {
    const QByteArray signature = QByteArray(64, 's').toBase64();
    return "<item><title>T " + version +
           "</title><description>&lt;b&gt;notes&lt;/b&gt;</description>"
           "<enclosure url=\"" +
           url + "\" length=\"" + length +
           "\" type=\"application/vnd.debian.binary-package\" tavlen:version=\"" + version +
           "\" tavlen:edSignature=\"" + signature + "\" " + extra + "/></item>";
}

TEST(AppcastTest, ReadsTheEnclosureAttributesAndNotes) {
    const QList<AppcastItem> items = parseAppcast(
        feedWith(item("1.10.0", "tavlen:shortVersionString=\"1.10\" tavlen:minimumSystemVersion=\"12\"")));
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].title, "T 1.10.0");
    EXPECT_EQ(items[0].releaseNotes, "<b>notes</b>");
    EXPECT_EQ(items[0].url, QUrl("https://h/p.deb"));
    EXPECT_EQ(items[0].length, 10);
    EXPECT_EQ(items[0].type, "application/vnd.debian.binary-package");
    EXPECT_EQ(items[0].version, "1.10.0");
    EXPECT_EQ(items[0].displayVersion(), "1.10");
    // The feed carries base64; the item holds the decoded 64 bytes.
    EXPECT_EQ(items[0].signature, QByteArray(64, 's'));
    EXPECT_EQ(items[0].minimumSystemVersion, "12");
}

TEST(AppcastTest, MarksItemsThatCouldNeverBeInstalledAndLeavesOutThoseWithoutAVersion) {
    const QByteArray unsigned_ =
        "<item><enclosure url=\"https://h/p.deb\" length=\"10\" tavlen:version=\"3\"/></item>";
    // Version 3 has no signature, 4 a plain http address, 5 the length 0 and 6 a length that is no
    // number; they stay in the list but are marked. The item with an empty version and the one
    // without an enclosure vanish, so seven entries give five items.
    const QList<AppcastItem> items = parseAppcast(
        feedWith(unsigned_ + item("4", {}, "http://h/p.deb") + item("5", {}, "https://h/p.deb", "0") +
                 item("6", {}, "https://h/p.deb", "ten") + item("") +
                 "<item><title>no enclosure</title></item>" + item("7")));
    QStringList versions;
    QList<bool> usable;
    for (const AppcastItem& each : items) {
        versions << each.version;
        usable << each.hasUsablePackage;
    }
    EXPECT_EQ(versions, QStringList({"3", "4", "5", "6", "7"}));
    EXPECT_EQ(usable, QList<bool>({false, false, false, false, true}));

    // The newest usable update wins; one that cannot be used only when there is nothing else.
    EXPECT_EQ(newestUpdate(items, "1", "12")->version, "7");
    // The first four items are 3 to 6, all unusable, so the newest of them is returned and the
    // caller can still tell the user about it.
    const std::optional<AppcastItem> unusable = newestUpdate(items.mid(0, 4), "1", "12");
    ASSERT_TRUE(unusable);
    EXPECT_EQ(unusable->version, "6");
    EXPECT_FALSE(unusable->hasUsablePackage);
}

TEST(AppcastTest, RefusesWhatIsNotAWellFormedFeed) {
    // The last feed loses 10 of the 16 characters of its closing tags. Its item is complete, yet
    // the whole feed must be refused and not read in part.
    for (const QByteArray& feed :
         {QByteArray("<html></html>"), QByteArray(""), QByteArray("<rss version=\"2.0\"></rss>"),
          feedWith(item("1")).chopped(10)}) {
        EXPECT_THROW(parseAppcast(feed), AppcastError) << feed.toStdString();
    }
}

TEST(AppcastTest, NewestUpdateIsTheNewestItemNewerThanOursThatRunsHere) {
    // The newest item stands neither first nor last, so feed order cannot decide. On system 12 the
    // 2.0 item is passed over because it needs 13, which leaves 1.10.
    const QList<AppcastItem> items = parseAppcast(feedWith(
        item("1.9") + item("1.10") + item("1.2") + item("2.0", "tavlen:minimumSystemVersion=\"13\"")));
    EXPECT_EQ(newestUpdate(items, "1.8", "12")->version, "1.10");
    EXPECT_EQ(newestUpdate(items, "1.8", "13")->version, "2.0");
    EXPECT_FALSE(newestUpdate(items, "1.10", "12"));
    EXPECT_FALSE(newestUpdate({}, "1.0", "12"));
}

TEST(PackageVerificationTest, OnlyTheSignatureOfTheseExactBytesWithOurKeyVerifies) {
    const QByteArray package = testing::fakePackage("1.1", 1000);
    const QByteArray signature = testing::signWithTestKey(package);
    const QByteArray key = testing::testUpdatePublicKey();
    EXPECT_TRUE(hasValidSignature(package, signature, key));

    QByteArray tampered = package;
    // Flipping one bit keeps the length, so only the signature can reveal the change.
    tampered[500] = tampered[500] ^ 1;
    EXPECT_FALSE(hasValidSignature(tampered, signature, key));
    EXPECT_FALSE(hasValidSignature(package.chopped(1), signature, key));
    QByteArray otherKey = key;
    otherKey[0] = otherKey[0] ^ 1;
    EXPECT_FALSE(hasValidSignature(package, signature, otherKey));
    // A 63-byte signature or a 31-byte key must give false, not an error or a read past the end.
    EXPECT_FALSE(hasValidSignature(package, signature.chopped(1), key));
    EXPECT_FALSE(hasValidSignature(package, signature, key.chopped(1)));
}

TEST(PackageVerificationTest, FileMustHaveTheAnnouncedLengthAndAValidSignature) {
    QTemporaryDir folder;
    const QString path = folder.filePath("p.deb");
    const QByteArray package = testing::fakePackage("1.1", 1000);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(package);
    // Closing flushes the buffered bytes; the check opens the path itself and could otherwise find
    // a shorter file.
    file.close();
    const QByteArray key = testing::testUpdatePublicKey();

    EXPECT_EQ(checkPackageFile(path, 1000, testing::signWithTestKey(package), key), PackageCheck::valid);
    // The signature fits the bytes here, so the length alone decides.
    EXPECT_EQ(checkPackageFile(path, 1001, testing::signWithTestKey(package), key),
              PackageCheck::wrongLength);
    EXPECT_EQ(checkPackageFile(path, 1000, testing::signWithTestKey("other"), key),
              PackageCheck::badSignature);
    EXPECT_EQ(checkPackageFile(folder.filePath("missing"), 1000, {}, key), PackageCheck::unreadable);
}

TEST(PackageInstallerTest, CommandLinePutsThePackageWhereThePlaceholderIs) {
    const QString file = "/home/u/.cache/updates/download-ab12/tavlen-text_1.1_amd64.deb";
    EXPECT_EQ(installerCommandLine("pkexec apt-get install -y %f", file),
              QStringList({"pkexec", "apt-get", "install", "-y", file}));
    // Quotes keep a path with a space together as one argument, and a command without %f gets the
    // package appended at the end.
    EXPECT_EQ(installerCommandLine("\"/opt/my tools/install\" --quiet", file),
              QStringList({"/opt/my tools/install", "--quiet", file}));
    // A blank command must give an empty list. A list holding just the file would name the package
    // itself as the program to run.
    EXPECT_TRUE(installerCommandLine("   ", file).isEmpty());
    EXPECT_TRUE(defaultInstallerCommand().endsWith("%f"));
}

}  // namespace
}  // namespace tavlen::updater
