/*
 * Converts the usage report between JSON and plain structs. UsageStats is the root: its fromJson()
 * hands each section to that section's own fromJson(), together with the path of the key, so that
 * an error can say where in the report it arose. Nothing here catches a decoding error, so one bad
 * field rejects the whole report and no partly filled one is returned. The toJson() methods write
 * the same keys back and leave out optional values that are not set.
 */
#include "model/UsageModels.h"

#include "model/InternetDateTime.h"
#include "model/JsonDecoding.h"

namespace tavlen {

// The counts are taken as sent. netCharDelta in particular is not recomputed from the input and
// output counts, so nothing here checks that the three agree.
UsageSummary UsageSummary::fromJson(const QJsonValue& value, const QString& path) {
    const JsonObjectReader json(value, path);
    // Designated initialisers must follow the declaration order of the fields, and they are
    // evaluated in that order; with several bad fields, the first one listed decides which error
    // is thrown. The same holds for the other structs here.
    return {
        .totalRewrites = json.int64("totalRewrites"),
        .todayRewrites = json.int64("todayRewrites"),
        .last7DaysRewrites = json.int64("last7DaysRewrites"),
        .last30DaysRewrites = json.int64("last30DaysRewrites"),
        .inputCharCount = json.int64("inputCharCount"),
        .outputCharCount = json.int64("outputCharCount"),
        .inputWordCount = json.int64("inputWordCount"),
        .outputWordCount = json.int64("outputWordCount"),
        .netCharDelta = json.int64("netCharDelta"),
        .favoriteTone = json.optionalString("favoriteTone"),
    };
}

QJsonObject UsageSummary::toJson() const {
    QJsonObject json{
        {QStringLiteral("totalRewrites"), totalRewrites},
        {QStringLiteral("todayRewrites"), todayRewrites},
        {QStringLiteral("last7DaysRewrites"), last7DaysRewrites},
        {QStringLiteral("last30DaysRewrites"), last30DaysRewrites},
        {QStringLiteral("inputCharCount"), inputCharCount},
        {QStringLiteral("outputCharCount"), outputCharCount},
        {QStringLiteral("inputWordCount"), inputWordCount},
        {QStringLiteral("outputWordCount"), outputWordCount},
        {QStringLiteral("netCharDelta"), netCharDelta},
    };
    // Without a favourite the key is absent, rather than present with null or an empty string.
    if (favoriteTone) {
        json.insert(QStringLiteral("favoriteTone"), *favoriteTone);
    }
    return json;
}

UsageToneStats UsageToneStats::fromJson(const QJsonValue& value, const QString& path) {
    const JsonObjectReader json(value, path);
    // The tone stays a string and is not matched against the known tones, so a name this program
    // does not know does not make decoding fail.
    return {
        .tone = json.string("tone"),
        .rewriteCount = json.int64("rewriteCount"),
        .inputCharCount = json.int64("inputCharCount"),
        .outputCharCount = json.int64("outputCharCount"),
        .inputWordCount = json.int64("inputWordCount"),
        .outputWordCount = json.int64("outputWordCount"),
        .netCharDelta = json.int64("netCharDelta"),
    };
}

QJsonObject UsageToneStats::toJson() const {
    // The double braces build key and value pairs for QJsonObject's initialiser list; the keys
    // must match those read in fromJson() letter for letter, or a written report could not be read
    // back.
    return {
        {QStringLiteral("tone"), tone},
        {QStringLiteral("rewriteCount"), rewriteCount},
        {QStringLiteral("inputCharCount"), inputCharCount},
        {QStringLiteral("outputCharCount"), outputCharCount},
        {QStringLiteral("inputWordCount"), inputWordCount},
        {QStringLiteral("outputWordCount"), outputWordCount},
        {QStringLiteral("netCharDelta"), netCharDelta},
    };
}

UsageDayStats UsageDayStats::fromJson(const QJsonValue& value, const QString& path) {
    const JsonObjectReader json(value, path);
    // The date is carried as text in both directions, so it is written back exactly as it was
    // received.
    return {.date = json.string("date"), .rewriteCount = json.int64("rewriteCount")};
}

QJsonObject UsageDayStats::toJson() const {
    return {{QStringLiteral("date"), date}, {QStringLiteral("rewriteCount"), rewriteCount}};
}

UsageRecentEvent UsageRecentEvent::fromJson(const QJsonValue& value, const QString& path) {
    const JsonObjectReader json(value, path);
    // createdAt is the one field here that needs parsing, so it is fetched as a raw JSON value and
    // passed on with its own path, which lets the date decoder name the field in an error.
    return {
        .id = json.string("id"),
        .tone = json.string("tone"),
        .inputCharCount = json.int64("inputCharCount"),
        .outputCharCount = json.int64("outputCharCount"),
        .inputWordCount = json.int64("inputWordCount"),
        .outputWordCount = json.int64("outputWordCount"),
        .netCharDelta = json.int64("netCharDelta"),
        .createdAt = decodeIso8601Date(json.required("createdAt"), json.pathOf("createdAt")),
    };
}

QJsonObject UsageRecentEvent::toJson() const {
    // createdAt is formatted anew from the stored instant, not from the text received, so the two
    // texts can differ in form while meaning the same moment.
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("tone"), tone},
        {QStringLiteral("inputCharCount"), inputCharCount},
        {QStringLiteral("outputCharCount"), outputCharCount},
        {QStringLiteral("inputWordCount"), inputWordCount},
        {QStringLiteral("outputWordCount"), outputWordCount},
        {QStringLiteral("netCharDelta"), netCharDelta},
        {QStringLiteral("createdAt"), formatInternetDateTimeWithMilliseconds(createdAt)},
    };
}

UsageStats UsageStats::fromJson(const QJsonValue& value, const QString& path) {
    const JsonObjectReader json(value, path);
    std::optional<NativeBilling> billing;
    // A report without billing leaves the optional empty. Billing that is present goes through the
    // full decoder, and an error in it rejects the report instead of being treated as no billing.
    if (auto billingJson = json.optionalValue("billing")) {
        billing = NativeBilling::fromJson(*billingJson, json.pathOf("billing"));
    }
    // The required sections are decoded in this order after billing. Each list gets the element
    // type's fromJson() as a function pointer, so an element is decoded by the same code as a
    // single object.
    return {
        .billing = std::move(billing),
        .summary = UsageSummary::fromJson(json.required("summary"), json.pathOf("summary")),
        .tones =
            decodeArray<UsageToneStats>(json.array("tones"), json.pathOf("tones"), &UsageToneStats::fromJson),
        .days = decodeArray<UsageDayStats>(json.array("days"), json.pathOf("days"), &UsageDayStats::fromJson),
        .recent = decodeArray<UsageRecentEvent>(json.array("recent"), json.pathOf("recent"),
                                                &UsageRecentEvent::fromJson),
    };
}

QJsonObject UsageStats::toJson() const {
    // The three lists are inserted even when they are empty, because fromJson() reads their keys
    // as required ones; billing alone is conditional.
    QJsonObject json{
        {QStringLiteral("summary"), summary.toJson()},
        {QStringLiteral("tones"),
         encodeArray(tones, [](const UsageToneStats& item) { return item.toJson(); })},
        {QStringLiteral("days"), encodeArray(days, [](const UsageDayStats& item) { return item.toJson(); })},
        {QStringLiteral("recent"),
         encodeArray(recent, [](const UsageRecentEvent& item) { return item.toJson(); })},
    };
    if (billing) {
        json.insert(QStringLiteral("billing"), billing->toJson());
    }
    return json;
}

}  // namespace tavlen
