// The shell's sidebar: the search field, "Home" and "Settings", a place for the updater's row,
// and the history list (or its empty label). It shows what it is given and reports what the
// user does; the shell decides what follows.
#pragma once

#include <QWidget>

#include <functional>

#include "model/AppSection.h"
#include "model/RewriteHistory.h"

class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QModelIndex;
class QStackedWidget;
class QStandardItemModel;
class QVBoxLayout;

namespace tavlen {

class HistoryListModel;
class ThemedLabel;

class HistorySidebar : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 220;
    static constexpr int idealWidth = 270;
    static constexpr int maximumWidth = 340;

    explicit HistorySidebar(QWidget* parent = nullptr);

    // The sessions to list, already searched and sorted; `searchText` picks the empty label.
    void showSessions(QList<RewriteHistorySession> sessions, const QString& searchText);
    // Marks the row of `section`; a section without a row here marks none.
    void select(const AppSection& section);
    // The updater's row, shown between the fixed entries and the history while it exists.
    void setUpdateRow(QWidget* row);

    // The menu of a history row: "Copy latest" and "Delete session".
    QMenu* contextMenu(const RewriteHistorySession& session, QWidget* parent);

    QLineEdit* searchField() const { return search_; }
    QListView* historyList() const { return historyList_; }
    HistoryListModel* historyModel() const { return historyModel_; }
    QString emptyText() const;

    QSize sizeHint() const override { return {idealWidth, QWidget::sizeHint().height()}; }

signals:
    void searchTextChanged(const QString& text);
    void sectionChosen(const tavlen::AppSection& section);
    void copyLatestRequested(const tavlen::RewriteHistorySession& session);
    void deleteRequested(const tavlen::RewriteHistorySession& session);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void openRowMenu(const QModelIndex& row, const QPoint& globalPosition);
    void followChoices(QListView& list, const std::function<void(const QModelIndex&)>& choose);
    QWidget* buildEmptyLabel();
    void refreshPalette();

    QLineEdit* search_;
    QListView* navigation_;
    QStandardItemModel* navigationModel_;
    QVBoxLayout* updateSlot_;
    QStackedWidget* historyArea_;
    QListView* historyList_;
    HistoryListModel* historyModel_;
    ThemedLabel* emptyLabel_;
    bool selecting_ = false;
};

}  // namespace tavlen
