/*
 * Builds the whole pane once, in the constructor, from its own copy of a session or from the
 * absence of one. Nothing here follows later changes, so a changed session needs a new view.
 * Copying goes through copy() to the host, which sets the clipboard and shows the confirmation,
 * while Delete only hands the session to the callback. Version numbers come from positions in the
 * session's array, and the rows are walked backwards to put the last one on top.
 */
#include "ui/main/HistoryDetailView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/kit/CTButton.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/FittedLabel.h"
#include "ui/kit/SymbolLabel.h"
#include "ui/kit/ThemedLabel.h"
#include "ui/kit/ToneIconChip.h"
#include "ui/kit/ToneText.h"
#include "ui/main/ButtonStyles.h"
#include "ui/main/HistoryListModel.h"
#include "ui/main/LocalDates.h"
#include "ui/main/MainFonts.h"
#include "ui/main/MainWindowHost.h"
#include "ui/main/TextPanel.h"
#include "ui/main/ThemedSymbol.h"

namespace tavlen {

namespace {
const QString separator = QStringLiteral(" \u00B7 ");
}

// Three versions give positions 2, 1, 0. The index is signed, so the loop ends at -1, and an empty
// session starts there and gives no rows.
QList<std::pair<qsizetype, RewriteVersion>> versionRows(const RewriteHistorySession& session) {
    QList<std::pair<qsizetype, RewriteVersion>> rows;
    for (qsizetype position = session.versions.size() - 1; position >= 0; --position) {
        rows.append({position, session.versions[position]});
    }
    return rows;
}

HistoryDetailView::HistoryDetailView(MainWindowHost& host, std::optional<RewriteHistorySession> session,
                                     OnDelete onDelete, QWidget* parent)
    : ThemedPage(QStringLiteral("historyDetail"), parent),
      host_(host),
      session_(std::move(session)),
      onDelete_(std::move(onDelete)) {
    // The title depends on session_, already moved into place by the initialisers; the column
    // below then reuses it through windowTitle().
    setWindowTitle(navigationTitle());
    QVBoxLayout* column = scrollingColumn(*this, windowTitle(), maximumColumnWidth, 16);
    if (session_) {
        // The builders get the member, not the constructor's argument, which has been moved from.
        buildSession(column, *session_);
    } else {
        buildUnavailable(column);
    }
    column->addStretch();
}

QString HistoryDetailView::navigationTitle() const {
    return session_ ? title(displayTone(*session_)) : tr("History");
}

QList<TextPanel*> HistoryDetailView::panels() const {
    // No list is kept: the order follows from the order in which buildSession() adds the panels,
    // so moving a panel there changes the result here.
    return findChildren<TextPanel*>();
}

void HistoryDetailView::copy(const QString& text, const QString& message) {
    // Returns before the HUD as well, so nothing is confirmed when nothing was copied.
    if (text.isEmpty()) {
        return;
    }
    host_.copyToClipboard(text);
    host_.showHud(message, QStringLiteral("checkmark.circle.fill"));
}

void HistoryDetailView::buildSession(QVBoxLayout* column, const RewriteHistorySession& session) {
    const RewriteTone tone = displayTone(session);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new ToneIconChip(tone, 36, true));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    // The texts give way before the Delete button does: they are cut in a narrow pane.
    auto* headerTitle = new FittedLabel(title(tone), MainFonts::title2(), CTTheme::ink());
    headerTitle->setObjectName(QStringLiteral("historyDetailTitle"));
    texts->addWidget(headerTitle);
    auto* subtitle = new FittedLabel(
        versionCountText(session.versions.size()) + separator + abbreviatedDateTime(session.updatedAt),
        CTTheme::caption(), CTTheme::secondaryText());
    subtitle->setObjectName(QStringLiteral("historyDetailSubtitle"));
    texts->addWidget(subtitle);
    // The stretch gives the texts all the spare width and pushes Delete to the far edge.
    header->addLayout(texts, 1);
    auto* remove =
        new CTButton(ButtonStyles::destructive, new SymbolLabel(QStringLiteral("trash"), tr("Delete")));
    remove->setObjectName(QStringLiteral("deleteSessionButton"));
    remove->setAccessibleName(tr("Delete session"));
    // The session can be dereferenced here because this button is built only when there is one.
    // The callback gets a reference to the view's own copy, valid only as long as the view lives.
    connect(remove, &QAbstractButton::clicked, this, [this] { onDelete_(*session_); });
    header->addWidget(remove);
    column->addLayout(header);

    // For an entry without source text the panel is still added, and its copy action ends in
    // copy()'s check for empty text.
    column->addWidget(new TextPanel(
        {tr("Original"), tr("Source text"), QStringLiteral("text.alignleft"), CTTheme::secondaryText(),
         session.originalText, tr("Original text was not saved for this legacy entry."), tr("Copy original"),
         std::nullopt},
        [this, text = session.originalText] { copy(text, tr("Copied original")); }));

    auto* versions = new QVBoxLayout;
    versions->setSpacing(12);
    versions->addWidget(new ThemedLabel(tr("Version history"), CTTheme::title(), CTTheme::ink()));
    const auto latest = session.latestVersion();
    // Newest position first, but numbered from the oldest: three versions read 3, 2, 1 from the
    // top, and a version keeps its number when later ones are appended.
    for (const auto& [position, version] : versionRows(session)) {
        const qsizetype number = position + 1;
        // Matched by id rather than by being the top row, so the badge follows whatever
        // latestVersion() returns.
        const bool isLatest = latest && latest->id == version.id;
        const QString subtitleText = title(version.tone) + separator + title(version.reason) + separator +
                                     abbreviatedDateTime(version.createdAt);
        // The symbol gets the vivid tint and the words get toneText(), which is adjusted for
        // reading. The copy action captures its number and text by value, because the loop's
        // variables are gone by the time it is clicked.
        auto* panel = new TextPanel(
            {tr("Version %1").arg(number), subtitleText, systemImage(version.tone), tint(version.tone),
             version.output, tr("No text was saved for this version."), tr("Copy version"),
             isLatest ? std::optional<QString>(tr("Latest")) : std::nullopt, toneText(version.tone)},
            [this, number, text = version.output] { copy(text, tr("Copied version %1").arg(number)); });
        // Every version's button shows "Copy version"; read aloud, each says which.
        panel->copyButton()->setAccessibleName(tr("Copy version %1").arg(number));
        versions->addWidget(panel);
    }
    column->addLayout(versions);
}

void HistoryDetailView::buildUnavailable(QVBoxLayout* column) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("historyUnavailable"));
    // Gives the stretches above and below the message room to centre it, since the scrolling
    // column ends in a stretch of its own.
    box->setMinimumHeight(360);
    auto* layout = new QVBoxLayout(box);
    layout->setSpacing(10);
    layout->addStretch();
    auto* symbol = themedSymbol(QStringLiteral("clock.arrow.circlepath"), 40, CTTheme::secondaryText());
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* label = new ThemedLabel(tr("History unavailable"), MainFonts::title2(), CTTheme::ink());
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    auto* description = new ThemedLabel(tr("This tavlenment may have been deleted or cleared."),
                                        CTTheme::body(), CTTheme::secondaryText());
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    layout->addWidget(description);
    auto* goHome = CTButton::withText(ButtonStyles::secondary, tr("Go Home"));
    goHome->setObjectName(QStringLiteral("goHomeButton"));
    connect(goHome, &QAbstractButton::clicked, this,
            [this] { host_.setSelectedSection(AppSection::home()); });
    layout->addWidget(goHome, 0, Qt::AlignHCenter);
    layout->addStretch();
    column->addWidget(box);
}

}  // namespace tavlen
