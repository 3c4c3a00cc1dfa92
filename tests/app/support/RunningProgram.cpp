/*
 * Launches the program as a child process in a temporary home and talks to it from the test. The
 * constructor prepares the environment, other methods may still change it, and a start method
 * hands it to the process, so changes have to come before the start they are meant for. Once the
 * program runs, queries and menu triggers go through command(), which opens a fresh local socket,
 * sends one line and parses one line of JSON. Waiting methods poll that same path, while pointer
 * clicks and screenshots run external tools. Failures come back as empty values, false or -1, not
 * as exceptions.
 */
#include "tests/app/support/RunningProgram.h"

#include "services/KeychainService.h"
#include "tests/app/support/PatientDesktopTimings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QTest>

namespace apptest {

// TAVLEN_TEXT_PROGRAM in the environment runs another build, for timing it.
QString RunningProgram::program() {
    // The built-in path applies only when the variable is unset; one set to an empty string gives
    // an empty path.
    return qEnvironmentVariable("TAVLEN_TEXT_PROGRAM", QStringLiteral(TAVLEN_TEXT_PROGRAM));
}

// home_ is declared before socketPath_ in the class, so the temporary folder exists when the
// socket path is formed from it.
RunningProgram::RunningProgram(const QString& serviceUrl)
    : environment_(QProcessEnvironment::systemEnvironment()),
      socketPath_(home_.filePath(QStringLiteral("control.sock"))) {
    for (const char* folder : {"data", "config", "cache", "runtime"}) {
        QDir(home_.path()).mkpath(QString::fromLatin1(folder));
    }
    // The XDG rules want the runtime folder open to its owner alone, which is mode 0700.
    QFile::setPermissions(home_.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment_.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
    environment_.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    environment_.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral("cache")));
    environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.filePath(QStringLiteral("runtime")));
    environment_.insert(QStringLiteral("TAVLEN_SERVICE_URL"), serviceUrl);
    environment_.insert(QStringLiteral("TAVLEN_UPDATE_FEED"),
                        serviceUrl + QStringLiteral("/updates/appcast.xml"));
    // The program's analytics go to the same double, whatever the build has compiled in.
    environment_.insert(QStringLiteral("DIDEDOR_PROJECT_TOKEN"), QStringLiteral("tok_end_to_end"));
    environment_.insert(QStringLiteral("DIDEDOR_HOST"), serviceUrl);
    environment_.insert(QStringLiteral("TAVLEN_TEST_CONTROL_SOCKET"), socketPath_);
    // Its session goes to the tests' keyring item, never to that of a copy the user signed in with.
    environment_.insert(QString::fromLatin1(tavlen::KeychainService::kTestKeyringVariable),
                        QStringLiteral("1"));
    // xdotool finds windows and sends input through X11, so the program has to be an X11 client
    // even in a Wayland session.
    environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment_.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tavlen.*.debug=true"));
    // This object goes out of scope with the constructor, which writes the file to disk before a
    // start method can launch the program that reads it.
    QSettings settings(settingsFile(), QSettings::IniFormat);
    writePatientDesktopTimings(settings);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // The signal arrives only while the test runs an event loop or waits on process_, so log_ can
    // lag behind what the program has printed.
    QObject::connect(&process_, &QProcess::readyRead,
                     [this] { log_ += QString::fromLocal8Bit(process_.readAll()); });
}

// Stops the program before home_ deletes the folder it works in. A program that ignores the polite
// request for 30 seconds is killed.
RunningProgram::~RunningProgram() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(conditionTimeoutMs)) {
            process_.kill();
            process_.waitForFinished(conditionTimeoutMs);
        }
    }
}

void RunningProgram::start() {
    // The process takes a copy here: later changes to environment_ reach a second copy or the next
    // start, not the running program.
    process_.setProcessEnvironment(environment_);
    process_.start(program(), {});
    // This waits for the process to exist, not for its control socket to listen; callers need
    // waitForState() before they rely on replies.
    process_.waitForStarted();
}

void RunningProgram::startWithoutKeyring() {
    // The bus is a member because it has to outlive this call. Its address stays in environment_,
    // so second copies and later starts use it too.
    sessionBus_.emplace();
    environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus_->address());
    start();
}

void RunningProgram::preferToolsIn(const QString& folder) {
    environment_.insert(QStringLiteral("PATH"),
                        folder + QLatin1Char(':') + environment_.value(QStringLiteral("PATH")));
}

void RunningProgram::addDataFolder(const QString& folder) {
    // Setting the variable replaces the standard search path, so when it was unset the standard
    // folders are spelled out. Adding /tmp/x then gives /tmp/x:/usr/local/share:/usr/share.
    environment_.insert(QStringLiteral("XDG_DATA_DIRS"),
                        folder + QLatin1Char(':') +
                            environment_.value(QStringLiteral("XDG_DATA_DIRS"),
                                               QStringLiteral("/usr/local/share:/usr/share")));
}

// Returns the exit code of a copy that ended normally, and -1 for one that could not start,
// crashed or was still running after 30 seconds.
int RunningProgram::runSecondCopy(const QStringList& arguments) {
    QProcess second;
    second.setProcessEnvironment(environment_);
    second.start(program(), arguments);
    if (!second.waitForFinished(conditionTimeoutMs)) {
        second.kill();
        second.waitForFinished();
        return -1;
    }
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
}

QJsonObject RunningProgram::command(const QString& line) const {
    // The program answers from its event loop, which a loaded machine may keep busy for a while:
    // the limits only turn a program that never answers into an empty reply.
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(conditionTimeoutMs)) {
        return {};
    }
    socket.write(line.toUtf8() + '\n');
    socket.waitForBytesWritten(conditionTimeoutMs);
    QByteArray reply;
    // A reply may arrive in pieces, so reading goes on until the newline. The limit counts anew
    // for each piece; a reply cut short fails to parse and gives an empty object.
    while (!reply.contains('\n') && socket.waitForReadyRead(conditionTimeoutMs)) {
        reply += socket.readAll();
    }
    return QJsonDocument::fromJson(reply.trimmed()).object();
}

QStringList RunningProgram::menuItems() const {
    QStringList items;
    // Items of this reply are plain strings, unlike those clickMenuItem() reads, which are objects
    // with a title and a position.
    for (const QJsonValue& item : command(QStringLiteral("menu")).value(QStringLiteral("items")).toArray()) {
        items << item.toString();
    }
    return items;
}

bool RunningProgram::trigger(const QString& title) const {
    return command(QStringLiteral("trigger ") + title).value(QStringLiteral("triggered")).toBool();
}

bool RunningProgram::waitForState(const std::function<bool(const QJsonObject&)>& condition) const {
    // Until the program answers, the condition is given an empty object, so it must not hold for
    // one, as a test for a missing key would.
    return QTest::qWaitFor([&] { return condition(state()); }, conditionTimeoutMs);
}

bool RunningProgram::clickMenuItem(const QString& menu, const QString& title) const {
    QJsonObject found;
    const bool shown = QTest::qWaitFor(
        [&] {
            for (const QJsonValue& item : command(menu).value(QStringLiteral("items")).toArray()) {
                // The first prefix match wins: "Open" would also take "Open History", so the title
                // has to be long enough to tell items apart.
                if (item.toObject().value(QStringLiteral("title")).toString().startsWith(title)) {
                    found = item.toObject();
                    return true;
                }
            }
            return false;
        },
        conditionTimeoutMs);
    const auto coordinate = [&](const char* name) {
        return QString::number(found.value(QLatin1String(name)).toInt());
    };
    // Without the check on shown, the missing coordinates would read as 0 and the click would land
    // in the corner of the screen.
    return shown &&
           runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), coordinate("x"), coordinate("y"),
                                               QStringLiteral("click"), QStringLiteral("1")});
}

bool runTool(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment) {
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    // A tool that cannot start also fails the first test. One still running after the limit is
    // killed when the QProcess is destroyed.
    return tool.waitForFinished(conditionTimeoutMs) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

void screenshot(const QString& name) {
    const QString folder = QStringLiteral(TAVLEN_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    runTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                       folder + QLatin1Char('/') + name + QStringLiteral(".png")});
}

}  // namespace apptest
