// A command's name beside its key combination: the title in the surrounding font and colour, the
// keys smaller at 60 % opacity. The preview's buttons use it as their label.
#pragma once

#include <QWidget>

namespace tavlen {

class ShortcutLabel : public QWidget {
    Q_OBJECT

public:
    ShortcutLabel(const QString& title, const QString& keys, QWidget* parent = nullptr);

    QString title() const { return title_; }
    QString keys() const { return keys_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QString keys_;
};

}  // namespace tavlen
