// The program run from a shell with no display at all: what it prints and how it ends, and the
// manual page that says the same.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <utility>

#include <gtest/gtest.h>

namespace {

// Holds how one run ended. An exitCode of -1 means the program did not start, crashed or ran out
// of time; out is then empty and err keeps whatever it had written to stderr.
struct Outcome {
    int exitCode;
    QString out;
    QString err;
};

using Variables = QList<std::pair<QString, QString>>;

// Without a display, a window manager or a session bus: as from a plain terminal or ssh, with only
// the desktop's `variables` (DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM) set.
Outcome run(const QStringList& arguments, const Variables& variables = {}) {
    // Starts from the environment of the test process, so paths, locale and home stay as they are,
    // and takes out just the variables that could lead the program to a display or a session bus.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
        environment.remove(QString::fromLatin1(name));
    // Inserted after the removal: a case that sets DISPLAY itself keeps its own value, and one
    // that sets nothing has none.
    for (const auto& [name, value] : variables)
        environment.insert(name, value);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TAVLEN_TEXT_PROGRAM), arguments);
    // A program that waits for something instead of ending is given 30 seconds; QProcess kills it
    // when `program` goes out of scope. The tests expect 0, 1 or 2, so the -1 returned here fails
    // them with stderr as the message.
    if (!program.waitForFinished(30000) || program.exitStatus() != QProcess::NormalExit)
        return {-1, {}, QString::fromLocal8Bit(program.readAllStandardError())};
    return {program.exitCode(), QString::fromLocal8Bit(program.readAllStandardOutput()),
            QString::fromLocal8Bit(program.readAllStandardError())};
}

// Must open stdout for --help, and must appear within stderr after an unknown option.
const QString usage = QStringLiteral("Usage: tavlen-text [options] [url...]\n");

TEST(CommandLine, HelpAndVersionAnswerWithoutADisplay) {
    // The second part is just the start of stdout, because --help goes on with its list after the
    // usage line.
    const std::pair<QStringList, QString> cases[] = {
        {{QStringLiteral("--help")}, usage},
        {{QStringLiteral("-h")}, usage},
        {{QStringLiteral("--version")}, QStringLiteral("Tavlen Text " TAVLEN_VERSION "\n")},
        {{QStringLiteral("-v")}, QStringLiteral("Tavlen Text " TAVLEN_VERSION "\n")},
        // Qt's own options are accepted: a session manager restores the program with -session.
        {{QStringLiteral("-session"), QStringLiteral("1234"), QStringLiteral("--version")},
         QStringLiteral("Tavlen Text " TAVLEN_VERSION "\n")},
    };
    for (const auto& [arguments, start] : cases) {
        const Outcome result = run(arguments);
        EXPECT_EQ(result.exitCode, 0) << qPrintable(arguments.join(' ')) << qPrintable(result.err);
        EXPECT_TRUE(result.out.startsWith(start)) << qPrintable(result.out);
        EXPECT_TRUE(result.err.isEmpty()) << qPrintable(result.err);
    }
    // The prefix check above would pass for a help text that ends after its usage line; this asks
    // for a listed option too.
    EXPECT_TRUE(run({QStringLiteral("--help")}).out.contains(QStringLiteral("--version")));
}

TEST(CommandLine, AnUnknownOptionPrintsTheUsageAndEndsWithStatusTwo) {
    // The message names the option without its dashes, so "-x" is reported as 'x'. Qt's standard
    // help option would bring --help-all along; here it has to be unknown like the others.
    const std::pair<const char*, const char*> cases[] = {
        {"--bogus", "bogus"}, {"-x", "x"}, {"--help-all", "help-all"}};
    for (const auto& [option, name] : cases) {
        // A URL comes with each option, to show that a usable argument does not let the program
        // carry on past a bad one.
        const Outcome result =
            run({QString::fromLatin1(option), QStringLiteral("vivurevavo://auth/callback?code=1")});
        EXPECT_EQ(result.exitCode, 2) << option;
        EXPECT_TRUE(result.err.startsWith(
            QStringLiteral("tavlen-text: Unknown option '%1'.\n").arg(QLatin1String(name))))
            << qPrintable(result.err);
        EXPECT_TRUE(result.err.contains(usage)) << qPrintable(result.err);
        EXPECT_TRUE(result.out.isEmpty()) << qPrintable(result.out);
    }
}

TEST(CommandLine, WithoutADisplayTheProgramSaysSoInOneLineAndEndsWithStatusOne) {
    const QString display = QStringLiteral("DISPLAY");
    const QString waylandDisplay = QStringLiteral("WAYLAND_DISPLAY");
    const QString qtPlatform = QStringLiteral("QT_QPA_PLATFORM");
    // `says` is a word the one line of stderr must contain: "XWayland" when WAYLAND_DISPLAY is set
    // without DISPLAY, "display" otherwise, even if QT_QPA_PLATFORM asks for wayland.
    const struct {
        Variables variables;
        QStringList arguments;
        QString says;
    } cases[] = {
        {{}, {}, QStringLiteral("display")},
        {{}, {QStringLiteral("vivurevavo://auth/callback?code=1")}, QStringLiteral("display")},
        // A display that nobody serves.
        {{{display, QStringLiteral(":4242")}}, {}, QStringLiteral("display")},
        // A Wayland desktop without XWayland: the program needs X11, whatever Qt is asked to use.
        {{{waylandDisplay, QStringLiteral("wayland-0")}}, {}, QStringLiteral("XWayland")},
        {{{waylandDisplay, QStringLiteral("wayland-0")}, {qtPlatform, QStringLiteral("wayland")}},
         {},
         QStringLiteral("XWayland")},
        {{{qtPlatform, QStringLiteral("wayland;xcb")}}, {}, QStringLiteral("display")},
        {{{qtPlatform, QStringLiteral("wayland")}}, {}, QStringLiteral("display")},
    };
    for (const auto& c : cases) {
        const Outcome result = run(c.arguments, c.variables);
        // Labels a failure with the value of the case's last variable, such as ":4242"; the cases
        // without variables have an empty label.
        const QString named = c.variables.isEmpty() ? QString() : c.variables.last().second;
        EXPECT_EQ(result.exitCode, 1) << qPrintable(named) << qPrintable(result.err);
        EXPECT_TRUE(result.err.startsWith(QStringLiteral("tavlen-text: "))) << qPrintable(result.err);
        // One newline in all, so a further line on stderr, from Qt for example, fails the case.
        EXPECT_EQ(result.err.count(QLatin1Char('\n')), 1) << qPrintable(result.err);
        EXPECT_TRUE(result.err.contains(c.says)) << qPrintable(result.err);
    }
}

// The options and arguments of --help as "NAMES: description", the description's lines joined.
QStringList helpEntries(const QString& help) {
    QStringList entries;
    for (const QString& line : help.split(QLatin1Char('\n'))) {
        // An entry is indented by exactly two spaces. Headings have no indent and are passed over;
        // deeper lines continue the entry before them.
        if (line.startsWith(QLatin1String("  ")) && !line.at(2).isSpace()) {
            // The search starts behind the indent and stops at the first double space: "  -h,
            // --help  Text" gives gap 12, the names "-h, --help" and the description "Text".
            const qsizetype gap = line.indexOf(QLatin1String("  "), 2);
            entries << line.left(gap).trimmed() + QStringLiteral(": ") + line.mid(gap).trimmed();
        } else if (line.startsWith(QLatin1String("   ")) && !entries.isEmpty()) {
            entries.last() += QLatin1Char(' ') + line.trimmed();
        }
    }
    return entries;
}

// The same of the manual page's OPTIONS and ARGUMENTS: each entry a tagged paragraph, its tag in
// font macros whose words run together ('.BR \-h ", " \-\-help' is "-h, --help").
QStringList manualEntries(const QString& page) {
    QStringList entries;
    bool inSection = false;
    bool tagNext = false;
    for (const QString& line : page.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String(".SH "))) {
            // Any other section heading ends the collecting, so tagged paragraphs elsewhere on the
            // page do not count.
            inSection = line == QLatin1String(".SH OPTIONS") || line == QLatin1String(".SH ARGUMENTS");
        } else if (!inSection) {
            continue;
        } else if (line == QLatin1String(".TP")) {
            tagNext = true;
        } else if (std::exchange(tagNext, false)) {
            // Drops the macro's name. The replacement below then keeps quoted text without its
            // quotes and removes blanks outside quotes, turning '\-h ", " \-\-help' into '\-h,
            // \-\-help'.
            QString tag = line.section(QLatin1Char(' '), 1);
            tag.replace(QRegularExpression(QStringLiteral("\"([^\"]*)\"|\\s+")), QStringLiteral("\\1"));
            // Ends in a colon without a space, since each description line is added with a space
            // before it; the result has the same form as in helpEntries.
            entries << tag.replace(QLatin1String("\\-"), QLatin1String("-")) + QStringLiteral(":");
        } else if (!entries.isEmpty() && !line.startsWith(QLatin1Char('.'))) {
            entries.last() += QLatin1Char(' ') + line.trimmed();
        }
    }
    return entries;
}

TEST(CommandLine, TheManualPageListsWhatHelpListsInItsWords) {
    QFile page(QStringLiteral(TAVLEN_MANUAL_PAGE));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QStringList help = helpEntries(run({QStringLiteral("--help")}).out);
    // Two empty lists would compare equal below, so the number of entries is checked first.
    EXPECT_EQ(help.size(), 3) << "help's entries not found";
    // Compared as one text, so the order of the entries counts as well as their words.
    EXPECT_EQ(manualEntries(QString::fromUtf8(page.readAll())).join(QLatin1Char('\n')).toStdString(),
              help.join(QLatin1Char('\n')).toStdString());
}

}  // namespace
