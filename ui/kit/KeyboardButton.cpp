/*
 * Gives buttons their Tab focus and their Return key.
 */
#include "ui/kit/KeyboardButton.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace tavlen::KeyboardButton {

void makeTabStop(QAbstractButton& button) {
    button.setFocusPolicy(Qt::TabFocus);
}

bool runOnReturn(QAbstractButton& button, const QKeyEvent& event) {
    const bool returnKey = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, so that one is masked out before the check for
    // modifiers.
    if (!returnKey || (event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || !button.isEnabled()) {
        return false;
    }
    button.click();
    return true;
}

}  // namespace tavlen::KeyboardButton
