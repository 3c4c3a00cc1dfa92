#include "ui/kit/LayoutContents.h"

#include <QLayout>
#include <QWidget>

namespace tavlen {

void removeLayoutContents(QLayout& layout) {
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hidden first: a widget added in this same turn still has its show queued, and
            // without a parent it would show as a window of its own.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        if (QLayout* inner = item->layout())
            removeLayoutContents(*inner);
        delete item;
    }
}

}  // namespace tavlen
