// The program's analytics on the test desktop: tavlen-text started against the local double
// sends its product events there, through the SDK, with the privacy filter applied. The SDK sends
// what it holds when the program leaves the foreground, as a user switching to another window
// makes it do.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <regex>
#include <set>

#include "tests/app/support/EndToEndFixture.h"
#include "tests/platform/tools/DesktopTestSupport.h"

namespace {

using namespace endtoend;

const nlohmann::json* findEvent(const std::vector<nlohmann::json>& events, const std::string& name) {
    const auto found = std::find_if(events.begin(), events.end(), [&](const nlohmann::json& event) {
        return event.value("event", "") == name;
    });
    return found == events.end() ? nullptr : &*found;
}

TEST_F(EndToEndTest, ARewritesEventsReachTheAnalyticsServiceWithoutAnyText) {
    signInDirectly();
    RunningProgram program(serviceUrl());
    startProgram(program);
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
        return text(state, "page") == QLatin1String("signedIn");
    })) << program.output().toStdString();

    const QString original = QStringLiteral("the quarterly numbers was sent to finance yesterday");
    desktoptest::ThirdPartyEditor editor(original);
    const auto editorWindow = editor.waitUntilActive();
    ASSERT_TRUE(editorWindow);
    ASSERT_NO_FATAL_FAILURE(quickRewriteSelection(program));
    const QString rewritten = text(program.state(), "previewText");
    ASSERT_TRUE(key(QStringLiteral("Escape")));

    // The window comes forward, then the editor takes the focus back: the program leaves the
    // foreground and its SDK sends the rewrite's events.
    ASSERT_EQ(program.runSecondCopy({}), 0);
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) { return flag(state, "windowActive"); }));
    ASSERT_TRUE(runTool(
        QStringLiteral("xdotool"),
        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(*editorWindow)}));
    std::vector<nlohmann::json> events;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            events = server_.control().analytics().batchEvents();
            return findEvent(events, "rewrite_completed") != nullptr;
        },
        apptest::conditionTimeoutMs))
        << nlohmann::json(events).dump() << program.output().toStdString();

    const auto uploads = server_.control().analytics().uploads("batch");
    EXPECT_TRUE(
        std::all_of(uploads.begin(), uploads.end(), [](const auto& upload) { return upload.gzipped; }));
    for (const auto& upload : uploads) {
        const std::string body = upload.body.dump();
        EXPECT_EQ(body.find(original.toStdString()), std::string::npos) << body;
        EXPECT_EQ(body.find(rewritten.toStdString()), std::string::npos) << body;
    }

    // "app_opened" is sent before the kept session signs the user in: the anonymous identity
    // that "$identify" then names as the one it replaces.
    const nlohmann::json* opened = findEvent(events, "app_opened");
    const nlohmann::json* identified = findEvent(events, "$identify");
    ASSERT_NE(opened, nullptr) << nlohmann::json(events).dump();
    ASSERT_NE(identified, nullptr) << nlohmann::json(events).dump();
    static const std::regex lowerCaseV7(
        "[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    EXPECT_TRUE(std::regex_match(opened->value("uuid", ""), lowerCaseV7)) << opened->dump();
    EXPECT_EQ((*opened)["distinct_id"], (*identified)["properties"]["$anon_distinct_id"]);
    const nlohmann::json& openedProperties = (*opened)["properties"];
    EXPECT_TRUE(openedProperties.contains("$session_id")) << opened->dump();
    EXPECT_EQ(openedProperties["$lib"], "didedor-ios");
    EXPECT_TRUE(openedProperties.contains("$lib_version")) << opened->dump();
    EXPECT_EQ(openedProperties["$is_identified"], false);
    EXPECT_GT(openedProperties.value("$screen_width", 0.0), 0) << "the primary screen's size";
    EXPECT_GT(openedProperties.value("$screen_height", 0.0), 0) << "the primary screen's size";
    EXPECT_EQ((*identified)["distinct_id"], "user-1");

    const std::set<std::string> rewriteKeys = {"rewrite_mode", "success_or_failure", "response_time",
                                               "app_version", "character_count_bucket"};
    for (const char* name : {"rewrite_started", "rewrite_completed"}) {
        const nlohmann::json* event = findEvent(events, name);
        ASSERT_NE(event, nullptr) << name << nlohmann::json(events).dump();
        EXPECT_TRUE(std::regex_match(event->value("uuid", ""), lowerCaseV7)) << event->dump();
        EXPECT_EQ((*event)["distinct_id"], "user-1");
        for (const auto& [key, value] : (*event)["properties"].items()) {
            EXPECT_TRUE(key.starts_with('$') || rewriteKeys.contains(key)) << name << ": " << key;
        }
        EXPECT_EQ((*event)["properties"]["character_count_bucket"], "1-100");
        EXPECT_EQ((*event)["properties"]["$session_id"], openedProperties["$session_id"]);
    }
    EXPECT_EQ((*findEvent(events, "rewrite_completed"))["properties"]["success_or_failure"], "success");
}

// An analytics host that answers everything, the remote configuration fetched at start first,
// with JSON nested 100,000 levels: the program goes on, and its events still reach the host.
TEST_F(EndToEndTest, TheProgramOutlivesAnAnalyticsHostAnsweringWithDeeplyNestedJson) {
    server_.control().analytics().setAnswerBody(std::string(100'000, '[') + std::string(100'000, ']'));
    RunningProgram program(serviceUrl());
    startProgram(program);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !server_.control().requests("/array/tok_end_to_end/config").empty(); },
                        apptest::conditionTimeoutMs))
        << requestPaths();

    // The window comes forward, then the editor takes the focus: the program leaves the
    // foreground and sends its events, which the host answers the same way.
    desktoptest::ThirdPartyEditor editor(QStringLiteral("some text"));
    const auto editorWindow = editor.waitUntilActive();
    ASSERT_TRUE(editorWindow);
    ASSERT_EQ(program.runSecondCopy({}), 0);
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) { return flag(state, "windowActive"); }))
        << program.output().toStdString();
    ASSERT_TRUE(runTool(
        QStringLiteral("xdotool"),
        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(*editorWindow)}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server_.control().analytics().batchEvents().empty(); },
                                apptest::conditionTimeoutMs))
        << program.output().toStdString();

    EXPECT_EQ(program.process().state(), QProcess::Running) << program.output().toStdString();
    EXPECT_FALSE(text(program.state(), "page").isEmpty()) << program.output().toStdString();
}

// A desktop whose libcurl cannot be used (here a file by that name first on the library path that
// is no library): the program still starts and signs in, with analytics off, the reason in its
// log and nothing sent to the analytics host.
TEST_F(EndToEndTest, WithoutAUsableLibcurlTheProgramRunsWithAnalyticsOff) {
    signInDirectly();
    QTemporaryDir libraries;
    QFile notALibrary(libraries.filePath(QStringLiteral("libcurl.so.4")));
    ASSERT_TRUE(notALibrary.open(QIODevice::WriteOnly));
    notALibrary.write("not a shared library\n");
    notALibrary.close();
    RunningProgram program(serviceUrl());
    program.environment().insert(QStringLiteral("LD_LIBRARY_PATH"), libraries.path());
    program.start();
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
        return text(state, "page") == QLatin1String("signedIn");
    })) << program.output().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.output().contains(QLatin1String("Analytics are off")); },
                                apptest::conditionTimeoutMs))
        << program.output().toStdString();

    EXPECT_TRUE(program.output().contains(QLatin1String("cannot open libcurl.so.4")))
        << program.output().toStdString();
    EXPECT_TRUE(server_.control().requests("/array/tok_end_to_end/config").empty()) << requestPaths();
    EXPECT_EQ(program.process().state(), QProcess::Running) << program.output().toStdString();
}

}  // namespace
