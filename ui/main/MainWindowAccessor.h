// Reports the top-level window a widget ends up in, so that the shell can keep it and bring it
// to the front later. The report comes on the next turn of the event loop after the widget is
// shown or moved into another window, and again after every refresh(); nothing is reported for a
// widget that is in no window, or that is gone by then.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace tavlen {

class MainWindowAccessor : public QObject {
    Q_OBJECT

public:
    using OnResolve = std::function<void(QWidget* window)>;

    // Watches `probe`; the accessor is a child of it.
    MainWindowAccessor(QWidget* probe, OnResolve onResolve);

    void setOnResolve(OnResolve onResolve) { onResolve_ = std::move(onResolve); }
    // The root view was updated: report the window again.
    void refresh() { resolve(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void resolve();

    QPointer<QWidget> probe_;
    OnResolve onResolve_;
};

}  // namespace tavlen
