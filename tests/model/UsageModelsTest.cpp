/*
 * Checks that a usage report is decoded from JSON strictly, yet with room for what may be absent.
 * Each test starts from the same complete report and, where needed, alters its own copy before
 * UsageStats::fromJson reads it. A missing optional becomes an empty value, whereas a missing or
 * mistyped required member throws a DecodingError whose path leads to the exact member.
 */
#include "model/JsonDecoding.h"
#include "model/UsageModels.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace tavlen {
namespace {

// Builds a new object on each call, so tests may change theirs freely. The figures agree with each
// other: the tones' 8 and 4 rewrites make the total of 12, and 580 characters out minus 900 in
// give the net delta of -320. Keep them consistent when editing.
QJsonObject reportJson() {
    return QJsonDocument::fromJson(R"({
        "billing": null,
        "summary": {"totalRewrites": 12, "todayRewrites": 2, "last7DaysRewrites": 5, "last30DaysRewrites": 12,
                    "inputCharCount": 900, "outputCharCount": 580, "inputWordCount": 150, "outputWordCount": 99,
                    "netCharDelta": -320, "favoriteTone": "fixGrammar"},
        "tones": [{"tone": "fixGrammar", "rewriteCount": 8, "inputCharCount": 600, "outputCharCount": 400,
                   "inputWordCount": 100, "outputWordCount": 70, "netCharDelta": -200},
                  {"tone": "casual", "rewriteCount": 4, "inputCharCount": 300, "outputCharCount": 180,
                   "inputWordCount": 50, "outputWordCount": 29, "netCharDelta": -120}],
        "days": [{"date": "2025-03-01", "rewriteCount": 2}],
        "recent": [{"id": "r1", "tone": "casual", "inputCharCount": 30, "outputCharCount": 20,
                    "inputWordCount": 5, "outputWordCount": 4, "netCharDelta": -10,
                    "createdAt": "2025-03-01T12:34:56.789Z"}]
    })")
        .object();
}

TEST(UsageModelsTest, DecodesAReport) {
    const UsageStats stats = UsageStats::fromJson(reportJson());
    EXPECT_FALSE(stats.billing.has_value());
    EXPECT_EQ(stats.summary.netCharDelta, -320);
    EXPECT_EQ(stats.summary.favoriteTone, QStringLiteral("fixGrammar"));
    // The sizes are asserted, not just expected, because the next line indexes into the list.
    ASSERT_EQ(stats.tones.size(), 2);
    EXPECT_EQ(stats.tones[1].id(), QStringLiteral("casual"));
    ASSERT_EQ(stats.recent.size(), 1);
    // The milliseconds must survive, and the trailing Z must be read as UTC rather than local
    // time.
    EXPECT_EQ(stats.recent[0].createdAt, QDateTime(QDate(2025, 3, 1), QTime(12, 34, 56, 789), Qt::UTC));
    EXPECT_EQ(UsageStats::fromJson(stats.toJson()), stats);
}

// Here billing is absent, where the full report has it as null; both must decode to no value. The
// arrays are emptied rather than removed, since a report without "recent" is refused.
TEST(UsageModelsTest, ToleratesEmptyArraysAndMissingOptionals) {
    QJsonObject json = reportJson();
    json.remove(QStringLiteral("billing"));
    QJsonObject summary = json.value(QStringLiteral("summary")).toObject();
    summary.remove(QStringLiteral("favoriteTone"));
    // toObject() returned a copy, so the changed summary has to be put back into the report.
    json.insert(QStringLiteral("summary"), summary);
    for (const char* key : {"tones", "days", "recent"}) {
        json.insert(QLatin1StringView(key), QJsonArray());
    }
    const UsageStats stats = UsageStats::fromJson(json);
    EXPECT_FALSE(stats.billing.has_value());
    EXPECT_FALSE(stats.summary.favoriteTone.has_value());
    EXPECT_TRUE(stats.tones.isEmpty() && stats.days.isEmpty() && stats.recent.isEmpty());
}

TEST(UsageModelsTest, StrictDecodingFailsTheWholeReport) {
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> change;
        const char* path;
    };
    // Changes one member of one array element, or removes it when the value is undefined. Array
    // and element are copies, so each is written back into its parent, innermost first.
    const auto setIn = [](QJsonObject& json, const char* member, qsizetype index, const char* key,
                          const QJsonValue& value) {
        QJsonArray array = json.value(QLatin1StringView(member)).toArray();
        QJsonObject element = array.at(index).toObject();
        if (value.isUndefined()) {
            element.remove(QLatin1StringView(key));
        } else {
            element.insert(QLatin1StringView(key), value);
        }
        array.replace(index, element);
        json.insert(QLatin1StringView(member), array);
    };
    // The path names where decoding failed, with indexes counted from zero: the second tone's
    // count is "tones[1].rewriteCount". The bare date is refused for createdAt, which needs a
    // time, though the same text is valid as a day's date.
    const Case cases[] = {
        {"no summary", [](QJsonObject& j) { j.remove("summary"); }, "summary"},
        {"no recent", [](QJsonObject& j) { j.remove("recent"); }, "recent"},
        {"summary without todayRewrites",
         [](QJsonObject& j) {
             QJsonObject s = j.value("summary").toObject();
             s.remove("todayRewrites");
             j.insert("summary", s);
         },
         "summary.todayRewrites"},
        {"count as string", [&](QJsonObject& j) { setIn(j, "tones", 1, "rewriteCount", "4"); },
         "tones[1].rewriteCount"},
        {"bare date", [&](QJsonObject& j) { setIn(j, "recent", 0, "createdAt", "2025-03-01"); },
         "recent[0].createdAt"},
        {"day without date", [&](QJsonObject& j) { setIn(j, "days", 0, "date", QJsonValue::Undefined); },
         "days[0].date"},
    };
    for (const Case& c : cases) {
        // A fresh report for each case keeps one case's damage out of the next.
        QJsonObject json = reportJson();
        c.change(json);
        try {
            UsageStats::fromJson(json);
            // Unlike FAIL(), this records the failure and lets the remaining cases run.
            ADD_FAILURE() << c.name << " decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.path(), QString::fromLatin1(c.path)) << c.name;
        }
    }
}

TEST(UsageModelsTest, ToneOrderMattersForEquality) {
    const UsageStats stats = UsageStats::fromJson(reportJson());
    UsageStats swapped = stats;
    // Both reports hold the same two tones, so only their order can make them unequal.
    swapped.tones.swapItemsAt(0, 1);
    EXPECT_NE(stats, swapped);
}

}  // namespace
}  // namespace tavlen
