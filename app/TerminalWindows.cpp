/*
 * Sorts a window into one of three terminal kinds by looking up both parts of its WM_CLASS in two
 * fixed lists of names.
 */
#include "app/TerminalWindows.h"

#include <QStringList>

namespace tavlen {

namespace {

// Compares whole names without regard to case, and one matching part is enough: "XTerm" matches
// "xterm", "xterm-dev" does not.
bool names(const QStringList& terminals, const QString& instance, const QString& windowClass) {
    return terminals.contains(instance, Qt::CaseInsensitive) ||
           terminals.contains(windowClass, Qt::CaseInsensitive);
}

}  // namespace

TerminalKind terminalKind(const QString& instance, const QString& windowClass) {
    // Built on the first call and shared by later ones.
    static const QStringList withoutChords{
        QStringLiteral("xterm"),
        QStringLiteral("uxterm"),
        QStringLiteral("urxvt"),
        QStringLiteral("rxvt"),
        QStringLiteral("x-terminal-emulator"),
    };
    static const QStringList withChords{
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
    };
    // Checked first: a terminal started under the generic name keeps its own name in the other part.
    if (names(withChords, instance, windowClass))
        return TerminalKind::clipboardChords;
    // Reached only if neither part is in withChords. "x-terminal-emulator" with class "Konsole"
    // has already returned clipboardChords; with class "X-terminal-emulator" it ends here as
    // primarySelection.
    if (names(withoutChords, instance, windowClass))
        return TerminalKind::primarySelection;
    // A name in neither list is treated as an ordinary window, so support for another terminal
    // starts with adding its name above.
    return TerminalKind::notATerminal;
}

}  // namespace tavlen
