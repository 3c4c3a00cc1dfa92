#pragma once

#include <QClipboard>

// Qt's clipboard modes are X selections: its clipboard is CLIPBOARD, its selection PRIMARY, which
// holds what the user selected last, wherever (terminals copy nothing else).
namespace X11Selection {

inline const char* atomName(QClipboard::Mode mode) {
    return mode == QClipboard::Selection ? "PRIMARY" : "CLIPBOARD";
}

// Whether Qt holds the selection for content of its own, as far as Qt knows.
inline bool heldByQt(const QClipboard& clipboard, QClipboard::Mode mode) {
    return mode == QClipboard::Selection ? clipboard.ownsSelection() : clipboard.ownsClipboard();
}

}  // namespace X11Selection
