// A parent widget that records the keys its children passed on.
#pragma once

#include <QKeyEvent>
#include <QList>
#include <QWidget>

namespace tavlen {

class KeyRecorder : public QWidget {
public:
    QList<int> passedOn;

protected:
    void keyPressEvent(QKeyEvent* event) override { passedOn << event->key(); }
};

}  // namespace tavlen
