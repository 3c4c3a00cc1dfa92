/*
 * Turns one user's rewrite records into a JSON report. usageReport groups the records by tone and
 * by UTC day, then writes the tone list, a run of consecutive days, the latest records and the
 * billing data. summaryJson goes over the records once more for overall totals and recent windows,
 * and picks the favourite from the tone groups. Nothing is kept between calls, and the current
 * time comes in as an argument, so equal inputs give equal reports.
 */
#include "devserver/usage_report.h"

#include <algorithm>
#include <array>
#include <map>

#include "devserver/wire.h"

namespace tavlen::devserver {
namespace {

// This order decides both the sequence of the report's tone entries and which tone wins a tie. A
// record with a tone not listed here still counts in the totals and days, but gets no tone entry
// and cannot be the favourite.
constexpr std::array<const char*, 5> toneOrder = {"improvePrompt", "fixGrammar", "professional", "casual",
                                                  "concise"};

// Days since 1970-01-01 in UTC: second 86399 is day 0 and second 86400 is day 1. floor also puts
// times before 1970 in the right day, as second -1 belongs to day -1 where truncation would give
// 0.
std::int64_t dayNumber(TimePoint time) {
    using Days = std::chrono::duration<std::int64_t, std::ratio<86400>>;
    return std::chrono::floor<Days>(time.time_since_epoch()).count();
}

// Running sums for one group of records. The zero initialisers matter because usageReport creates
// entries through operator[] and adds to them at once.
struct Totals {
    std::int64_t rewrites = 0;
    std::int64_t inputChars = 0;
    std::int64_t outputChars = 0;
    std::int64_t inputWords = 0;
    std::int64_t outputWords = 0;

    void add(const RewriteRecord& record) {
        ++rewrites;
        inputChars += record.inputCharCount;
        outputChars += record.outputCharCount;
        inputWords += record.inputWordCount;
        outputWords += record.outputWordCount;
    }

    void writeCounts(nlohmann::json& json) const {
        json["inputCharCount"] = inputChars;
        json["outputCharCount"] = outputChars;
        json["inputWordCount"] = inputWords;
        json["outputWordCount"] = outputWords;
        // Negative when the rewrites shortened the text: 100 characters in and 80 out give -20.
        json["netCharDelta"] = outputChars - inputChars;
    }
};

nlohmann::json summaryJson(const std::vector<RewriteRecord>& rewrites,
                           const std::map<std::string, Totals>& byTone, std::int64_t today) {
    Totals all;
    std::int64_t todayCount = 0, last7 = 0, last30 = 0;
    for (const RewriteRecord& record : rewrites) {
        all.add(record);
        // Age 0 is today and age 6 the last day of the seven-day window; age 7 counts only towards
        // the 30 days. A record dated after today has a negative age and falls in no window,
        // though it stays in the totals.
        const std::int64_t age = today - dayNumber(record.createdAt);
        todayCount += age == 0 ? 1 : 0;
        last7 += age >= 0 && age < 7 ? 1 : 0;
        last30 += age >= 0 && age < 30 ? 1 : 0;
    }
    nlohmann::json summary = {{"totalRewrites", all.rewrites},
                              {"todayRewrites", todayCount},
                              {"last7DaysRewrites", last7},
                              {"last30DaysRewrites", last30}};
    all.writeCounts(summary);
    const char* favorite = nullptr;
    std::int64_t favoriteCount = 0;
    for (const char* tone : toneOrder) {
        const auto found = byTone.find(tone);
        // The strict comparison lets the earlier tone keep a tie: with three fixGrammar and three
        // casual rewrites, fixGrammar is the favourite. With no listed tone in use, the favourite
        // stays null.
        if (found != byTone.end() && found->second.rewrites > favoriteCount) {
            favorite = tone;
            favoriteCount = found->second.rewrites;
        }
    }
    summary["favoriteTone"] = favorite ? nlohmann::json(favorite) : nlohmann::json(nullptr);
    return summary;
}

// The first ten characters of the ISO time are its date, so day 1 gives 1970-01-02.
std::string dateText(std::int64_t day) {
    return isoTime(TimePoint(std::chrono::seconds(day * 86400))).substr(0, 10);
}

}  // namespace

// rewrites must be in order from oldest to newest, because the recent list is read from the back
// without sorting.
nlohmann::json usageReport(const User& user, const std::vector<RewriteRecord>& rewrites, TimePoint now,
                           const std::string& origin) {
    const std::int64_t today = dayNumber(now);
    std::map<std::string, Totals> byTone;
    std::map<std::int64_t, std::int64_t> byDay;
    for (const RewriteRecord& record : rewrites) {
        byTone[record.tone].add(record);
        ++byDay[dayNumber(record.createdAt)];
    }

    nlohmann::json tones = nlohmann::json::array();
    for (const char* tone : toneOrder) {
        if (const auto found = byTone.find(tone); found != byTone.end()) {
            nlohmann::json entry = {{"tone", tone}, {"rewriteCount", found->second.rewrites}};
            found->second.writeCounts(entry);
            tones.push_back(std::move(entry));
        }
    }
    nlohmann::json days = nlohmann::json::array();
    // Both ends are included, so if today is day 100 the loop runs from 94 to 100 and gives seven
    // entries. byDay[day] yields 0 for a day without rewrites, so quiet days appear too.
    for (std::int64_t day = today - usageReportDays + 1; day <= today; ++day) {
        days.push_back({{"date", dateText(day)}, {"rewriteCount", byDay[day]}});
    }
    nlohmann::json recent = nlohmann::json::array();
    for (auto record = rewrites.rbegin(); record != rewrites.rend() && recent.size() < usageReportRecent;
         ++record) {
        recent.push_back({{"id", record->id},
                          {"tone", record->tone},
                          {"inputCharCount", record->inputCharCount},
                          {"outputCharCount", record->outputCharCount},
                          {"inputWordCount", record->inputWordCount},
                          {"outputWordCount", record->outputWordCount},
                          {"netCharDelta", record->outputCharCount - record->inputCharCount},
                          {"createdAt", isoTime(record->createdAt)}});
    }
    nlohmann::json report = {{"summary", summaryJson(rewrites, byTone, today)},
                             {"tones", std::move(tones)},
                             {"days", std::move(days)},
                             {"recent", std::move(recent)}};
    // The billing key is always present here, as null for a user without billing, whereas userJson
    // leaves it out.
    report["billing"] = user.billing ? billingJson(*user.billing, origin) : nlohmann::json(nullptr);
    return report;
}

}  // namespace tavlen::devserver
