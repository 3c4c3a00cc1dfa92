#include "app/DesktopActionError.h"
#include "app/SingleInstanceGuard.h"
#include "app/TerminalWindows.h"

#include <gtest/gtest.h>

namespace {

using namespace tavlen;

TEST(TerminalWindows, RecognisesTerminalsByEitherWmClassPart) {
    struct Case {
        const char* instance;
        const char* windowClass;
        bool terminal;
    };
    const Case cases[] = {
        {"xterm", "XTerm", true},
        {"gnome-terminal-server", "Gnome-terminal", true},
        {"konsole", "konsole", true},
        {"Alacritty", "Alacritty", true},
        {"", "kitty", true},
        {"mousepad", "Mousepad", false},
        {"tavlen-test-editor", "Tavlen-test-editor", false},
        {"", "", false},
        {"xtermish", "Xtermish", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isTerminalWindowClass(QString::fromUtf8(c.instance), QString::fromUtf8(c.windowClass)),
                  c.terminal)
            << c.instance << " / " << c.windowClass;
    }
}

TEST(SingleInstanceGuard, AcceptsOnlyWellFormedUrlsOfTheAppScheme) {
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
    const QList<QUrl> accepted = SingleInstanceGuard::acceptedUrls(arguments);
    ASSERT_EQ(accepted.size(), 3);
    EXPECT_EQ(accepted.at(0).toString(), arguments.at(0));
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
