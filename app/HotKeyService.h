#pragma once

#include "stores/HotKeyRegistry.h"

#include <QHash>
#include <QObject>
#include <functional>

class HotKeyGrabber;

namespace tavlen {

// The two global shortcuts as system-wide hot keys. Each action is grabbed under its own id (its
// position in the action order plus one); a press runs the handler the container gave for the
// action, once the shortcut's key is released. activeShortcuts() always equals what is grabbed.
class HotKeyService : public QObject, public HotKeyRegistry {
    Q_OBJECT
public:
    using Handler = std::function<void()>;

    explicit HotKeyService(QObject* parent = nullptr);
    ~HotKeyService() override;

    // At start: installs the handlers and registers each given action, collecting the failures.
    // Nothing is unregistered beforehand.
    QHash<ShortcutAction, HotKeyRegistrationError> registerShortcuts(const ShortcutMap& shortcuts,
                                                                     Handler onRewriteSelection,
                                                                     Handler onQuickRewrite);

    std::optional<HotKeyRegistrationError> update(const GlobalShortcut& shortcut,
                                                  ShortcutAction action) override;
    std::optional<HotKeyRegistrationError> replaceAll(const ShortcutMap& shortcuts) override;
    QHash<ShortcutAction, HotKeyRegistrationError> registerAll(const ShortcutMap& shortcuts) override;
    void unregisterAll() override;

    ShortcutMap activeShortcuts() const { return m_activeShortcuts; }

private:
    // Registers each action of the map in action order, going on past failures.
    QHash<ShortcutAction, HotKeyRegistrationError> registerEach(const ShortcutMap& shortcuts);
    std::optional<HotKeyRegistrationError> registerOne(ShortcutAction action, const GlobalShortcut& shortcut);
    void unregisterOne(ShortcutAction action);
    void runHandler(int id);

    HotKeyGrabber* m_grabber = nullptr;
    ShortcutMap m_activeShortcuts;
    QHash<ShortcutAction, Handler> m_handlers;
};

}  // namespace tavlen
