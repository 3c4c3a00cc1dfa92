// The running tray program while nothing happens: its CPU share and resident memory, read from
// /proc. It runs under the current DISPLAY with a private home and no reachable service. The
// goals are about 0 % CPU and under 80 MB resident.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <thread>

#include <unistd.h>
#include <chrono>

namespace {

struct ProcessSample {
    double cpuSeconds = 0;
    double residentMegabytes = 0;
};

ProcessSample sample(qint64 pid) {
    ProcessSample result;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        // Fields after the command name, which may hold spaces and ends with ')'.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        const double ticks = double(sysconf(_SC_CLK_TCK));
        if (fields.size() > 13) {
            result.cpuSeconds = (fields[11].toDouble() + fields[12].toDouble()) / ticks;
        }
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) {
                result.residentMegabytes = line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
            }
        }
    }
    return result;
}

void BM_IdleTrayProgram(benchmark::State& state) {
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* folder : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        environment.insert(QString::fromLatin1(folder), home.filePath(QString::fromLatin1(folder)));
    }
    QFile::setPermissions(home.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("TAVLEN_SERVICE_URL"), QStringLiteral("http://127.0.0.1:9"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(TAVLEN_TEXT_PROGRAM), {});
    if (!program.waitForStarted()) {
        state.SkipWithError("tavlen-text did not start");
        return;
    }
    // Start-up work (the window, the first paint, the failed session check) is not idle time.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    double cpuShare = 0;
    double resident = 0;
    for (auto _ : state) {
        const ProcessSample before = sample(program.processId());
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const ProcessSample after = sample(program.processId());
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(wall);
        cpuShare = 100.0 * (after.cpuSeconds - before.cpuSeconds) / wall;
        resident = after.residentMegabytes;
    }
    state.counters["cpu_percent"] = cpuShare;
    state.counters["rss_mb"] = resident;
    program.terminate();
    program.waitForFinished();
}
BENCHMARK(BM_IdleTrayProgram)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
