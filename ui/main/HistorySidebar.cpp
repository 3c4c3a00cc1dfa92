/*
 * Fills the sidebar from what the shell hands over and turns clicks, keys and typing into signals.
 * The navigation list and the history list share one path: followChoices watches selection and
 * activation and emits sectionChosen. The way back is select, which marks a row in one list and
 * clears the other while selecting_ mutes followChoices, so a mark set by the program is not
 * reported as a user's choice. Context menus from mouse and keyboard meet in openRowMenu. Colours
 * are resolved again whenever the theme changes.
 */
#include "ui/main/HistorySidebar.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "ui/kit/CTTheme.h"
#include "ui/kit/FirstPaint.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/kit/ThemedLabel.h"
#include "ui/kit/ThemedScrollBars.h"
#include "ui/main/HistoryListModel.h"
#include "ui/main/SidebarDelegates.h"
#include "ui/main/ThemedSymbol.h"

namespace tavlen {

namespace {

// Holds an AppSection::Kind as an int. It sits on the same items as
// NavigationRowDelegate::SymbolRole, so the two roles must keep different numbers.
constexpr int SectionRole = Qt::UserRole + 1;

// Context menu events caused by the mouse give false here and go on to the list's custom menu
// signal. The modifiers are compared for equality, so Shift+F10 counts but Ctrl+Shift+F10 does
// not.
bool asksForMenuFromKeyboard(const QEvent& event) {
    if (event.type() == QEvent::ContextMenu) {
        return static_cast<const QContextMenuEvent&>(event).reason() == QContextMenuEvent::Keyboard;
    }
    if (event.type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(event);
        return key.key() == Qt::Key_F10 && key.modifiers() == Qt::ShiftModifier;
    }
    return false;
}

// The list is created without a parent; the layout or stack it is added to later takes it over.
QListView* sidebarList(const QString& name, const QString& accessibleName) {
    auto* list = new QListView;
    list->setObjectName(name);
    list->setAccessibleName(accessibleName);
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Move events then arrive with no button held, so views and delegates can follow the pointer.
    list->setMouseTracking(true);
    // Neither the frame nor the viewport fills itself, so the background painted by the sidebar's
    // paintEvent shows behind the rows.
    list->setAutoFillBackground(false);
    list->viewport()->setAutoFillBackground(false);
    return list;
}

QStandardItem* navigationItem(const QString& title, const QString& symbol, AppSection::Kind kind) {
    auto* item = new QStandardItem(title);
    item->setData(symbol, NavigationRowDelegate::SymbolRole);
    item->setData(static_cast<int>(kind), SectionRole);
    return item;
}

}  // namespace

// Each list gets its model before followChoices runs, because setModel creates the selection model
// that followChoices connects to. A later setModel would leave those connections on the old
// selection model.
HistorySidebar::HistorySidebar(QWidget* parent)
    : QWidget(parent),
      search_(new QLineEdit),
      navigation_(sidebarList(QStringLiteral("sidebarNavigation"), tr("Sections"))),
      navigationModel_(new QStandardItemModel(this)),
      updateSlot_(new QVBoxLayout),
      historyArea_(new QStackedWidget),
      historyList_(sidebarList(QStringLiteral("historyList"), tr("History"))),
      historyModel_(new HistoryListModel(this)) {
    setObjectName(QStringLiteral("historySidebar"));
    setMinimumWidth(minimumWidth);
    setMaximumWidth(maximumWidth);

    search_->setObjectName(QStringLiteral("historySearchField"));
    search_->setPlaceholderText(tr("Search history"));
    search_->setAccessibleName(tr("Search history"));
    // The clear button takes its icon from the desktop's icon theme, whose first lookup is slow;
    // it shows only over typed text, so the page's first paint does not wait for it.
    afterFirstPaint(*search_, std::chrono::seconds(1),
                    [search = search_] { search->setClearButtonEnabled(true); });
    search_->setFont(CTTheme::body());
    search_->setTextMargins(4, 2, 4, 2);
    connect(search_, &QLineEdit::textChanged, this, &HistorySidebar::searchTextChanged);

    // The order of these rows is fixed: select marks row 0 for home and row 1 for settings.
    navigationModel_->appendRow(navigationItem(tr("Home"), QStringLiteral("house"), AppSection::Kind::home));
    navigationModel_->appendRow(
        navigationItem(tr("Settings"), QStringLiteral("gearshape"), AppSection::Kind::settings));
    navigation_->setModel(navigationModel_);
    navigation_->setItemDelegate(new NavigationRowDelegate(navigation_));
    // Room for exactly the two rows above plus 4 pixels. The scroll bar is off, so a third entry
    // needs a larger factor here as well as its own row number in select.
    navigation_->setFixedHeight(2 * NavigationRowDelegate::rowHeight + 4);
    navigation_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    followChoices(*navigation_, [this](const QModelIndex& row) {
        const auto kind = static_cast<AppSection::Kind>(row.data(SectionRole).toInt());
        emit sectionChosen(kind == AppSection::Kind::home ? AppSection::home() : AppSection::settings());
    });

    historyList_->setModel(historyModel_);
    historyList_->setItemDelegate(new HistoryRowDelegate(historyList_));
    // Every row has the same height, so the view lays out any number of rows without asking each.
    historyList_->setUniformItemSizes(true);
    historyList_->setContextMenuPolicy(Qt::CustomContextMenu);
    followChoices(*historyList_, [this](const QModelIndex& row) {
        emit sectionChosen(AppSection::history(historyModel_->sessionAt(row.row()).id));
    });
    // For a scroll area this signal gives viewport coordinates, which is what indexAt expects and
    // why the viewport does the mapping to the screen. Over empty space the index is invalid and
    // openRowMenu does nothing.
    connect(historyList_, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        openRowMenu(historyList_->indexAt(position), historyList_->viewport()->mapToGlobal(position));
    });
    historyList_->installEventFilter(this);
    followThemeInScrollBars(*historyList_);
    // The order of adding sets the page numbers: 0 is the list, 1 the empty label. showSessions
    // and emptyText rely on them.
    historyArea_->addWidget(historyList_);
    historyArea_->addWidget(buildEmptyLabel());

    auto* historyHeading =
        new ThemedLabel(tr("History"), CTTheme::captionFont(QFont::DemiBold), CTTheme::secondaryText());
    historyHeading->setObjectName(QStringLiteral("historyHeading"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 12, 10, 0);
    layout->setSpacing(8);
    layout->addWidget(search_);
    layout->addWidget(navigation_);
    updateSlot_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(updateSlot_);
    layout->addSpacing(4);
    layout->addWidget(historyHeading);
    layout->addWidget(historyArea_, 1);

    // The signal reports only later changes, so the first colours are set by hand.
    refreshPalette();
    connect(&ThemeAppearance::instance(), &ThemeAppearance::changed, this, &HistorySidebar::refreshPalette);
}

// A row is chosen when the user selects it (a click, the arrow keys, Space) or activates it (Return,
// Enter). Only moving the current row is no choice: a list that takes the focus without a current
// row makes its first row current, and that must not open the newest session.
void HistorySidebar::followChoices(QListView& list, const std::function<void(const QModelIndex&)>& choose) {
    // A change that only deselects arrives with an empty selection and is skipped.
    connect(list.selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this, &list, choose](const QItemSelection& selected) {
                if (!selecting_ && !selected.indexes().isEmpty()) {
                    choose(selected.indexes().first());
                }
            });
    // Return on a row that is already selected changes no selection, so it is noticed only here.
    // One gesture may both select and activate a row and so report it twice;
    // MainShellView::selectSection ignores the repeat.
    connect(&list, &QAbstractItemView::activated, this, [this, choose](const QModelIndex& row) {
        if (!selecting_ && row.isValid()) {
            choose(row);
        }
    });
}

// The keyboard asks for the focused row's menu with the Menu key, which arrives as a context menu
// event from the keyboard, or with Shift+F10, which arrives as a plain key.
bool HistorySidebar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == historyList_ && asksForMenuFromKeyboard(*event)) {
        const QModelIndex row = historyList_->currentIndex();
        // Scrolling comes first, because visualRect gives the row's place at the current scroll
        // position and the menu opens at its centre.
        historyList_->scrollTo(row);
        openRowMenu(row, historyList_->viewport()->mapToGlobal(historyList_->visualRect(row).center()));
        // The event counts as handled even without a current row. Passing on a keyboard context
        // menu event would also raise customContextMenuRequested and open a second menu.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void HistorySidebar::openRowMenu(const QModelIndex& row, const QPoint& globalPosition) {
    if (!row.isValid()) {
        return;
    }
    // The sidebar is the menu's parent, so without delete-on-close each opened menu would stay
    // until the sidebar goes. popup returns at once, so the menu outlives this call.
    QMenu* menu = contextMenu(historyModel_->sessionAt(row.row()), this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

// Also sets emptyLabel_, which showSessions writes to, so this must run before the first
// showSessions. The label has no text until then.
QWidget* HistorySidebar::buildEmptyLabel() {
    auto* empty = new QWidget;
    empty->setObjectName(QStringLiteral("historyEmpty"));
    auto* layout = new QVBoxLayout(empty);
    layout->addStretch();
    auto* symbol = themedSymbol(QStringLiteral("clock"), 28, CTTheme::secondaryText());
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    emptyLabel_ = new ThemedLabel(QString(), CTTheme::bodyEmphasis(), CTTheme::secondaryText());
    emptyLabel_->setObjectName(QStringLiteral("historyEmptyLabel"));
    emptyLabel_->setAlignment(Qt::AlignCenter);
    layout->addWidget(emptyLabel_);
    layout->addStretch(2);
    return empty;
}

void HistorySidebar::showSessions(QList<RewriteHistorySession> sessions, const QString& searchText) {
    // Read before the move below, after which the list's content can no longer be relied on.
    const bool empty = sessions.isEmpty();
    historyModel_->setSessions(std::move(sessions));
    // The test is on the raw text: spaces alone count as a search, although the store ignores them.
    emptyLabel_->setText(searchText.isEmpty() ? tr("No rewrites yet") : tr("No matches"));
    historyArea_->setCurrentIndex(empty ? 1 : 0);
}

// The label has a text even while the list is showing: with sessions and no search it says "No
// rewrites yet". The visible page therefore decides, and the result is empty while rows are shown.
QString HistorySidebar::emptyText() const {
    return historyArea_->currentIndex() == 1 ? emptyLabel_->text() : QString();
}

void HistorySidebar::select(const AppSection& section) {
    // The selection signals fire inside the calls below, so the flag has to stay set until both
    // lists are done.
    selecting_ = true;
    // For a history section this gives -1, which clears the navigation list, and the session's row
    // is looked up further down. For settings it gives 1, and the history list is cleared instead.
    const int navigationRow = section.kind() == AppSection::Kind::home       ? 0
                              : section.kind() == AppSection::Kind::settings ? 1
                                                                             : -1;
    if (navigationRow >= 0) {
        navigation_->setCurrentIndex(navigationModel_->index(navigationRow, 0));
    } else {
        navigation_->selectionModel()->clear();
    }
    // The open session may be absent from the rows, for example when a search filters it out. Then
    // no row is marked, and the selected section itself stays as it is.
    const auto historyRow = section.kind() == AppSection::Kind::history
                                ? historyModel_->rowOf(section.sessionId())
                                : std::nullopt;
    if (historyRow) {
        historyList_->setCurrentIndex(historyModel_->index(*historyRow, 0));
    } else {
        historyList_->selectionModel()->clear();
    }
    selecting_ = false;
}

// Takes over the row and deletes the one before it at once, so callers must not keep using the old
// pointer or pass the row that is already shown. Null just empties the slot.
void HistorySidebar::setUpdateRow(QWidget* row) {
    while (QLayoutItem* item = updateSlot_->takeAt(0)) {
        // A layout item does not own its widget, so both are deleted.
        delete item->widget();
        delete item;
    }
    if (row) {
        updateSlot_->addWidget(row);
    }
}

// Both actions capture a copy of the session, so they act on the session the menu was opened for
// even if the list is refilled meanwhile. The signals come from the sidebar, whatever the menu's
// parent is.
QMenu* HistorySidebar::contextMenu(const RewriteHistorySession& session, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("historyRowMenu"));
    connect(menu->addAction(tr("Copy latest")), &QAction::triggered, this,
            [this, session] { emit copyLatestRequested(session); });
    connect(menu->addAction(tr("Delete session")), &QAction::triggered, this,
            [this, session] { emit deleteRequested(session); });
    return menu;
}

void HistorySidebar::refreshPalette() {
    // Starts from the field's present palette, so roles not set here keep their colours.
    QPalette palette = search_->palette();
    palette.setColor(QPalette::Base, themed(CTTheme::insetBackground()));
    palette.setColor(QPalette::Text, themed(CTTheme::ink()));
    palette.setColor(QPalette::PlaceholderText, themed(CTTheme::secondaryText()));
    search_->setPalette(palette);
    update();
}

void HistorySidebar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), themed(CTTheme::insetBackground()));
    // The divider is the last pixel column: at a width of 270 it is drawn at x = 269.
    painter.fillRect(QRect(width() - 1, 0, 1, height()), themed(CTTheme::divider()));
}

}  // namespace tavlen
