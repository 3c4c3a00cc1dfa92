/*
 * Checks three rules that need no window or display: which windows count as terminals, which
 * command-line arguments are taken as links for the app, and what the user reads when a desktop
 * action fails. Each test hands plain strings or an error value to one function and compares what
 * comes back. The tests share no state and can run in any order.
 */
#include "app/DesktopActionError.h"
#include "app/SingleInstanceGuard.h"
#include "app/TerminalWindows.h"

#include <gtest/gtest.h>

namespace {

using namespace tavlen;

TEST(TerminalWindows, TellsTerminalsByEitherWmClassPartAndWhetherTheyHaveClipboardKeys) {
    struct Case {
        const char* instance;
        const char* windowClass;
        TerminalKind kind;
    };
    // A generic instance such as "x-terminal-emulator" leaves the choice to the class: XTerm gives
    // primarySelection, Gnome-terminal clipboardChords. Names match whole, so "xtermish" is no
    // terminal, and an empty instance does not hide a known class.
    const Case cases[] = {
        {"xterm", "XTerm", TerminalKind::primarySelection},
        {"xterm", "UXTerm", TerminalKind::primarySelection},
        {"urxvt", "URxvt", TerminalKind::primarySelection},
        {"rxvt-unicode", "URxvt", TerminalKind::primarySelection},
        {"x-terminal-emulator", "XTerm", TerminalKind::primarySelection},
        {"x-terminal-emulator", "X-terminal-emulator", TerminalKind::primarySelection},
        {"x-terminal-emulator", "Gnome-terminal", TerminalKind::clipboardChords},
        {"gnome-terminal-server", "Gnome-terminal", TerminalKind::clipboardChords},
        {"konsole", "konsole", TerminalKind::clipboardChords},
        {"Alacritty", "Alacritty", TerminalKind::clipboardChords},
        {"", "kitty", TerminalKind::clipboardChords},
        {"mousepad", "Mousepad", TerminalKind::notATerminal},
        {"tavlen-test-editor", "Tavlen-test-editor", TerminalKind::notATerminal},
        {"", "", TerminalKind::notATerminal},
        {"xtermish", "Xtermish", TerminalKind::notATerminal},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terminalKind(QString::fromUtf8(c.instance), QString::fromUtf8(c.windowClass)), c.kind)
            << c.instance << " / " << c.windowClass;
    }
}

TEST(SingleInstanceGuard, AcceptsOnlyWellFormedUrlsOfTheAppScheme) {
    // The part before the filler is 32 characters, so 32 + (maximumUrlBytes - 32) lands exactly on
    // the limit. All of it is ASCII, which makes characters and bytes the same number.
    const QString longest = QStringLiteral("vivurevavo://auth/callback?code=") +
                            QString(SingleInstanceGuard::maximumUrlBytes - 32, QLatin1Char('a'));
    ASSERT_EQ(longest.size(), SingleInstanceGuard::maximumUrlBytes);
    const QStringList arguments{
        QStringLiteral("vivurevavo://auth/callback?code=abc&state=xyz"),
        QStringLiteral("VIVUREVAVO://auth/callback?code=1"),
        longest,
        longest + QLatin1Char('a'),
        QStringLiteral("https://example.com/auth/callback"),
        QStringLiteral("vivurevavo://auth/callback?code=a b"),
        QStringLiteral("vivurevavo://auth/callback?code=a\nb"),
        QStringLiteral("vivurevavo://a%zz"),
        QStringLiteral("--some-flag"),
        QString(),
    };
    // The first three arguments pass, in their order. One byte over the limit, another scheme, a
    // raw space or newline, a broken percent escape, an option and an empty string are left out
    // without stopping the rest.
    const QList<QUrl> accepted = SingleInstanceGuard::acceptedUrls(arguments);
    ASSERT_EQ(accepted.size(), 3);
    EXPECT_EQ(accepted.at(0).toString(), arguments.at(0));
    // QUrl writes schemes in small letters, so the capitalised argument is compared by scheme and
    // not by its whole text.
    EXPECT_EQ(accepted.at(1).scheme(), QStringLiteral("vivurevavo"));
    EXPECT_EQ(accepted.at(2).toString(), longest);
}

TEST(DesktopActionError, AReplaceThatWasNotPastedSaysWhereTheTextIs) {
    EXPECT_EQ(
        replaceFailureMessage(DesktopActionError::targetWindowGone),
        QStringLiteral("The window that held the selection is gone. The new text is on the clipboard."));
    EXPECT_EQ(desktopActionMessage(DesktopActionError::undoUnavailableInTerminal),
              QStringLiteral("Undo is not available in a terminal."));
}

}  // namespace
