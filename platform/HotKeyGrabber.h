#pragma once

#include "platform/X11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QList>
#include <QObject>
#include <cstdint>
#include <memory>

class X11Keyboard;

// A key with the modifiers it needs, in X terms: a keysym and a mask of Shift, Control, Mod1..Mod5.
struct HotKeyChord {
    std::uint32_t keysym = 0;
    std::uint16_t modifiers = 0;
    friend bool operator==(const HotKeyChord&, const HotKeyChord&) = default;
};

enum class HotKeyGrabStatus {
    grabbed,
    alreadyInUse,      // another X client holds the combination (BadAccess)
    keyNotOnKeyboard,  // the current keymap has no key for the keysym
    noDisplay,         // not running on X
    failed,            // any other X error; see xErrorCode
};

struct HotKeyGrabResult {
    HotKeyGrabStatus status = HotKeyGrabStatus::grabbed;
    int xErrorCode = 0;
};

// System-wide hot keys through passive key grabs on the root window. A chord is grabbed once for
// every combination of NumLock and CapsLock, so that it works whatever lock is on; a chord that
// cannot be grabbed in every combination is grabbed in none. activated() fires when the grabbed
// key is released, so that whoever acts on it never synthesises keys while the key is still down.
// After a keymap change every chord whose keys or lock modifiers moved is grabbed again with its
// new ones; a chord held down meanwhile still fires on its release. A chord typed while one of the
// application's own windows grabs the keyboard fires too.
class HotKeyGrabber : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit HotKeyGrabber(QObject* parent = nullptr);
    ~HotKeyGrabber() override;

    HotKeyGrabResult grab(int id, HotKeyChord chord);
    void ungrab(int id);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void activated(int id);

private:
    // A chord as it is grabbed on the server: each of its keycodes with each lock variant.
    struct Grab {
        HotKeyChord chord;
        QList<std::uint8_t> keycodes;
        QList<std::uint16_t> lockVariants;
    };

    QList<std::uint16_t> lockVariants() const;
    // The chord with the keys and locks of the keymap read last.
    Grab onCurrentKeymap(const HotKeyChord& chord) const;
    HotKeyGrabResult grabOnServer(const Grab& grab);
    void ungrabOnServer(const Grab& grab);
    bool isKeymapChange(std::uint8_t responseType, const void* event) const;
    void regrabAll();

    std::optional<X11Connection> m_x11;
    std::unique_ptr<X11Keyboard> m_keyboard;
    std::uint8_t m_xkbEventBase = 0;
    QHash<int, Grab> m_grabs;
    QHash<std::uint8_t, int> m_pressed;  // keycode -> grab id, between press and release
};
