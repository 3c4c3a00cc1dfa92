// A page's scrolling region as keyboard users need it: while it has something to scroll it is a
// Tab stop, named after the page, so the arrow and page keys can bring the rest into view, and it
// draws the focus ring round its viewport. With nothing to scroll it is skipped.
#pragma once

#include <QScrollArea>

namespace tavlen {

class ScrollRegion : public QScrollArea {
    Q_OBJECT

public:
    explicit ScrollRegion(const QString& name, QWidget* parent = nullptr);

private:
    void followRange(int maximum);
};

}  // namespace tavlen
