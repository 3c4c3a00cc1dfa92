/*
 * Clears the focus proxy of every button row found at any depth in the box.
 */
#include "ui/kit/MessageBoxButtons.h"

#include <QDialogButtonBox>
#include <QMessageBox>

namespace tavlen {

void keepFocusOnTheButtons(QMessageBox& box) {
    for (QDialogButtonBox* row : box.findChildren<QDialogButtonBox*>()) {
        row->setFocusProxy(nullptr);
    }
}

}  // namespace tavlen
