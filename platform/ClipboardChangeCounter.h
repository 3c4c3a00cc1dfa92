#pragma once

#include <QObject>
#include <cstdint>

class QClipboard;

// Counts changes of the clipboard (CLIPBOARD), whoever made them: another client taking it over
// (seen through XFixes) or this application writing or clearing it. Comparing two readings tells
// whether anything changed in between; changed() tells it as it happens.
class ClipboardChangeCounter : public QObject {
    Q_OBJECT
public:
    explicit ClipboardChangeCounter(QClipboard* clipboard, QObject* parent = nullptr);

    std::uint64_t count() const { return m_count; }

signals:
    void changed();

private:
    std::uint64_t m_count = 0;
};
