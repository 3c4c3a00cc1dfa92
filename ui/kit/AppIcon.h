// The application's icon for the main window's screens: the icon the desktop knows the program by
// when one is installed, else the program's wand symbol on an accent tile. Decorative only.
#pragma once

#include <QWidget>

namespace tavlen {

class AppIcon : public QWidget {
    Q_OBJECT

public:
    explicit AppIcon(int side, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tavlen
