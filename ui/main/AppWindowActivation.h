// Reports each time one of the program's real windows (the main window, its dialogs) becomes the
// active window. The floating panels and the HUD are tool windows that never take focus as part
// of their job; should one be activated anyway (a fallback when the keyboard cannot be grabbed),
// it is not reported, so showing panels never sets off work meant for the user's own windows.
#pragma once

#include <QObject>

class QWindow;

namespace tavlen {

class AppWindowActivation : public QObject {
    Q_OBJECT

public:
    explicit AppWindowActivation(QObject* parent = nullptr);

    static bool isAppWindow(const QWindow* window);

signals:
    void appWindowActivated();
};

}  // namespace tavlen
