#include "app/TerminalWindows.h"

#include <QStringList>

namespace tavlen {

bool isTerminalWindowClass(const QString& instance, const QString& windowClass) {
    static const QStringList terminals{
        QStringLiteral("xterm"),
        QStringLiteral("uxterm"),
        QStringLiteral("urxvt"),
        QStringLiteral("rxvt"),
        QStringLiteral("gnome-terminal"),
        QStringLiteral("gnome-terminal-server"),
        QStringLiteral("konsole"),
        QStringLiteral("xfce4-terminal"),
        QStringLiteral("mate-terminal"),
        QStringLiteral("lxterminal"),
        QStringLiteral("qterminal"),
        QStringLiteral("terminator"),
        QStringLiteral("tilix"),
        QStringLiteral("alacritty"),
        QStringLiteral("kitty"),
        QStringLiteral("st-256color"),
        QStringLiteral("foot"),
        QStringLiteral("org.wezfurlong.wezterm"),
        QStringLiteral("terminology"),
        QStringLiteral("sakura"),
        QStringLiteral("guake"),
        QStringLiteral("tilda"),
        QStringLiteral("kgx"),
        QStringLiteral("org.gnome.console"),
        QStringLiteral("x-terminal-emulator"),
    };
    return terminals.contains(instance, Qt::CaseInsensitive) ||
           terminals.contains(windowClass, Qt::CaseInsensitive);
}

}  // namespace tavlen
