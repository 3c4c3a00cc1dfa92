/*
 * Runs a RewriteStore against a service double, an in-memory token vault and a scripted desktop,
 * and checks what it returns, shows, sends, saves and records. Rewrites need a session, so tests
 * call signIn() first: it puts a token issued by the service into the vault and lets the AuthStore
 * restore it. A rewrite then goes through the store to the service, and its outcome is read from
 * the store, the service's request log and the history. Tests of the tone settings build further
 * stores over the same settings file, as a new launch would.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "ManualClock.h"
#include "StoreTestSupport.h"
#include "services/NetworkError.h"
#include "stores/AuthStore.h"
#include "stores/HistoryStore.h"
#include "stores/RewriteStore.h"

namespace tavlen {
namespace {

// The result of a task, or the text of its failure. (Waiting on a task that fails before it first
// suspends would never return, so the failure is caught inside.)
QCoro::Task<QString> resultOrFailure(QCoro::Task<QString> task) {
    try {
        co_return co_await std::move(task);
    } catch (const LocalizedError& error) {
        // The prefix tells a failure from a rewrite in one string. Other exception types are not
        // caught here and leave through the task.
        co_return "failed: " + error.errorDescription();
    }
}

class RewriteStoreTest : public testing::Test {
protected:
    // The account is changed before the session is restored, so the restored user already carries
    // the change. The ASSERT only leaves this helper: a test goes on after a failed sign-in, with
    // the failure recorded.
    void signIn(const devserver::UserUpdate& change = {}) {
        service.control().updateUser(change);
        vault.stored = QString::fromStdString(service.control().issueSession().token);
        QCoro::waitFor(auth.restoreInitialSession());
        ASSERT_TRUE(auth.hasSession());
    }
    std::unique_ptr<RewriteStore> makeStore() {
        // The one desktop double fills two of the store's parameters, so a test sets up and
        // inspects a single object for both.
        return std::make_unique<RewriteStore>(auth, history, RewriteClient(service.baseUrl()), desktop,
                                              desktop, analytics, settings.settings);
    }
    // Runs a rewrite to its end and returns its result or the text of its failure.
    QString rewriteText(const QString& text, RewriteTone tone = RewriteTone::casual) {
        // Each call uses a new session id, so separate calls are separate history sessions.
        return QCoro::waitFor(resultOrFailure(
            store->rewrite(text, tone, QUuid::createUuid(), RewriteGenerationReason::initial)));
    }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. `auth` is built from the doubles above it, and makeStore() uses nearly everything
    // declared here, so `store` has to stay last.
    ServiceDouble service;
    TemporarySettings settings;
    MemoryTokenVault vault;
    RecordingAnalytics analytics;
    ManualClock clock;
    UrlCatcher browser;
    ScriptedDesktop desktop;
    AuthStore auth{service.authClient(), vault, browser.opener(), analytics, settings.settings, clock};
    QTemporaryDir historyDir;
    HistoryStore history{historyDir.filePath("history.json")};
    std::unique_ptr<RewriteStore> store = makeStore();
};

TEST_F(RewriteStoreTest, StreamsTheRewriteAndRecordsItInTheHistory) {
    signIn();
    QCoro::waitFor(history.whenLoaded());
    QStringList pieces;
    QString lastWhole;
    const QUuid sessionId = QUuid::createUuid();
    // The input has blanks at both ends to show below that they are stripped before sending and
    // recording. The callback writes to locals by reference, which holds because waitFor() does
    // not return before the rewrite has ended.
    const QString result = QCoro::waitFor(store->rewrite("  please fix this text  \n", RewriteTone::polish,
                                                         sessionId, RewriteGenerationReason::initial,
                                                         [&](const QString& whole, const QString& piece) {
                                                             EXPECT_TRUE(store->isStreaming());
                                                             pieces.append(piece);
                                                             lastWhole = whole;
                                                         }));

    EXPECT_GT(pieces.size(), 1);  // word by word
    // The callback gets the whole text so far and the piece just added, so the pieces joined must
    // give the last whole.
    EXPECT_EQ(lastWhole, pieces.join(QString()));
    EXPECT_EQ(store->rewrittenText(), lastWhole);
    // The store keeps the text as it was streamed; only the returned result is trimmed.
    EXPECT_EQ(result, lastWhole.trimmed());
    EXPECT_FALSE(result.isEmpty());
    EXPECT_FALSE(store->isStreaming());
    EXPECT_EQ(store->selectedTone(), RewriteTone::polish);
    // The saved name of RewriteTone::polish is "fixGrammar", not the enumerator's name, and the
    // request below carries the same name. Changing it would lose tones already saved.
    EXPECT_EQ(settings.settings.value(RewriteStore::lastToneKey).toString(), "fixGrammar");

    const auto requests = service.control().requests("/api/rewrite");
    ASSERT_EQ(requests.size(), 1u);
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(requests[0].body)).object();
    EXPECT_EQ(body.value("input").toString(), "please fix this text");
    EXPECT_EQ(body.value("tone").toString(), "fixGrammar");

    // The session may reach the history after the rewrite has returned, hence the wait. It is an
    // ASSERT because the next line indexes the first session.
    ASSERT_TRUE(waitUntil([&] { return history.sessions().size() == 1; }));
    const RewriteHistorySession session = history.sessions()[0];
    EXPECT_EQ(session.id, sessionId);
    EXPECT_EQ(session.userId, "user-1");
    EXPECT_EQ(session.originalText, "please fix this text");
    ASSERT_EQ(session.versions.size(), 1);
    EXPECT_EQ(session.versions[0].output, result);
    EXPECT_EQ(session.versions[0].tone, RewriteTone::polish);

    // Regenerating under the same session adds a version to it.
    QCoro::waitFor(store->rewrite("please fix this text", RewriteTone::concise, sessionId,
                                  RewriteGenerationReason::regenerate));
    ASSERT_TRUE(waitUntil([&] { return history.sessions()[0].versions.size() == 2; }));
    EXPECT_EQ(history.sessions().size(), 1);
}

TEST_F(RewriteStoreTest, RefusesWhatTheServiceMustNotSeeAndShowsWhatItRefuses) {
    devserver::UserUpdate unverified;
    unverified.emailVerified = false;
    devserver::UserUpdate quotaUsed;
    quotaUsed.quotaRemaining = 0;
    devserver::UserUpdate shortPlan;
    // The input of the last case, "eleven chars", is 12 characters long with its space, two over
    // this limit.
    shortPlan.maxInputChars = 10;
    struct Case {
        const char* name;
        std::optional<devserver::UserUpdate> user;  // none: signed out
        QString input;
        QString outcome;
        // False where the store refuses by itself, without a request; true where the request goes
        // out and the refusal is the service's answer.
        bool reachesService;
    };
    const Case cases[] = {
        {"signed out", std::nullopt, "text", "failed: Log in before rewriting text.", false},
        {"unverified e-mail", unverified, "text", "failed: Verify your email before rewriting text.", false},
        {"empty input", devserver::UserUpdate{}, " \n\t ", "failed: Select some text first.", false},
        {"quota of zero", quotaUsed, "text",
         "failed: You have used all the rewrites of your plan for this month.", true},
        {"longer than the plan allows", shortPlan, "eleven chars",
         "failed: This text is too long for your plan: at most 10 characters.", true},
    };
    for (const Case& c : cases) {
        // The reset empties the request log, so the count at the end of the loop belongs to this
        // case alone. Signing out next gives the case without a user its starting state and keeps
        // one case's session out of the next.
        service.control().reset();
        QCoro::waitFor(auth.signOut());
        if (c.user) {
            signIn(*c.user);
        }
        EXPECT_EQ(rewriteText(c.input), c.outcome) << c.name;
        // mid(8) cuts off "failed: ", which is eight characters long, and leaves the message the
        // store shows.
        EXPECT_EQ(store->errorMessage(), c.outcome.mid(8)) << c.name;
        EXPECT_FALSE(store->isStreaming()) << c.name;
        EXPECT_EQ(service.control().requests("/api/rewrite").size(), c.reachesService ? 1u : 0u) << c.name;
    }
    // Neither the store's own refusals nor the service's leave anything in the history.
    EXPECT_TRUE(history.sessions().isEmpty());
}

TEST_F(RewriteStoreTest, AQuotaFailureOffersTheUpgrade) {
    devserver::UserUpdate quotaUsed;
    quotaUsed.quotaRemaining = 0;
    signIn(quotaUsed);
    std::optional<NetworkError::Kind> failure;
    // The kind of the error is needed here, not its text, so resultOrFailure() will not do. The
    // catch sits inside the coroutine for the reason given there. The lambda's captures stay valid
    // because the temporary closure lives until the full expression, waitFor() included, is over.
    QCoro::waitFor([&]() -> QCoro::Task<> {
        try {
            co_await store->rewrite("text", RewriteTone::casual, QUuid::createUuid(),
                                    RewriteGenerationReason::initial);
        } catch (const NetworkError& error) {
            failure = error.kind();
        }
    }());
    EXPECT_EQ(failure, NetworkError::Kind::paymentRequired);
}

TEST_F(RewriteStoreTest, ARefusedSessionEndsItAndSaysWhy) {
    signIn();
    // Copied now, because the refused rewrite ends the session; the end of the test needs the old
    // token again.
    const QString token = *auth.token();
    service.control().script("/api/rewrite",
                             {answer(401, R"({"error":{"message":"Your session has expired."}})")});
    // The user sees the app's own wording, with the advice to log in, and not the message in the
    // service's answer.
    EXPECT_EQ(rewriteText("some text"), "failed: Your session has expired. Log in again.");
    EXPECT_FALSE(auth.hasSession());
    // The stored token goes as well, or the next launch would try to restore the refused session.
    EXPECT_EQ(vault.stored, std::nullopt);
    EXPECT_EQ(auth.errorMessage(), "Your session has expired. Log in again.");
    EXPECT_EQ(analytics.resets, 1);
    // An empty list proves something only once loading is over; before that it could just mean
    // that nothing has been read yet.
    QCoro::waitFor(history.whenLoaded());
    EXPECT_TRUE(history.sessions().isEmpty());

    // A refusal of a token the session no longer holds leaves the new session alone.
    signIn();
    auth.endExpiredSession(token);
    EXPECT_TRUE(auth.hasSession());
}

TEST_F(RewriteStoreTest, AnEmptyRewriteIsAFailureAndIsNotRecorded) {
    signIn();
    devserver::ScriptedResponse blank;
    // The stream delivers two blanks, a line break and a blank, then ends normally. Text did
    // arrive, so the failure comes from its being blank, not from a missing answer.
    blank.stream.lines =
        std::vector<std::string>{R"(data: {"choices":[{"delta":{"content":"  \n "}}]})", "data: [DONE]"};
    service.control().script("/api/rewrite", {blank});
    EXPECT_EQ(rewriteText("some text"), "failed: The rewrite came back empty.");
    // The blank text stays in the store as streamed, even though the rewrite failed.
    EXPECT_EQ(store->rewrittenText(), "  \n ");
    QCoro::waitFor(history.whenLoaded());
    EXPECT_TRUE(history.sessions().isEmpty());
}

TEST_F(RewriteStoreTest, CapturingNeedsThePermissionAndSomeText) {
    struct Case {
        bool trusted;
        std::optional<QString> selection;
        QString outcome;
        QString selectedText;
    };
    // The cases share one store, so their order counts. The second keeps its blank selection
    // although the capture fails; the third then expects an empty text, which shows that a capture
    // without a selection clears the earlier one.
    const Case cases[] = {
        {true, QString("  Hello  "), "  Hello  ", "  Hello  "},
        {true, QString(" \n "), "failed: Select some text first.", " \n "},
        {true, std::nullopt, "failed: Select some text first.", ""},
        {false, QString("Hello"), "failed: Enable Accessibility permission for Tavlen Text.", ""},
    };
    for (const Case& c : cases) {
        desktop.trusted = c.trusted;
        desktop.selection = c.selection;
        EXPECT_EQ(QCoro::waitFor(resultOrFailure(store->captureSelection(true))), c.outcome);
        EXPECT_EQ(store->selectedText(), c.selectedText);
        EXPECT_EQ(store->hasAccessibilityPermission(), c.trusted);
    }
}

TEST_F(RewriteStoreTest, PermissionEventsFollowTheRequest) {
    struct Step {
        bool prompt;
        bool trusted;
        QStringList newEvents;
    };
    // Each step builds on the ones before. A prompt without the permission opens a request, and
    // the next check without a prompt closes it with one denied or granted event. The fourth step
    // is therefore silent: the third already reported the denial. The seventh prompts while the
    // permission is held, which opens no request, so the eighth has nothing to report.
    const Step steps[] = {
        {false, false, {}},
        {true, false, {"accessibility_permission_requested"}},
        {false, false, {"accessibility_permission_denied"}},
        {false, false, {}},
        {true, false, {"accessibility_permission_requested"}},
        {false, true, {"accessibility_permission_granted"}},
        {true, true, {}},
        {false, true, {}},
    };
    for (const Step& step : steps) {
        // Events pile up over the steps, so only those added after this point are compared.
        const qsizetype before = analytics.events.size();
        desktop.trusted = step.trusted;
        EXPECT_EQ(store->checkAccessibilityPermission(step.prompt), step.trusted);
        EXPECT_EQ(analytics.events.mid(before), step.newEvents);
    }
    // The desktop is asked once per step with the step's own flag, even in the seventh, where the
    // permission is already there.
    EXPECT_EQ(desktop.prompts, (QList<bool>{false, true, false, false, true, false, true, false}));
}

TEST_F(RewriteStoreTest, EnabledTonesAndTheLastToneComeFromTheSettings) {
    using T = RewriteTone;
    struct Case {
        QVariant enabled;
        QVariant lastTone;
        QList<RewriteTone> tones;
        RewriteTone selected;
        RewriteTone preferred;
    };
    const QList<RewriteTone> all{allRewriteTones.begin(), allRewriteTones.end()};
    // With nothing usable saved, all tones are on and improvePrompt is selected; "polish" and
    // "Casual" are no saved names, and 42 is no list. The third case saves concise before
    // fixGrammar but gets polish first, so the store's own order wins. There casual stays selected
    // though it is not enabled, and the preferred tone falls back to polish, the first enabled
    // one.
    const Case cases[] = {
        {QVariant(), QVariant(), all, T::improvePrompt, T::improvePrompt},
        {QStringList{"polish", "Casual"}, QVariant(), all, T::improvePrompt, T::improvePrompt},
        {QStringList{"concise", "fixGrammar"}, "casual", {T::polish, T::concise}, T::casual, T::polish},
        {QStringList{"concise"}, "concise", {T::concise}, T::concise, T::concise},
        {42, "nonsense", all, T::improvePrompt, T::improvePrompt},
    };
    for (const Case& c : cases) {
        settings.settings.clear();
        // An invalid QVariant stands for a key that was never written, so it is left out instead
        // of being saved as an empty value.
        if (c.enabled.isValid()) {
            settings.settings.setValue(RewriteStore::enabledTonesKey, c.enabled);
        }
        if (c.lastTone.isValid()) {
            settings.settings.setValue(RewriteStore::lastToneKey, c.lastTone);
        }
        // Pending values are written out before a second QSettings opens the same file. The store
        // built on it is new for each case, so no tone remembered from an earlier case can decide
        // the result.
        settings.settings.sync();
        QSettings reread(settings.dir.filePath("settings.ini"), QSettings::IniFormat);
        RewriteStore reader(auth, history, RewriteClient(service.baseUrl()), desktop, desktop, analytics,
                            reread);
        EXPECT_EQ(reader.orderedEnabledTones(), c.tones) << c.enabled.toString().toStdString();
        EXPECT_EQ(reader.selectedTone(), c.selected);
        EXPECT_EQ(reader.preferredTone(), c.preferred);
    }
}

TEST_F(RewriteStoreTest, DisablingAToneKeepsAtLeastOneAndTheRememberedToneComesBack) {
    // Selecting casual makes it the remembered tone. Disabling it only moves the preferred tone to
    // the first enabled one; the memory stays, so enabling it again brings it back.
    store->selectTone(RewriteTone::casual);
    store->setTone(RewriteTone::casual, false);
    EXPECT_EQ(store->preferredTone(), RewriteTone::improvePrompt);
    store->setTone(RewriteTone::casual, true);
    EXPECT_EQ(store->preferredTone(), RewriteTone::casual);

    // The first four calls each switch a tone off. When concise comes last it is the only one
    // left, so that call must change nothing.
    for (RewriteTone tone : {RewriteTone::improvePrompt, RewriteTone::polish, RewriteTone::professional,
                             RewriteTone::casual, RewriteTone::concise}) {
        store->setTone(tone, false);
    }
    EXPECT_EQ(store->orderedEnabledTones(), QList<RewriteTone>{RewriteTone::concise});
    settings.settings.sync();
    QSettings reread(settings.dir.filePath("settings.ini"), QSettings::IniFormat);
    RewriteStore relaunched(auth, history, RewriteClient(service.baseUrl()), desktop, desktop, analytics,
                            reread);
    // The remaining tone is saved too: a new store that reads the settings finds concise alone,
    // not the full default list.
    EXPECT_EQ(relaunched.orderedEnabledTones(), QList<RewriteTone>{RewriteTone::concise});
}

TEST_F(RewriteStoreTest, CopiesToTheClipboardAndForwardsTheUndoKeystroke) {
    QGuiApplication::clipboard()->setText("before");
    // An empty text must not wipe what the user has on the clipboard, so the text put there
    // beforehand has to survive.
    store->copyToPasteboard("");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    store->copyToPasteboard("rewritten");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "rewritten");
    store->sendUndoKeystroke();
    EXPECT_EQ(desktop.undoKeystrokes, 1);
}

}  // namespace
}  // namespace tavlen
