// From a captured selection to the tone picker on screen: what the user waits for after the hot
// key once the copy has come back. The goal is well under 50 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "app/AppContainer.h"
#include "app/KeyablePanel.h"
#include "app/PopupController.h"
#include "services/AnalyticsService.h"
#include "services/KeychainService.h"
#include "stores/TokenVault.h"

namespace {

using namespace tavlen;

void BM_CapturedSelectionToVisibleTonePicker(benchmark::State& state) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    QSettings settings(home.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    KeychainTokenVault vault{KeychainService::testItem()};
    // A build without a project token: the service answers and sends nothing.
    AnalyticsService analytics(AnalyticsConfiguration{});
    AppContainer container(
        AppEnvironment{settings, vault, analytics, home.filePath(QStringLiteral("history.json")),
                       QUrl(QStringLiteral("http://127.0.0.1:9")), [](const QUrl&, UrlOpenFailed) {}});
    for (auto _ : state) {
        container.presentTonePicker();
        KeyablePanel* panel = container.popupController().tonePickerPanel();
        if (!QTest::qWaitForWindowExposed(panel)) {
            state.SkipWithError("the tone picker never appeared");
            break;
        }
        state.PauseTiming();
        container.popupController().closeAll();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CapturedSelectionToVisibleTonePicker)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
