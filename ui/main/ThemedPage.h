// A page of the main window: the window background token behind whatever it holds, so every
// screen follows light and dark without colours of its own.
#pragma once

#include <QWidget>

class QAbstractScrollArea;
class QVBoxLayout;

namespace tavlen {

class ThemedPage : public QWidget {
    Q_OBJECT

public:
    explicit ThemedPage(const QString& objectName, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A page that scrolls vertically and keeps its content column at most `maxWidth` wide, at the
// top and centred, with 28 points of padding; the returned layout takes the column's children.
// While the page has more than fits, keyboard users reach its scrolling region, named `name`.
QVBoxLayout* scrollingColumn(ThemedPage& page, const QString& name, int maxWidth, int spacing);

// Draws the area's scroll bars in the theme's colours, now and after every change of appearance.
void followThemeInScrollBars(QAbstractScrollArea& area);

}  // namespace tavlen
