/*
 * Filters QClipboard::changed down to one selection mode, raising the count before the signal so
 * that a listener reads the new value.
 */
#include "platform/ClipboardChangeCounter.h"

ClipboardChangeCounter::ClipboardChangeCounter(QClipboard* clipboard, QClipboard::Mode selection,
                                               QObject* parent)
    : QObject(parent) {
    connect(clipboard, &QClipboard::changed, this, [this, selection](QClipboard::Mode mode) {
        if (mode == selection) {
            ++m_count;
            emit changed();
        }
    });
}
