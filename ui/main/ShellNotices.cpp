/*
 * Turns two store conditions into a column of warning rows. Both store signals lead to the same
 * rebuild, which reads the current state afresh instead of patching rows, so the order in which
 * the signals arrive does not matter. The text builders are static and need no instance.
 */
#include "ui/main/ShellNotices.h"

#include <QVBoxLayout>

#include "stores/AuthStore.h"
#include "stores/HistoryStore.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/InlineFeedback.h"
#include "ui/kit/LayoutContents.h"

namespace tavlen {

ShellNotices::ShellNotices(AuthStore& auth, HistoryStore& history, QWidget* parent)
    : QWidget(parent), auth_(auth), history_(history) {
    setObjectName(QStringLiteral("shellNotices"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 16, 28, 0);
    layout->setSpacing(8);
    connect(&auth_, &AuthStore::isKeyringUnavailableChanged, this, &ShellNotices::refresh);
    connect(&history_, &HistoryStore::loaded, this, &ShellNotices::refresh);
    // Conditions that already hold at construction get their rows here, without waiting for a
    // signal.
    refresh();
}

QString ShellNotices::keyringUnavailableText() {
    return tr(
        "No keyring is available, so your sign-in lasts only until Tavlen Text quits. To stay "
        "signed in, install and unlock a keyring such as GNOME Keyring or KWallet.");
}

QString ShellNotices::damagedHistoryText(const QString& keptAs) {
    return tr("Your history file was damaged and could not be read in full. It was kept as %1.").arg(keptAs);
}

void ShellNotices::refresh() {
    // Starting from an empty layout keeps a repeated signal from adding a second copy of a row.
    removeLayoutContents(*layout());
    const auto add = [this](const QString& objectName, const QString& text) {
        auto* notice =
            new InlineFeedback(text, QStringLiteral("exclamationmark.triangle.fill"), CTTheme::warning());
        notice->setObjectName(objectName);
        layout()->addWidget(notice);
    };
    if (auth_.isKeyringUnavailable()) {
        add(QStringLiteral("keyringUnavailableNotice"), keyringUnavailableText());
    }
    if (const auto& keptAs = history_.damagedFileKeptAs()) {
        add(QStringLiteral("damagedHistoryNotice"), damagedHistoryText(*keptAs));
    }
    // With no rows the widget hides, so a surrounding layout gives no room to its margins.
    setVisible(!layout()->isEmpty());
}

}  // namespace tavlen
