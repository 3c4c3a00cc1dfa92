// What the store tests share: the local service double, analytics that record instead of send,
// an in-memory token vault for logic tests, a stand-in browser, and helpers that run the event
// loop until something has happened.
#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QDeadlineTimer>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "devserver/devserver.h"
#include "services/AnalyticsTracking.h"
#include "services/KeychainService.h"
#include "services/NativeAuthClient.h"
#include "stores/AuthStore.h"
#include "stores/HistoryStore.h"
#include "stores/RewriteStore.h"
#include "stores/SelectionAccess.h"
#include "stores/TokenVault.h"
#include "tests/stores/ManualClock.h"

namespace tavlen {

class RecordingAnalytics : public AnalyticsTracking {
public:
    void capture(const QString& event, const QVariantMap& properties) override {
        events.append(event);
        lastProperties = properties;
    }
    void identify(const QString& userId) override { identified.append(userId); }
    void reset() override { ++resets; }
    void forgetUserIfAny() override { ++forgets; }

    QStringList events;
    QVariantMap lastProperties;
    QStringList identified;
    int resets = 0;
    int forgets = 0;
};

// Keeps the token in memory. `failReads` and `failSaves` make reads and saves fail like an
// unavailable secret store; `holdSaves` and `holdRemoves` keep each save or removal waiting until
// releaseSaves() or releaseRemoves(), to stage what happens meanwhile.
class MemoryTokenVault : public QObject, public TokenVault {
    Q_OBJECT
public:
    QCoro::Task<> save(QString token) override {
        if (holdSaves) {
            ++heldSaves;
            co_await qCoro(this, &MemoryTokenVault::savesReleased);
        }
        if (failSaves) {
            throw KeychainError(KeychainError::internalComponent);
        }
        stored = std::move(token);
        ++finishedSaves;
    }
    void releaseSaves() {
        holdSaves = false;
        emit savesReleased();
    }
    // Answers with what is stored now, or fails now: the store runs the read on the service thread
    // while the tests change the vault on theirs.
    TokenRead prepareRead() override {
        return [token = stored, fails = failReads] { return answer(token, fails); };
    }
    QCoro::Task<> remove() override {
        if (holdRemoves) {
            co_await qCoro(this, &MemoryTokenVault::removesReleased);
        }
        stored.reset();
    }
    void releaseRemoves() {
        holdRemoves = false;
        emit removesReleased();
    }

    std::optional<QString> stored;
    bool failReads = false;
    bool failSaves = false;
    bool holdSaves = false;
    bool holdRemoves = false;
    int heldSaves = 0;
    int finishedSaves = 0;

signals:
    void savesReleased();
    void removesReleased();

private:
    static QCoro::Task<std::optional<QString>> answer(std::optional<QString> token, bool fails) {
        if (fails) {
            throw KeychainError(KeychainError::notAvailable);
        }
        co_return token;
    }
};

// Stands in for the desktop's selection and permission: what a test sets is what the store gets.
class ScriptedDesktop : public SelectionAccess, public AccessibilityTrust {
public:
    QCoro::Task<std::optional<QString>> captureSelectedText() override {
        const std::optional<QString> copy = selection;
        co_return copy;
    }
    void sendUndoKeystroke() override { ++undoKeystrokes; }
    bool isProcessTrusted(bool prompt) override {
        prompts.append(prompt);
        return trusted;
    }

    std::optional<QString> selection;
    bool trusted = true;
    int undoKeystrokes = 0;
    QList<bool> prompts;
};

// Stands in for the browser: records the pages it is asked to open. With `fails` set, every open
// fails as the desktop's opener reports it: later, from the event loop.
class UrlCatcher {
public:
    UrlOpener opener() {
        return [this](const QUrl& url, UrlOpenFailed onFailure) {
            opened.append(url);
            if (fails) {
                QTimer::singleShot(0, std::move(onFailure));
            }
        };
    }

    QList<QUrl> opened;
    bool fails = false;
};

// How long a wait may take before a test calls it a hang: a request under the race detector on a
// starved machine takes seconds, so this measures nothing but a hang.
inline constexpr int kHangAfterMs = 120'000;

// Runs the event loop until `done` holds, checking after every batch of events; false once it looks
// hung.
inline bool waitUntil(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(kHangAfterMs);
    QTimer heartbeat;  // wakes the loop now and then when nothing else happens
    heartbeat.start(20);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The service double on a free loopback port, one for the whole test program (stopping it waits
// for idle keep-alive connections to time out), reset to a fresh state for every test.
class ServiceDouble {
public:
    ServiceDouble() { shared().control().reset(); }
    QUrl baseUrl() const { return QUrl(QString::fromStdString(shared().baseUrl())); }
    devserver::Control& control() { return shared().control(); }
    NativeAuthClient authClient() const { return NativeAuthClient(baseUrl()); }

private:
    static devserver::DevServer& shared() {
        static devserver::DevServer* server = [] {
            auto* started = new devserver::DevServer;
            started->start();
            return started;
        }();
        return *server;
    }
};

// Scripted answers of the service double.
inline devserver::ScriptedResponse answer(int status, std::optional<std::string> body = std::nullopt) {
    devserver::ScriptedResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}
inline devserver::ScriptedResponse droppedConnection() {
    devserver::ScriptedResponse response;
    response.drop = true;
    return response;
}

// Plays the browser: opens the sign-in page, which approves at once, and returns the callback URL
// the page sends the browser on to.
inline QUrl visit(const QUrl& page) {
    QNetworkAccessManager browser;
    QNetworkRequest request(page);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(browser.get(request));
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); })) << page.toString().toStdString();
    return QUrl(QString::fromUtf8(reply->rawHeader("Location")));
}

// Poll answers saying that a browser sign-in is still pending, enough for a test's polls and any
// late poll of an earlier test that reaches the shared service double.
inline std::vector<devserver::ScriptedResponse> stillPending() {
    return std::vector<devserver::ScriptedResponse>(10, answer(202));
}

// Settings in a private INI file.
class TemporarySettings {
public:
    QTemporaryDir dir;
    QSettings settings{dir.filePath("settings.ini"), QSettings::IniFormat};
};

// The signed-out stores a view test builds on: the account on the service double, the history in a
// private file, tones in private settings and the desktop's answers scripted.
struct StoresOnTheServiceDouble {
    ServiceDouble service;
    TemporarySettings settings;
    MemoryTokenVault vault;
    RecordingAnalytics analytics;
    ManualClock storeClock;
    ScriptedDesktop desktop;
    UrlCatcher browser;
    AuthStore auth{service.authClient(), vault, browser.opener(), analytics, settings.settings, storeClock};
    QTemporaryDir historyDir;
    HistoryStore history{historyDir.filePath("history.json")};
    RewriteStore rewrites{auth,      history,          RewriteClient(service.baseUrl()), desktop, desktop,
                          analytics, settings.settings};
};

}  // namespace tavlen
