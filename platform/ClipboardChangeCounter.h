#pragma once

#include <QClipboard>
#include <QObject>
#include <cstdint>

// Counts changes of the clipboard (CLIPBOARD), or of the primary selection (PRIMARY), whoever made
// them: another client taking it over (seen through XFixes) or this application writing or clearing
// it. Comparing two readings tells whether anything changed in between; changed() tells it as it
// happens.
class ClipboardChangeCounter : public QObject {
    Q_OBJECT
public:
    explicit ClipboardChangeCounter(QClipboard* clipboard, QClipboard::Mode selection = QClipboard::Clipboard,
                                    QObject* parent = nullptr);

    std::uint64_t count() const { return m_count; }

signals:
    void changed();

private:
    std::uint64_t m_count = 0;
};
