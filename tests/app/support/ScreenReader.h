// The running program as a screen reader meets it: its objects on the accessibility bus (AT-SPI),
// with the names, roles, states and screen rectangles assistive technology is given.
#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace apptest {

struct AccessibleObject {
    QString name;
    QString role;  // AT-SPI's role name: "push button", "check box", "list", "progress bar", ...
    std::uint64_t states = 0;
    QRect extents;  // on the screen

    bool has(int state) const;
    // "push button 'Log In' (focused, enabled)", for failure messages.
    std::string describe() const;
};

class ScreenReader {
public:
    explicit ScreenReader(qint64 processId) : processId_(processId) {}

    // The showing object with the keyboard focus, if any.
    std::optional<AccessibleObject> focused() const;
    // Every showing object of the program, parents before their children.
    QList<AccessibleObject> showing() const;

private:
    qint64 processId_;
};

}  // namespace apptest
