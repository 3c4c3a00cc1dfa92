#include "platform/ClipboardChangeCounter.h"

#include <QClipboard>

ClipboardChangeCounter::ClipboardChangeCounter(QClipboard* clipboard, QObject* parent) : QObject(parent) {
    connect(clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard) {
            ++m_count;
            emit changed();
        }
    });
}
