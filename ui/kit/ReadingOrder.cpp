/*
 * Walks a window's widget tree to list its tab stops and moves the focus along that list. A widget
 * comes before its content, and its layout before its other children. The list is collected anew
 * for each move, so it needs no upkeep when the content changes.
 */
#include "ui/kit/ReadingOrder.h"

#include <QApplication>
#include <QLayout>
#include <QScrollArea>
#include <QSet>
#include <QWidget>

namespace tavlen::ReadingOrder {

namespace {

bool isTabStop(const QWidget& widget) {
    // A widget with a focus proxy passes its focus on, so it is no stop itself.
    return (widget.focusPolicy() & Qt::TabFocus) && widget.isEnabled() && !widget.focusProxy();
}

class Collector {
public:
    QList<QWidget*> stops;

    void visit(QWidget& widget) {
        // Children are reached both through the layout and through children(), and the set keeps
        // them from being listed twice. A window not yet shown yields no stops.
        if (visited_.contains(&widget) || !widget.isVisible()) {
            return;
        }
        visited_.insert(&widget);
        if (isTabStop(widget)) {
            stops.append(&widget);
        }
        if (QLayout* layout = widget.layout()) {
            visitLayout(*layout);
        }
        // This pass comes after the layout, because children() does not follow layout order.
        for (QObject* child : widget.children()) {
            auto* childWidget = qobject_cast<QWidget*>(child);
            if (childWidget && !childWidget->isWindow()) {
                visit(*childWidget);
            }
        }
    }

private:
    void visitLayout(QLayout& layout) {
        for (int i = 0; i < layout.count(); ++i) {
            QLayoutItem* item = layout.itemAt(i);
            if (QWidget* child = item->widget(); child && !child->isWindow()) {
                visit(*child);
            } else if (QLayout* inner = item->layout()) {
                visitLayout(*inner);
            }
        }
    }

    QSet<const QWidget*> visited_;
};

void scrollIntoView(QWidget& widget) {
    // The walk goes on past the first scroll area, since nested ones may each have to scroll.
    for (QWidget* ancestor = widget.parentWidget(); ancestor && !ancestor->isWindow();
         ancestor = ancestor->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(ancestor)) {
            area->ensureWidgetVisible(&widget);
        }
    }
}

}  // namespace

QList<QWidget*> tabStops(QWidget& window) {
    Collector collector;
    collector.visit(window);
    collector.stops.removeAll(&window);  // a window is not a stop of its own
    return collector.stops;
}

bool moveFocus(QWidget& window, bool next) {
    const QList<QWidget*> stops = tabStops(window);
    if (stops.isEmpty()) {
        return false;
    }
    qsizetype current = -1;
    // The focus may be on a widget inside a stop, so the search climbs to the nearest ancestor in
    // the list.
    for (QWidget* focus = QApplication::focusWidget(); focus && current < 0 && focus != &window;
         focus = focus->parentWidget()) {
        current = stops.indexOf(focus);
    }
    const qsizetype count = stops.size();
    // Adding count - 1 steps back without a negative remainder: with 4 stops, going back from 0
    // gives 3 % 4 = 3, and forward from 3 gives 4 % 4 = 0.
    const qsizetype target =
        current < 0 ? (next ? 0 : count - 1) : (current + (next ? 1 : count - 1)) % count;
    QWidget* stop = stops[target];
    stop->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    scrollIntoView(*stop);
    return true;
}

}  // namespace tavlen::ReadingOrder
