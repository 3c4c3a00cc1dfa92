#include "ui/kit/LayoutContents.h"

#include <QLayout>
#include <QWidget>

namespace tavlen {

void removeLayoutContents(QLayout& layout) {
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        if (QLayout* inner = item->layout())
            removeLayoutContents(*inner);
        delete item;
    }
}

}  // namespace tavlen
