// What recording a product event costs the UI thread: AnalyticsService::capture only hands the
// event to the service's worker, against the SDK's own capture on the calling thread (property
// assembly, identity and session reads from the SDK's files, before-send, queue hand-off), which
// is what the hand-over keeps off the UI thread. Both against the local double on loopback, with
// p50 and p99 per call in microseconds.
#include <benchmark/benchmark.h>

#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <vector>

#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/transport/config.h"
#include "devserver/devserver.h"
#include "services/AnalyticsService.h"

namespace {

using tavlen::AnalyticsConfiguration;

// A bounded run: every captured event is really built, queued and written afterwards.
constexpr int kCalls = 2000;

const QVariantMap& rewriteProperties() {
    static const QVariantMap properties = {
        {QStringLiteral("rewrite_mode"), QStringLiteral("fix_grammar")},
        {QStringLiteral("success_or_failure"), QStringLiteral("success")},
        {QStringLiteral("response_time"), qint64(1240)},
        {QStringLiteral("app_version"), QStringLiteral("0.1.0")},
        {QStringLiteral("character_count_bucket"), QStringLiteral("101-500")},
    };
    return properties;
}

struct Fixture {
    Fixture() {
        QLoggingCategory::setFilterRules(QStringLiteral("tavlen.analytics.debug=false"));
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        server.start();
        configuration = AnalyticsConfiguration::resolve(QStringLiteral("tok_bench"),
                                                        QString::fromStdString(server.baseUrl()),
                                                        std::nullopt, std::nullopt);
        configuration.appInfo = {"com.tavlentext.bench", "0.1.0", "0.1.0"};
    }

    QTemporaryDir home;
    tavlen::devserver::DevServer server;
    AnalyticsConfiguration configuration;
};

template <typename Call>
void timeCalls(benchmark::State& state, Call call) {
    std::vector<double> microseconds;
    microseconds.reserve(kCalls);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        call();
        microseconds.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(microseconds.begin(), microseconds.end());
    state.counters["p50_us"] = microseconds[microseconds.size() / 2];
    state.counters["p99_us"] = microseconds[microseconds.size() * 99 / 100];
}

void BM_AnalyticsServiceCaptureOnTheCallersThread(benchmark::State& state) {
    Fixture fixture;
    tavlen::AnalyticsService analytics(fixture.configuration, std::make_shared<didedor::DideDorSDK>());
    analytics.start();
    timeCalls(state, [&] { analytics.capture(QStringLiteral("rewrite_completed"), rewriteProperties()); });
}
BENCHMARK(BM_AnalyticsServiceCaptureOnTheCallersThread)->Iterations(kCalls)->Unit(benchmark::kMicrosecond);

void BM_SdkCaptureOnTheCallersThread(benchmark::State& state) {
    Fixture fixture;
    const auto sdk = didedor::DideDorSDK::with(fixture.configuration.sdkConfig());
    const nlohmann::json properties = {{"rewrite_mode", "fix_grammar"},
                                       {"success_or_failure", "success"},
                                       {"response_time", 1240},
                                       {"app_version", "0.1.0"},
                                       {"character_count_bucket", "101-500"}};
    timeCalls(state, [&] { sdk->capture("rewrite_completed", properties); });
    sdk->close();
}
BENCHMARK(BM_SdkCaptureOnTheCallersThread)->Iterations(kCalls)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
