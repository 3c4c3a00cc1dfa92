// The rewrite events' properties: size buckets, response times and the first-rewrite insert id.
#include <gtest/gtest.h>

#include "app/RewriteEvents.h"

namespace {

using namespace tavlen;

// Checks the analytics events built around a rewrite by collecting them in a list instead of
// sending them. RewriteEvents gets the recorder and, where time matters, a clock the test can
// move. Starting a rewrite returns a context, which is then handed to the completed,
// first-completed and failed calls, so that they measure from the same start.
struct Recorder : AnalyticsTracking {
    void capture(const QString& event, const QVariantMap& properties) override {
        events.append({event, properties});
    }
    void identify(const QString&) override {}
    void reset() override {}
    void forgetUserIfAny() override {}
    QList<std::pair<QString, QVariantMap>> events;
};

TEST(RewriteEventsTest, CharacterCountsFallIntoTheirBuckets) {
    // The pairs sit on both sides of each limit, such as 500 and 501. Zero and negative counts
    // land in the lowest bucket, and the highest has no upper end.
    const std::vector<std::pair<qsizetype, const char*>> cases = {
        {-1, "1-100"},     {0, "1-100"},       {100, "1-100"},      {101, "101-500"},    {500, "101-500"},
        {501, "501-1000"}, {1000, "501-1000"}, {1001, "1001-2000"}, {2000, "1001-2000"}, {2001, "2001+"},
    };
    for (const auto& [count, bucket] : cases) {
        EXPECT_EQ(characterCountBucket(count), QString::fromLatin1(bucket)) << count;
    }
}

TEST(RewriteEventsTest, TheInputIsMeasuredInCharactersAPersonSees) {
    const QString thumbsUp = QStringLiteral("\U0001F44D");                                // two UTF-16 units
    const QString family = QStringLiteral("\U0001F469\u200D\U0001F467\u200D\U0001F466");  // eight units
    struct Case {
        QString input;
        const char* bucket;
    };
    // Counting UTF-16 units would fail here: 100 families are 800 units and would land in
    // "501-1000". The padded case has 105 visible characters and blanks, so it fits "1-100" only
    // if the outer whitespace is left out. An e with a combining accent counts once, which keeps
    // 500 of them at 500, not 1000.
    const Case cases[] = {
        {thumbsUp.repeated(100), "1-100"},
        {family.repeated(100), "1-100"},
        {family.repeated(101), "101-500"},
        {QStringLiteral("  \n") + thumbsUp.repeated(100) + QStringLiteral("\t "), "1-100"},
        {QStringLiteral("e\u0301").repeated(500), "101-500"},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        RewriteEvents(recorder).started(RewriteTone::casual, c.input);
        ASSERT_EQ(recorder.events.size(), 1);
        EXPECT_EQ(recorder.events[0].second.value(QStringLiteral("character_count_bucket")),
                  QString::fromLatin1(c.bucket))
            << c.input.size();
    }
}

TEST(RewriteEventsTest, ResponseTimesAreWholeMillisecondsSinceTheStart) {
    Recorder recorder;
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    QDateTime now = start;
    // The clock captures now by reference, so assigning to now moves the time that the events see.
    RewriteEvents events(recorder, [&] { return now; });

    const RewriteEventContext context =
        events.started(RewriteTone::improvePrompt, QString(150, QLatin1Char('x')));
    // Improving a prompt records a second event after the usual start, whereas a casual rewrite
    // records one.
    ASSERT_EQ(recorder.events.size(), 2);
    EXPECT_EQ(recorder.events[0].first, QStringLiteral("rewrite_started"));
    EXPECT_EQ(recorder.events[1].first, QStringLiteral("prompt_improvement_used"));
    EXPECT_EQ(recorder.events[0].second.value(QStringLiteral("success_or_failure")),
              QStringLiteral("pending"));
    EXPECT_EQ(recorder.events[0].second.value(QStringLiteral("character_count_bucket")),
              QStringLiteral("101-500"));
    EXPECT_EQ(recorder.events[0].second.value(QStringLiteral("rewrite_mode")),
              QStringLiteral("improve_prompt"));

    now = start.addMSecs(1999);
    // 1999 ms must come back unrounded, neither cut to 1 s nor raised to 2 s.
    EXPECT_EQ(events.completed(context), 1999);
    events.firstCompleted(context, 1999);
    // The insert id is built from the context's completion id, so it is the same whenever the same
    // context is reported.
    EXPECT_EQ(recorder.events.last().second.value(QStringLiteral("$insert_id")),
              QStringLiteral("first_rewrite_completed:") +
                  context.completionId.toString(QUuid::WithoutBraces).toLower());

    // A clock that went backwards never reports a negative time.
    now = start.addMSecs(-5);
    events.failed(context);
    EXPECT_EQ(recorder.events.last().first, QStringLiteral("rewrite_failed"));
    // The clock now stands 5 ms before the start, and the difference of -5 is reported as 0.
    EXPECT_EQ(recorder.events.last().second.value(QStringLiteral("response_time")).toLongLong(), 0);

    events.started(RewriteTone::casual, QStringLiteral("ten chars."));
    EXPECT_NE(recorder.events.last().first, QStringLiteral("prompt_improvement_used"));
}

}  // namespace
