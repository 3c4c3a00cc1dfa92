// A key combination in a small capsule, read by assistive technology as "Shortcut " + keys.
#pragma once

#include <QWidget>

namespace tavlen {

class ShortcutKeyCapsule : public QWidget {
    Q_OBJECT

public:
    explicit ShortcutKeyCapsule(const QString& keys, QWidget* parent = nullptr);

    QString keys() const { return keys_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString keys_;
};

}  // namespace tavlen
