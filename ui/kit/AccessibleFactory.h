// How a kind of widget is handed to assistive technology through an accessible interface of ours.
#pragma once

#include <QAccessible>
#include <QLatin1StringView>

namespace tavlen {

// Makes assistive technology read every `Widget`, and every subclass of it without an interface of
// its own, through `Interface`, which is made from a `Widget*`. Called by the widget's constructor:
// the factory must be in place before the widget is first asked for its interface, which is then
// kept. Qt asks for the most derived class first, so a subclass's own interface wins.
template <typename Widget, typename Interface>
void provideAccessibleInterface() {
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& className, QObject* object) -> QAccessibleInterface* {
            return className == QLatin1StringView(Widget::staticMetaObject.className())
                       ? new Interface(static_cast<Widget*>(object))
                       : nullptr;
        });
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace tavlen
