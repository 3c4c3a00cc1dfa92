// How the sidebar's rows are painted: the fixed entries (a symbol and a title) and the history
// sessions (tone tile, tone title, time, a two-line preview and the number of versions). Both
// paint from the theme tokens at paint time, so rows follow light and dark, and both have a fixed
// height, so a list of any length lays out without measuring its rows.
#pragma once

#include <QStyledItemDelegate>

namespace tavlen {

class NavigationRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // The symbol name a row carries in this role.
    static constexpr int SymbolRole = Qt::UserRole + 2;
    static constexpr int rowHeight = 30;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class HistoryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static int rowHeight();

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace tavlen
