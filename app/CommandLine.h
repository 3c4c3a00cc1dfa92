// The program's command line, read before anything of the desktop is touched: --help and
// --version answer without a display and without reaching a copy that runs already, and an
// unknown option ends the start with the usage.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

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

// The command line Qt is started with: the program's own, with "-platform xcb" added unless it
// names a platform. The program needs X11, through XWayland on a Wayland desktop, whose
// QT_QPA_PLATFORM ("wayland", "wayland;xcb") would have Qt abort or leave the hot keys and key
// presses without X; unlike that variable, the option is not handed on to the programs this one
// starts, such as the browser. Lives as long as the application object it is given to.
class QtCommandLine {
public:
    QtCommandLine(int argc, char** argv, const CommandLine& commandLine);
    QtCommandLine(const QtCommandLine&) = delete;
    QtCommandLine& operator=(const QtCommandLine&) = delete;

    int& count() { return count_; }
    char** values() { return values_.data(); }

private:
    std::vector<char*> values_;
    int count_;
};

}  // namespace tavlen
