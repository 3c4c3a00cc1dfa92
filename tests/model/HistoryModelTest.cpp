/*
 * Covers the rewrite history from the session model to its file. Sessions built in memory are
 * encoded into a JSON archive and decoded again, and hand-written files check what the decoder
 * accepts, skips or refuses. decodeHistoryFile is the general entry, readHistoryArchive a direct
 * reader that may decline a file, and decodeHistoryJson the tree-based decoder both must agree
 * with. readNewestOfHistoryArchive picks out just the most recently updated sessions. Times are
 * whole seconds in UTC on disk, which is why ties and lost fractions matter in several tests.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "model/HistoryFileFormat.h"
#include "model/HistoryFileReader.h"
#include "model/JsonDecoding.h"
#include "model/RewriteHistory.h"

namespace tavlen {
namespace {

// Give the text a trailing Z: without one, Qt reads it as local time and the result would depend
// on the machine.
QDateTime at(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

// The id is random, so two versions made from the same arguments still compare unequal.
RewriteVersion version(const char* output, const char* createdAt) {
    return RewriteVersion{QUuid::createUuid(), RewriteTone::polish, QString::fromUtf8(output), at(createdAt),
                          RewriteGenerationReason::initial};
}

TEST(RewriteHistorySessionTest, LatestVersionIsTheNewestAndOnATieTheLastAdded) {
    RewriteHistorySession session;
    EXPECT_FALSE(session.latestVersion());

    // The newer date stands first in the list, so picking the last element would fail here.
    session.versions = {version("first", "2025-03-01T10:00:05Z"), version("second", "2025-03-01T10:00:03Z")};
    EXPECT_EQ(session.latestVersion()->output, "first");

    // Dates are stored to the second, so a regeneration within the same second ties after a reload.
    session.versions = {version("first", "2025-03-01T10:00:05Z"), version("second", "2025-03-01T10:00:05Z")};
    EXPECT_EQ(session.latestVersion()->output, "second");
}

TEST(RewriteHistorySessionTest, TitleIsOneTrimmedLineOfAtMost64Characters) {
    const QString flag = QString::fromUtf8("\U0001F1E9\U0001F1EA");  // one character, four code units
    struct Case {
        QString originalText;
        std::optional<QString> latestOutput;
        QString title;
    };
    // The limit counts characters as a reader sees them, not code units: 64 flags are 256 units
    // and stay whole, while 65 are cut after the 64th. The ellipsis comes on top of the 64. Line
    // breaks inside the text turn into spaces, and the ends are trimmed.
    const Case cases[] = {
        {"  two\nwords  ", std::nullopt, "two words"},
        {"ignored", QString("  out\nput\n"), "out put"},
        {"", QString(64, 'a'), QString(64, 'a')},
        {"", QString(65, 'a'), QString(64, 'a') + QChar(0x2026)},
        {flag.repeated(64), std::nullopt, flag.repeated(64)},
        {flag.repeated(65), std::nullopt, flag.repeated(64) + QChar(0x2026)},
    };
    for (const Case& c : cases) {
        RewriteHistorySession session;
        session.originalText = c.originalText;
        // Without an output the session has no versions, and the title falls back to originalText.
        // With one, the output wins, as the "ignored" case shows.
        if (c.latestOutput) {
            session.versions = {version("", "2025-03-01T10:00:00Z")};
            session.versions[0].output = *c.latestOutput;
        }
        EXPECT_EQ(session.title(), c.title) << c.originalText.toStdString();
    }
}

TEST(RewriteGenerationReasonTest, RawValuesAndTitles) {
    EXPECT_EQ(rewriteGenerationReasonFromRawValue(u"toneChange"), RewriteGenerationReason::toneChange);
    // Raw values are matched by case, and an unknown one gives nullopt instead of a default.
    EXPECT_EQ(rewriteGenerationReasonFromRawValue(u"ToneChange"), std::nullopt);
    EXPECT_EQ(title(RewriteGenerationReason::initial), "Initial rewrite");
    EXPECT_EQ(title(RewriteGenerationReason::regenerate), "Regenerated");
    EXPECT_EQ(title(RewriteGenerationReason::toneChange), "Tone changed");
}

TEST(HistoryFileFormatTest, WritesSortedKeysWholeSecondsAndUpperCaseIds) {
    const QUuid sessionId = QUuid::fromString(QStringLiteral("6f1c2a4e-0b7d-4c1a-9f3e-2d5b8a7c6e01"));
    const QUuid versionId = QUuid::fromString(QStringLiteral("a0b1c2d3-e4f5-4a6b-8c7d-9e0f1a2b3c4d"));
    // The extra 789 ms must be cut, not rounded: the file has to say 12:34:56, where rounding
    // would give 12:34:57.
    QDateTime created = at("2025-03-01T12:34:56Z").addMSecs(789);
    const RewriteHistorySession session{sessionId,
                                        "user-1",
                                        "hello",
                                        created,
                                        created,
                                        {RewriteVersion{versionId, RewriteTone::polish, "Hello.", created,
                                                        RewriteGenerationReason::toneChange}}};

    // Compared byte for byte, so indentation, key order and the final line break are all part of
    // the format. The tone `polish` is stored as "fixGrammar"; changing that string would make
    // existing files unreadable.
    const QByteArray expected = R"({
    "schemaVersion": 2,
    "sessions": [
        {
            "createdAt": "2025-03-01T12:34:56Z",
            "id": "6F1C2A4E-0B7D-4C1A-9F3E-2D5B8A7C6E01",
            "originalText": "hello",
            "updatedAt": "2025-03-01T12:34:56Z",
            "userId": "user-1",
            "versions": [
                {
                    "createdAt": "2025-03-01T12:34:56Z",
                    "id": "A0B1C2D3-E4F5-4A6B-8C7D-9E0F1A2B3C4D",
                    "output": "Hello.",
                    "reason": "toneChange",
                    "tone": "fixGrammar"
                }
            ]
        }
    ]
}
)";
    EXPECT_EQ(encodeHistoryArchive({session}), expected);

    const DecodedHistoryFile decoded = decodeHistoryFile(expected);
    EXPECT_EQ(decoded.form, DecodedHistoryFile::Form::archive);
    ASSERT_EQ(decoded.sessions.size(), 1);
    EXPECT_EQ(decoded.sessions[0].createdAt, at("2025-03-01T12:34:56Z"));  // the fraction is gone
    // The upper-case id in the file reads back as the same QUuid.
    EXPECT_EQ(decoded.sessions[0].versions[0].id, versionId);
}

TEST(HistoryFileFormatTest, TextOfAnyKindSurvivesTheRoundTrip) {
    // One hour ahead of UTC, so 23:59:59 must be stored as 22:59:59Z. The decoded sessions still
    // equal the originals, because QDateTime compares the instant and not the offset.
    const QDateTime created(QDate(2025, 3, 1), QTime(23, 59, 59), Qt::OffsetFromUTC, 3600);
    RewriteHistorySession session{QUuid::createUuid(),
                                  "user \"quoted\"",
                                  QString::fromUtf8("tab\tline\nback\\slash \x01 caf\u00e9 \U0001F600"),
                                  created,
                                  created,
                                  {}};
    // Pairs an empty original text with an output of control characters, a quote followed by a
    // brace, and a line separator, which have to be escaped or passed through without loss.
    const RewriteHistorySession withVersion{
        QUuid::createUuid(),
        "u",
        "",
        created,
        created,
        {RewriteVersion{QUuid::createUuid(), RewriteTone::concise, "\r\f\b\"}\u2028", created,
                        RewriteGenerationReason::regenerate}}};
    const QByteArray text = encodeHistoryArchive({session, withVersion});
    const DecodedHistoryFile decoded = decodeHistoryFile(text);
    // Comes before the comparison so that a failure prints the decoder's own reason.
    ASSERT_EQ(decoded.skippedRecords, 0) << decoded.firstFault.toStdString();
    EXPECT_EQ(decoded.sessions, (QList<RewriteHistorySession>{session, withVersion}));
    EXPECT_TRUE(text.contains("\"createdAt\": \"2025-03-01T22:59:59Z\""));
    EXPECT_EQ(decodeHistoryFile(encodeHistoryArchive({})).sessions.size(), 0);
}

// Builds an archive of two sessions that differ in their version: the first holds a good one, the
// second the given JSON. A fault in `versionJson` should therefore cost one session and leave the
// other. The "extra" member shows that an unknown top-level key does no harm.
QByteArray archiveWith(const QString& versionJson, int schemaVersion = 2) {
    const QString good = QStringLiteral(R"({"createdAt":"2025-03-01T10:00:00Z","id":"%1","output":"o",)"
                                        R"("reason":"initial","tone":"casual"})")
                             .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QString session =
        QStringLiteral(R"({"createdAt":"2025-03-01T10:00:00Z","id":"%1","originalText":"t",)"
                       R"("updatedAt":"2025-03-01T10:00:00Z","userId":"u","versions":[%2]})");
    return QStringLiteral(R"({"schemaVersion":%1,"sessions":[%2,%3],"extra":true})")
        .arg(schemaVersion)
        .arg(session.arg(QUuid::createUuid().toString(QUuid::WithoutBraces), good))
        .arg(session.arg(QUuid::createUuid().toString(QUuid::WithoutBraces), versionJson))
        .toUtf8();
}

TEST(HistoryFileFormatTest, ABadSessionIsSkippedAndTheOthersSurvive) {
    const QString base = R"({"createdAt":"%1","id":"%2","output":"o","reason":"%3","tone":"%4"})";
    const QString id = "a0b1c2d3-e4f5-4a6b-8c7d-9e0f1a2b3c4d";
    struct Case {
        QString versionJson;
        bool decodes;
    };
    // The first case is valid, and the others depart from it in one respect: a date with a
    // fraction, without a zone or without a time, an id in braces or not a UUID, a wrong tone or
    // reason, no output. "polish" is refused because it is the enumerator's name and not the
    // stored value, and "Initial" because case counts.
    const Case cases[] = {
        {base.arg("2025-03-01T10:00:00Z", id, "regenerate", "fixGrammar"), true},  // lower-case UUID
        {base.arg("2025-03-01T10:00:00.123Z", id, "initial", "casual"), false},
        {base.arg("2025-03-01T10:00:00", id, "initial", "casual"), false},
        {base.arg("2025-03-01", id, "initial", "casual"), false},
        {base.arg("2025-03-01T10:00:00Z", "{" + id + "}", "initial", "casual"), false},
        {base.arg("2025-03-01T10:00:00Z", "not-a-uuid", "initial", "casual"), false},
        {base.arg("2025-03-01T10:00:00Z", id, "initial", "polish"), false},
        {base.arg("2025-03-01T10:00:00Z", id, "Initial", "casual"), false},
        {R"({"createdAt":"2025-03-01T10:00:00Z","id":")" + id + R"(","reason":"initial","tone":"casual"})",
         false},
    };
    for (const Case& c : cases) {
        const DecodedHistoryFile decoded = decodeHistoryFile(archiveWith(c.versionJson));
        // One bad version drops its whole session: 1 session and 1 skipped record instead of 2 and
        // 0.
        EXPECT_EQ(decoded.sessions.size(), c.decodes ? 2 : 1) << c.versionJson.toStdString();
        EXPECT_EQ(decoded.skippedRecords, c.decodes ? 0 : 1) << c.versionJson.toStdString();
        // The fault text is empty exactly when nothing was skipped.
        EXPECT_EQ(decoded.firstFault.isEmpty(), c.decodes);
    }
}

TEST(HistoryFileFormatTest, AcceptsAnySchemaVersionAndRejectsOtherTopLevels) {
    const QString good = R"({"createdAt":"2025-03-01T10:00:00Z","id":"A0B1C2D3-E4F5-4A6B-8C7D-9E0F1A2B3C4D",)"
                         R"("output":"o","reason":"initial","tone":"casual"})";
    // The schema version has to be a number, but its value does not influence decoding.
    for (int schemaVersion : {1, 7}) {
        EXPECT_EQ(decodeHistoryFile(archiveWith(good, schemaVersion)).sessions.size(), 2);
    }
    // Faults at the top level throw, unlike a bad session, which is merely skipped. A bare [] is
    // missing from this list because it counts as an empty legacy file.
    for (const char* data :
         {"", "{", "null", R"({"sessions":[]})", R"({"schemaVersion":2})",
          R"({"schemaVersion":"2","sessions":[]})", R"({"schemaVersion":2,"sessions":{}})"}) {
        EXPECT_THROW(decodeHistoryFile(data), DecodingError) << data;
    }
}

// The direct reader takes the archives the program writes, in any spacing and key order, and gives
// exactly what the JSON tree gives; anything else it leaves to the tree.
TEST(HistoryFileFormatTest, TheDirectReaderAgreesWithTheJsonTree) {
    const QDateTime created(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC);
    // The first text is split into two literals because a hex escape takes in every hex digit
    // after it: written in one piece, the "ca" of "caf" would become part of \xBF.
    const QList<RewriteHistorySession> written{
        {QUuid::createUuid(),
         "u",
         QString::fromUtf8("\xEF\xBB\xBF"
                           "caf\u00e9 \"q\" \\ \t\n \x01 \U0001F600"),
         created,
         created.addSecs(5),
         {RewriteVersion{QUuid::createUuid(), RewriteTone::concise, "\r\f\b\u2028", created.addSecs(5),
                         RewriteGenerationReason::toneChange}}},
        {QUuid::createUuid(), "other", "", created, created, {}},
    };
    const QByteArray archive = encodeHistoryArchive(written);
    // The same data without any white space, to show that the direct reader does not depend on the
    // encoder's layout.
    const QByteArray compact = QJsonDocument::fromJson(archive).toJson(QJsonDocument::Compact);

    // Keys are out of sorted order and spacing is uneven. In the raw literal the backslashes reach
    // the reader as JSON escapes.
    const QByteArray version =
        R"({ "tone" : "fixGrammar", "reason":"regenerate", "output":"caf\u00e9 \/ \b\n", )"
        R"("id":"a0b1c2d3-e4f5-4a6b-8c7d-9e0f1a2b3c4d", "createdAt":"2025-03-01T10:00:00Z" })";
    // `originalText` is inserted as raw JSON, so a string needs its own quotes. `more` lands
    // behind the session's last member and has to begin with a comma.
    const auto archiveOf = [&](const QByteArray& originalText, const QByteArray& more = {}) {
        return QByteArray(R"({ "sessions" : [ { "versions" : [ )") + version +
               R"( ], "userId":"u", "updatedAt":"2025-03-01T10:00:00Z", "originalText":)" + originalText +
               R"(, "id":"A0B1C2D3-E4F5-4A6B-8C7D-9E0F1A2B3C4E", "createdAt":"2025-03-01T09:00:00Z")" + more +
               "}\n],\n\t\"schemaVersion\" : 2 }\r\n";
    };
    struct Case {
        QByteArray data;
        bool direct;
    };
    const Case cases[] = {
        {archive, true},
        {compact, true},
        {R"({"schemaVersion":2,"sessions":[]})", true},
        {archiveOf(R"("t \u00FC")"), true},
        {archiveOf("\"t \xC3\xBC\""), true},
        {archiveOf(R"("\ud83d\ude00")"), false},
        {archiveOf(R"("t")", R"(, "extra":1)"), false},
        {archiveOf(R"("t")", R"(, "userId":"v")"), false},
        {archiveOf("null"), false},
        {archiveOf("\"t \xFF\""), false},
        {archiveOf(R"("t")").replace("09:00:00Z", "09:00:00.5Z"), false},
        {archiveOf(R"("t")").replace("\"schemaVersion\" : 2", "\"schemaVersion\" : 2.0"), false},
        {"[]", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readHistoryArchive(c.data).has_value(), c.direct) << c.data.toStdString();
        // Turns a decode into one comparable tuple, whether it returns or throws: the error's
        // description with empty results, or an empty string with the real ones. Both branches
        // must deduce the same tuple type, hence the spelled-out QList and qsizetype.
        const auto outcome = [&](DecodedHistoryFile (*decode)(const QByteArray&)) {
            try {
                const DecodedHistoryFile decoded = decode(c.data);
                return std::make_tuple(QString(), decoded.form, decoded.sessions, decoded.skippedRecords);
            } catch (const DecodingError& error) {
                return std::make_tuple(error.description(), DecodedHistoryFile::Form::archive,
                                       QList<RewriteHistorySession>(), qsizetype(0));
            }
        };
        EXPECT_EQ(outcome(&decodeHistoryFile), outcome(&decodeHistoryJson)) << c.data.toStdString();
    }
    // Agreement alone would not notice both decoders being wrong in the same way, so the result is
    // also held against the sessions that were written.
    EXPECT_EQ(decodeHistoryFile(archive).sessions, written);
}

// The texts passed over hold what could end a string or a session early: escaped quotes,
// backslashes before a closing quote, braces.
TEST(HistoryFileFormatTest, TheNewestSessionsAreReadWhole) {
    const QDateTime start(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC);
    // Creation time is the same for each session, so the choice of the newest can rest just on
    // `updatedAt`, set in seconds after `start`.
    const auto session = [&](int updatedAfter, const char* originalText, const char* output) {
        return RewriteHistorySession{
            QUuid::createUuid(),
            "u",
            QString::fromUtf8(originalText),
            start,
            start.addSecs(updatedAfter),
            {RewriteVersion{QUuid::createUuid(), RewriteTone::polish, QString::fromUtf8(output),
                            start.addSecs(updatedAfter), RewriteGenerationReason::initial}}};
    };
    const QList<RewriteHistorySession> written{
        session(3, "ends in a backslash \\", "\\\""),
        session(9, "say \"hi\" }, {", "\"quoted\" \\\"]"),
        session(1, "caf\u00e9\n\t", "\U0001F600"),
        session(9, "same time, stored later", "\\"),
        session(5, "five", "}]"),
    };
    const QByteArray archive = encodeHistoryArchive(written);
    struct Case {
        qsizetype count;
        QList<qsizetype> read;  // positions in `written`
    };
    // The update offsets are 3, 9, 1, 9 and 5. For a count of 1 the tie at 9 goes to the session
    // stored first, position 1. For 4, the offsets 9, 9, 5 and 3 are chosen but come back in
    // stored order, 0, 1, 3, 4, not newest first. A count of 0 gives an empty list, and one beyond
    // the end gives them all.
    const Case cases[] = {
        {0, {}}, {1, {1}}, {2, {1, 3}}, {3, {1, 3, 4}}, {4, {0, 1, 3, 4}}, {9, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        QList<RewriteHistorySession> expected;
        for (qsizetype position : c.read) {
            expected.append(written[position]);
        }
        EXPECT_EQ(readNewestOfHistoryArchive(archive, c.count), expected) << c.count;
    }
    // A legacy array, an archive that has lost its closing brace and one with a trailing comma
    // yield no value at all, not a partial list.
    for (const QByteArray& unread : {QByteArray("[]"), archive.chopped(3), archive + ","}) {
        EXPECT_FALSE(readNewestOfHistoryArchive(unread, 2)) << unread.toStdString();
    }
}

TEST(HistoryFileFormatTest, LegacyItemsBecomeSessionsWithOneInitialVersion) {
    // A top-level array marks the legacy form. The first item has no "input" and the third no
    // "output"; the former is allowed, the latter costs the record.
    const QByteArray legacy = R"([
        {"id":"11111111-2222-4333-8444-555555555555","userId":"u1","tone":"fixGrammar","output":"Fixed.",
         "createdAt":"2024-01-02T03:04:05Z"},
        {"id":"11111111-2222-4333-8444-666666666666","userId":"u2","tone":"concise","input":"long text",
         "output":"short","createdAt":"2024-01-03T03:04:05Z"},
        {"id":"11111111-2222-4333-8444-777777777777","userId":"u2","tone":"concise","createdAt":"2024-01-03T03:04:05Z"}
    ])";
    const DecodedHistoryFile decoded = decodeHistoryFile(legacy);
    EXPECT_EQ(decoded.form, DecodedHistoryFile::Form::legacy);
    EXPECT_EQ(decoded.skippedRecords, 1);  // the item without "output"
    ASSERT_EQ(decoded.sessions.size(), 2);

    const RewriteHistorySession& first = decoded.sessions[0];
    EXPECT_EQ(first.id, QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555")));
    EXPECT_EQ(first.userId, "u1");
    EXPECT_EQ(first.originalText, "");
    EXPECT_EQ(first.createdAt, at("2024-01-02T03:04:05Z"));
    // Legacy items carry a single date, which serves the session's creation and update as well as
    // its version.
    EXPECT_EQ(first.updatedAt, first.createdAt);
    ASSERT_EQ(first.versions.size(), 1);
    EXPECT_EQ(first.versions[0].tone, RewriteTone::polish);
    EXPECT_EQ(first.versions[0].output, "Fixed.");
    EXPECT_EQ(first.versions[0].reason, RewriteGenerationReason::initial);
    EXPECT_EQ(first.versions[0].createdAt, first.createdAt);
    // The version gets an id of its own instead of sharing the session's.
    EXPECT_NE(first.versions[0].id, first.id);
    EXPECT_EQ(decoded.sessions[1].originalText, "long text");

    EXPECT_TRUE(decodeHistoryFile("[]").sessions.isEmpty());
}

}  // namespace
}  // namespace tavlen
