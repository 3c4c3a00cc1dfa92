// A kit button as assistive technology reads it: one push button, named by its accessible name or
// else its title, that the press action runs. The widgets that draw its label are not objects of
// their own to a screen reader: each would read the button's name a second time.
#pragma once

#include <QAccessibleWidget>

class QAbstractButton;

namespace tavlen {

class AccessibleButton : public QAccessibleWidget {
public:
    explicit AccessibleButton(QAbstractButton* button);

    QString text(QAccessible::Text text) const override;
    QAccessible::State state() const override;

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

protected:
    QAbstractButton* button() const;
};

}  // namespace tavlen
