/*
 * Drives a history store against a real file in a temporary folder and compares three views of the
 * history: what the store holds in memory, what it announces by signal, and what a fresh decode of
 * the file gives. The fixture owns the folder, the path and a settable clock. A test puts any
 * starting file in place first, then opens the store, which waits for loading to finish. The
 * store's changes are coroutines, run to their end with QCoro::waitFor before their result or the
 * file is checked. The second fixture starts from four stored sessions of two users, for
 * searching, lookup, deletion and recording.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "model/HistoryFileFormat.h"
#include "stores/HistoryStore.h"
#include "tests/DideDor/no_descriptors_left.h"

namespace tavlen {
namespace {

QDateTime at(int hour, int minute, int second) {
    return QDateTime(QDate(2025, 3, 1), QTime(hour, minute, second), Qt::UTC);
}

// The id is random, so two sessions made with the same text and time still compare as different.
// Created and updated times start equal; a later difference comes from the store.
RewriteHistorySession makeSession(const char* user, const char* original, QDateTime updatedAt,
                                  QList<RewriteVersion> versions = {}) {
    return RewriteHistorySession{
        QUuid::createUuid(), QString::fromLatin1(user), QString::fromLatin1(original), updatedAt,
        updatedAt,           std::move(versions)};
}

// Every version carries the same 9:00 time, so it cannot decide the order of search results.
RewriteVersion makeVersion(RewriteTone tone, RewriteGenerationReason reason, const char* output) {
    return RewriteVersion{QUuid::createUuid(), tone, QString::fromLatin1(output), at(9, 0, 0), reason};
}

// A missing or unreadable file gives empty bytes, the same as an empty file, so a test that must
// tell them apart asks QFile::exists.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs it; a failed assertion leaves only this function, not the
// test that called it.
void writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    // Opened to group and others on purpose, so that a later ownerOnly check passes only if the
    // store's own save narrowed the permissions.
    file.setPermissions(file.permissions() | QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

// Qt on Unix reports the current user's rights next to the owner's, so a file with mode 0600 shows
// the User bits too. They are masked out, and what remains must be exactly read and write for the
// owner.
bool ownerOnly(const QString& path) {
    const QFileDevice::Permissions userBits =
        QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    return (QFile::permissions(path) & ~userBits) == (QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

class HistoryStoreTest : public testing::Test {
protected:
    std::unique_ptr<HistoryStore> openStore() {
        // The clock reads the fixture's member on each call, so a test can move the time after
        // opening. The store must therefore not outlive the fixture.
        auto store = std::make_unique<HistoryStore>(path, [this] { return now; });
        QCoro::waitFor(store->whenLoaded());
        return store;
    }
    QStringList corruptCopies() const {
        return QDir(dir.path()).entryList({"history.json.corrupt-*"}, QDir::Files, QDir::Name);
    }
    // Reads the file anew without asking the store, so a change that stayed in memory shows up as
    // a difference.
    QList<RewriteHistorySession> onDisk() const { return decodeHistoryFile(readFile(path)).sessions; }

    // Members are initialised in this order, and the path is built from the folder, so the folder
    // must stay first.
    QTemporaryDir dir;
    QString path = dir.filePath("history.json");
    QDateTime now = at(12, 0, 0);
};

TEST_F(HistoryStoreTest, WithoutAFileStartsEmptyAndWritesOnlyOnTheFirstRecord) {
    auto store = openStore();
    EXPECT_TRUE(store->sessions().isEmpty());
    // Loading alone must not create the file.
    EXPECT_FALSE(QFile::exists(path));

    const QUuid id = QUuid::createUuid();
    EXPECT_EQ(QCoro::waitFor(store->recordVersion("Out.", RewriteTone::casual,
                                                  RewriteGenerationReason::initial, id, "u1", "in")),
              HistoryChange::saved);
    const QFileDevice::Permissions userBits =
        QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    EXPECT_EQ(QFile::permissions(path) & ~userBits, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ASSERT_EQ(onDisk().size(), 1);
    EXPECT_EQ(onDisk()[0], store->sessions()[0]);
    EXPECT_EQ(onDisk()[0].createdAt, now);
}

TEST_F(HistoryStoreTest, ListsTheNewestSessionsBeforeTheWholeFileIsRead) {
    QList<RewriteHistorySession> written;
    QList<QUuid> writtenIds;
    // Stored oldest first, one second apart, so the newest are at the end of the list.
    for (int second = 0; second < 130; ++second) {
        written.append(makeSession("u1", "text", at(9, 0, 0).addSecs(second)));
        writtenIds.append(written.last().id);
    }
    // A result that tests true means the write failed.
    ASSERT_FALSE(HistoryFile::write(path, written));

    // Built directly because openStore would return only after loading, when the first list has
    // already been announced. Even here, a list announced inside the constructor would be missed
    // and the comparison would fail.
    HistoryStore store(path, [this] { return now; });
    std::vector<std::pair<QList<QUuid>, bool>> lists;  // the ids of each list shown, and whether loaded
    QObject::connect(&store, &HistoryStore::sessionsChanged, [&] {
        QList<QUuid> ids;
        for (const RewriteHistorySession& session : store.sessions()) {
            ids.append(session.id);
        }
        lists.emplace_back(ids, store.isLoaded());
    });
    QCoro::waitFor(store.whenLoaded());

    // Of 130 sessions, mid(30) keeps indexes 30 to 129, the newest hundred. They come first,
    // marked as not yet loaded, and the full list follows; both keep the stored order.
    const decltype(lists) expected{{writtenIds.mid(30), false}, {writtenIds, true}};
    EXPECT_EQ(lists, expected);
    EXPECT_EQ(store.sessions(), written);
}

TEST_F(HistoryStoreTest, ALegacyListIsConvertedAndSavedAtOnce) {
    writeFile(path, R"([{"id":"11111111-2222-4333-8444-555555555555","userId":"u1","tone":"concise",
                         "output":"short","createdAt":"2024-01-03T03:04:05Z"}])");
    openStore().reset();  // closing waits for the pending write

    // Nothing was recorded, so the narrowed permissions and the new form below can only come from
    // the save that loading started.
    EXPECT_TRUE(ownerOnly(path));
    const QByteArray saved = readFile(path);
    EXPECT_TRUE(saved.startsWith("{\n    \"schemaVersion\": 2,"));
    const QList<RewriteHistorySession> sessions = onDisk();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions[0].id, QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555")));
    // The old entry has an output but no original text, which becomes an empty string.
    EXPECT_EQ(sessions[0].originalText, "");
    EXPECT_TRUE(corruptCopies().isEmpty());
}

TEST_F(HistoryStoreTest, ADamagedFileIsSetAsideAndWhatDecodesSurvives) {
    const RewriteHistorySession good = makeSession("u1", "kept", at(10, 0, 0));
    QByteArray partlyBad = encodeHistoryArchive({good, makeSession("u1", "bad", at(10, 0, 0))});
    // A number where text belongs leaves valid JSON with one session that does not decode. The
    // match depends on the encoder's exact spacing; were it to change, nothing would be replaced
    // and the check for a set-aside copy would fail.
    partlyBad.replace("\"originalText\": \"bad\"", "\"originalText\": 7");
    struct Case {
        const char* name;
        QByteArray content;
        QList<RewriteHistorySession> survivors;
    };
    const Case cases[] = {
        {"not JSON", "{\"schemaVersion\": 2, \"sess", {}},
        {"neither form", R"({"sessions":"none"})", {}},
        {"one bad session", partlyBad, {good}},
    };
    for (const Case& c : cases) {
        // Each case needs an empty folder, since the clock stands still and the copy of the case
        // before would carry the same name. This removes the folder itself, so it is made again.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        writeFile(path, c.content);
        {
            auto store = openStore();
            EXPECT_EQ(store->sessions(), c.survivors) << c.name;
            // The suffix is the fixture's clock, 12:00:00 on 1 March 2025 in UTC. An assertion,
            // because the lines below index the first copy.
            ASSERT_EQ(corruptCopies(), QStringList{"history.json.corrupt-20250301T120000Z"}) << c.name;
            EXPECT_EQ(readFile(dir.filePath(corruptCopies()[0])), c.content) << c.name;
            // Where it went is known, to tell the user.
            EXPECT_EQ(store->damagedFileKeptAs(), dir.filePath(corruptCopies()[0])) << c.name;

            QCoro::waitFor(store->recordVersion("new", RewriteTone::casual, RewriteGenerationReason::initial,
                                                QUuid::createUuid(), "u1", "new"));
        }
        // The survivors plus the session just recorded: two for the partly bad file, one for the
        // others.
        EXPECT_EQ(onDisk().size(), c.survivors.size() + 1) << c.name;
        EXPECT_EQ(readFile(dir.filePath(corruptCopies()[0])), c.content) << c.name;
    }
}

// The store reads through this on its worker thread, which could not even be started without a
// descriptor: the read is tried here, where the thread's own need for one does not get in the way.
TEST_F(HistoryStoreTest, AFileThatCannotBeOpenedIsNeitherSetAsideNorOverwritten) {
    const QByteArray written = encodeHistoryArchive({makeSession("u1", "kept", at(10, 0, 0))});
    writeFile(path, written);
    HistoryFile::Loaded loaded;
    {
        // Held only for the load. The checks after the block open files and folders themselves and
        // need descriptors again.
        const didedor::testing::NoDescriptorsLeft noDescriptors;
        loaded = HistoryFile::load(path, now);
    }
    // Failing to open says nothing about the content, which may be intact. So, unlike damage, it
    // leads to no copy, no save and a ban on writing.
    EXPECT_TRUE(loaded.readFailure);
    EXPECT_FALSE(loaded.mayWrite);
    EXPECT_FALSE(loaded.needsSave);
    EXPECT_FALSE(loaded.setAsideAs);
    EXPECT_TRUE(corruptCopies().isEmpty());
    EXPECT_EQ(readFile(path), written);
}

TEST_F(HistoryStoreTest, ChangesInQuickSuccessionAllReachTheFile) {
    auto store = openStore();
    // A QCoro task starts running when called, so all six changes are under way before the first
    // is waited for.
    std::vector<QCoro::Task<HistoryChange>> saves;
    for (int i = 0; i < 6; ++i) {
        saves.push_back(store->recordVersion(QString::number(i), RewriteTone::casual,
                                             RewriteGenerationReason::initial, QUuid::createUuid(), "u1",
                                             "in"));
    }
    for (QCoro::Task<HistoryChange>& save : saves) {
        EXPECT_EQ(QCoro::waitFor(std::move(save)), HistoryChange::saved);
    }
    EXPECT_EQ(onDisk(), store->sessions());
    EXPECT_EQ(onDisk().size(), 6);
}

TEST_F(HistoryStoreTest, AFailedWriteIsReportedAsAFailure) {
    // The parent folder does not exist, so the file cannot be created. The path must change before
    // the store is opened with it.
    path = dir.filePath("missing-folder/history.json");
    auto store = openStore();
    QSignalSpy failures(store.get(), &HistoryStore::saveFailed);
    const QUuid id = QUuid::createUuid();

    EXPECT_EQ(QCoro::waitFor(store->recordVersion("x", RewriteTone::casual, RewriteGenerationReason::initial,
                                                  id, "u1", "x")),
              HistoryChange::saveFailed);
    EXPECT_EQ(store->sessions().size(), 1);  // the change stays in memory for the next save
    // The deletion takes effect in memory although its save fails. Clearing then finds nothing
    // left for the user and attempts no write, which makes two failures in all, not three.
    EXPECT_EQ(QCoro::waitFor(store->deleteSession(id, "u1")), HistoryChange::saveFailed);
    EXPECT_EQ(QCoro::waitFor(store->clearSessions("u1")), HistoryChange::unchanged);
    EXPECT_EQ(failures.count(), 2);
}

class HistoryStoreQueriesTest : public HistoryStoreTest {
protected:
    // Tests refer to these sessions by index. 1 and 3 share a time to test ties; 2 has the text of
    // 0 but another user, so a search that crossed users would return it.
    void SetUp() override {
        sessions = {
            makeSession(
                "u1", "plain words", at(10, 0, 0),
                {makeVersion(RewriteTone::improvePrompt, RewriteGenerationReason::initial, "Better prompt")}),
            makeSession(
                "u1", "second", at(11, 0, 0),
                {makeVersion(RewriteTone::polish, RewriteGenerationReason::toneChange, "Polished Out")}),
            makeSession("u2", "plain words", at(12, 0, 0),
                        {makeVersion(RewriteTone::polish, RewriteGenerationReason::toneChange, "x")}),
            makeSession("u1", "tie with second", at(11, 0, 0),
                        {makeVersion(RewriteTone::casual, RewriteGenerationReason::regenerate, "Hey")}),
        };
        writeFile(path, encodeHistoryArchive(sessions));
        store = openStore();
    }
    QList<QUuid> ids(const QList<RewriteHistorySession>& list) const {
        QList<QUuid> result;
        for (const RewriteHistorySession& s : list) {
            result.append(s.id);
        }
        return result;
    }
    // Looks indexes up in the list as first written, which the store's later changes do not touch.
    QList<QUuid> idsOf(std::initializer_list<int> indexes) const {
        QList<QUuid> result;
        for (int i : indexes) {
            result.append(sessions[i].id);
        }
        return result;
    }

    QList<RewriteHistorySession> sessions;
    // Destroyed before the base fixture's clock, path and folder, which it may still use while
    // closing.
    std::unique_ptr<HistoryStore> store;
};

TEST_F(HistoryStoreQueriesTest, SearchMatchesTextToneAndReasonNewestFirst) {
    struct Case {
        const char* user;
        const char* query;
        std::initializer_list<int> expected;
    };
    // Words for tone and reason match as well as the texts: "tone changed" finds 1 by its reason,
    // and not 2, which has the same reason but belongs to u2. Blanks around a query are dropped,
    // and a query of blanks alone lists everything the user has.
    const Case cases[] = {
        {"u1", "", {1, 3, 0}},  // equal updatedAt keeps the stored order
        {"u1", " \n\t ", {1, 3, 0}},    {"u2", "", {2}},          {"u1", "tone changed", {1}},
        {"u1", "polish", {1}},          {"u1", "PROMPT", {0}},    {"u1", "regenerated", {3}},
        {"u1", "initial REWRITE", {0}}, {"u1", "  plain  ", {0}}, {"u1", "OUT", {1}},
        {"u1", "casual", {3}},          {"u1", "nowhere", {}},    {"nobody", "", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ids(store->sessions(c.user, c.query)), idsOf(c.expected))
            << c.user << " '" << c.query << "'";
    }
}

TEST_F(HistoryStoreQueriesTest, LookupAndDeletionStayWithinTheirUser) {
    EXPECT_EQ(store->session(sessions[2].id, "u2"), sessions[2]);
    EXPECT_EQ(store->session(sessions[2].id, "u1"), std::nullopt);

    const QByteArray before = readFile(path);
    EXPECT_EQ(QCoro::waitFor(store->deleteSession(sessions[2].id, "u1")), HistoryChange::unchanged);
    EXPECT_EQ(QCoro::waitFor(store->deleteSession(QUuid::createUuid(), "u1")), HistoryChange::unchanged);
    EXPECT_EQ(QCoro::waitFor(store->clearSessions("nobody")), HistoryChange::unchanged);
    // Requests that match nothing must leave the file byte for byte as it was.
    EXPECT_EQ(readFile(path), before);

    EXPECT_EQ(QCoro::waitFor(store->deleteSession(sessions[1].id, "u1")), HistoryChange::saved);
    // Without a user the store lists everyone's sessions in stored order, not newest first: 0 from
    // 10:00 stands before 2 from 12:00.
    EXPECT_EQ(ids(store->sessions()), idsOf({0, 2, 3}));
    EXPECT_EQ(ids(onDisk()), idsOf({0, 2, 3}));

    EXPECT_EQ(QCoro::waitFor(store->clearSessions("u1")), HistoryChange::saved);
    EXPECT_EQ(ids(onDisk()), idsOf({2}));
}

TEST_F(HistoryStoreQueriesTest, RecordingAppendsToTheUsersSessionOrStartsOne) {
    // Searched before the change, so the answers after it show that the search follows the list.
    EXPECT_EQ(ids(store->sessions("u1", "")), idsOf({1, 3, 0}));
    EXPECT_TRUE(store->sessions("u1", "again").isEmpty());
    // The open store sees the new time through its clock.
    now = at(13, 0, 0);
    QSignalSpy changed(store.get(), &HistoryStore::sessionsChanged);
    QCoro::waitFor(store->recordVersion("Again", RewriteTone::concise, RewriteGenerationReason::regenerate,
                                        sessions[0].id, "u1", "ignored"));
    EXPECT_EQ(changed.count(), 1);
    const RewriteHistorySession regenerated = *store->session(sessions[0].id, "u1");
    // The session already exists, so the original text passed with the new version is not taken.
    EXPECT_EQ(regenerated.originalText, "plain words");
    EXPECT_EQ(regenerated.createdAt, sessions[0].createdAt);
    EXPECT_EQ(regenerated.updatedAt, now);
    ASSERT_EQ(regenerated.versions.size(), 2);
    EXPECT_EQ(regenerated.versions[1].output, "Again");
    EXPECT_EQ(regenerated.versions[1].reason, RewriteGenerationReason::regenerate);
    EXPECT_EQ(regenerated.latestVersion()->output, "Again");
    // Session 0 moved from 10:00 to 13:00 and now leads the two from 11:00.
    EXPECT_EQ(ids(store->sessions("u1", "")), idsOf({0, 1, 3}));
    EXPECT_EQ(ids(store->sessions("u1", "again")), idsOf({0}));

    // Another user's session id starts a new session for this user and leaves the other alone.
    QCoro::waitFor(store->recordVersion("Mine", RewriteTone::casual, RewriteGenerationReason::initial,
                                        sessions[2].id, "u1", "mine"));
    // Two sessions now share one id, so an id identifies a session only together with its user.
    EXPECT_EQ(store->session(sessions[2].id, "u2"), sessions[2]);
    EXPECT_EQ(store->session(sessions[2].id, "u1")->originalText, "mine");
    EXPECT_EQ(store->sessions().size(), 5);
    EXPECT_EQ(onDisk(), store->sessions());
}

}  // namespace
}  // namespace tavlen
