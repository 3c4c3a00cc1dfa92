// What the end-to-end tests share: the local service double, the keyring entry the program reads
// its session from, the program started on the test desktop, and small readers of its state.
#pragma once

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QJsonObject>

#include "devserver/devserver.h"
#include "services/KeychainService.h"
#include "tests/app/support/RunningProgram.h"

namespace endtoend {

using apptest::RunningProgram;
using apptest::runTool;
using apptest::screenshot;

inline QString text(const QJsonObject& state, const char* key) {
    return state.value(QLatin1String(key)).toString();
}
inline bool flag(const QJsonObject& state, const char* key) {
    return state.value(QLatin1String(key)).toBool();
}

inline bool key(const QString& chord) {
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), chord});
}

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.start();
        // A token left in the shared keyring by an earlier test would sign the program in.
        QCoro::waitFor(keychain_.remove());
    }

    // Signs in an account that went through onboarding before (`onboarded` false: a new one).
    void signInDirectly(bool onboarded = true) {
        tavlen::devserver::UserUpdate onboarding;
        onboarding.shouldShowOnboarding = !onboarded;
        server_.control().updateUser(onboarding);
        const auto session = server_.control().issueSession();
        QCoro::waitFor(keychain_.save(QString::fromStdString(session.token)));
    }

    QString serviceUrl() const { return QString::fromStdString(server_.baseUrl()); }

    // What reached the service, for failure messages.
    std::string requestPaths() {
        std::string paths;
        for (const auto& request : server_.control().requests()) {
            paths += request.method + " " + request.path + "\n";
        }
        return paths;
    }

    // Waits until the program answers and has finished restoring its session.
    void startProgram(RunningProgram& program) {
        program.start();
        ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
            return text(state, "page") == QLatin1String("signIn") ||
                   text(state, "page") == QLatin1String("signedIn") ||
                   text(state, "page") == QLatin1String("offline");
        })) << program.output().toStdString();
    }

    // Selects the whole text of the focused editor and rewrites it with the last tone, until the
    // preview shows the finished rewrite.
    static void quickRewriteSelection(const RunningProgram& program) {
        ASSERT_TRUE(key(QStringLiteral("ctrl+a")));
        ASSERT_TRUE(key(QStringLiteral("ctrl+alt+shift+r")));
        ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
            return text(state, "previewKind") == QLatin1String("success");
        })) << program.output().toStdString();
    }

    tavlen::devserver::DevServer server_{tavlen::devserver::DevServerOptions{std::chrono::milliseconds(40)}};
    tavlen::KeychainService keychain_{QStringLiteral("tavlen-text"), QStringLiteral("native-session-token")};
};

}  // namespace endtoend
