#pragma once

#include <QObject>

#include <cstdint>
#include <memory>

class QSocketNotifier;

// Reports every mouse-button press anywhere on the display, in any application, without taking
// it: XInput2 raw button events on a connection of its own, so the click still reaches its window.
// Scroll-wheel "buttons" are not presses.
class PointerPressMonitor : public QObject {
    Q_OBJECT

public:
    explicit PointerPressMonitor(QObject* parent = nullptr);
    ~PointerPressMonitor() override;

    // False without an X server with XInput 2.2.
    bool isAvailable() const { return m_connection != nullptr; }

signals:
    void pressed(int button);

private:
    void drain();

    struct Connection;
    std::unique_ptr<Connection> m_connection;
    QSocketNotifier* m_notifier = nullptr;
    std::uint32_t m_lastTime = 0;
    std::uint32_t m_lastButton = 0;
};
