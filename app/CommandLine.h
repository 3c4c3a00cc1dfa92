// The program's command line, read before anything of the desktop is touched: --help and
// --version answer without a display and without reaching a copy that runs already, and an
// unknown option ends the start with the usage.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tavlen {

struct CommandLine {
    // Set when the program ends here: 0 after --help or --version, 2 after a wrong command line.
    std::optional<int> exitCode;
    // What to print before ending: to standard output on 0, to standard error otherwise.
    QString message;
    // The windowing options Qt reads itself (-platform, -display), empty when not given.
    QString platform;
    QString display;
};

// `arguments` starts with the program's name, as argv does.
CommandLine readCommandLine(const QStringList& arguments);

}  // namespace tavlen
