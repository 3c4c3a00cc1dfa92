#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

namespace tavlen {

namespace {

// Qt's own options, which QApplication takes out of the command line after this has read it.
// They are accepted, and left out of the help. A session manager that restores the session
// passes -session.
const char* const qtOptionsWithValue[] = {"platform",        "platformpluginpath", "platformtheme", "plugin",
                                          "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
                                          "display",         "geometry",           "name",          "style",
                                          "stylesheet"};
const char* const qtFlags[] = {"reverse", "nograb", "dograb", "sync", "widgetcount"};

void addHidden(QCommandLineParser& parser, const char* name, const QString& valueName = {}) {
    QCommandLineOption option(QString::fromLatin1(name), QString(), valueName);
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
}

// Qt takes the program's name in the usage line from the application object, which does not exist
// yet: one lives just long enough to write the text.
QString helpText(const QCommandLineParser& parser, const QString& program) {
    QByteArray name = program.toLocal8Bit();
    char* argv[] = {name.data(), nullptr};
    int argc = 1;
    const QCoreApplication application(argc, argv);
    return parser.helpText();
}

}  // namespace

CommandLine readCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QCoreApplication::translate("CommandLine", "Rewrites selected text in place, in any application."));
    // Not addHelpOption(): its --help-all lists Qt's options, which take no part here.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QCoreApplication::translate("CommandLine", "Displays this help."));
    parser.addOption(help);
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("url"),
        QCoreApplication::translate("CommandLine",
                                    "A vivurevavo:// link to open, such as a sign-in from the browser."),
        QStringLiteral("[url...]"));
    // Qt's options take one dash: "-platform" is one option, not seven letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const char* name : qtOptionsWithValue)
        addHidden(parser, name, QStringLiteral("value"));
    for (const char* name : qtFlags)
        addHidden(parser, name);

    const QString program = QFileInfo(arguments.value(0)).fileName();
    CommandLine commandLine;
    if (!parser.parse(arguments)) {
        commandLine.exitCode = 2;
        commandLine.message =
            QStringLiteral("%1: %2\n\n%3").arg(program, parser.errorText(), helpText(parser, program));
    } else if (parser.isSet(help)) {
        commandLine.exitCode = 0;
        commandLine.message = helpText(parser, program);
    } else if (parser.isSet(QStringLiteral("version"))) {
        commandLine.exitCode = 0;
        commandLine.message = QCoreApplication::applicationName() + QLatin1Char(' ') +
                              QCoreApplication::applicationVersion() + QLatin1Char('\n');
    }
    commandLine.platform = parser.value(QStringLiteral("platform"));
    commandLine.display = parser.value(QStringLiteral("display"));
    return commandLine;
}

QtCommandLine::QtCommandLine(int argc, char** argv, const CommandLine& commandLine)
    : values_(argv, argv + argc) {
    static char platformOption[] = "-platform";
    static char x11[] = "xcb";
    if (commandLine.platform.isEmpty())
        values_.insert(values_.end(), {platformOption, x11});
    count_ = int(values_.size());
    // argv's own end.
    values_.push_back(nullptr);
}

}  // namespace tavlen
