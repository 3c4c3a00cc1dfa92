#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace tavlen {

// The modifier keys of a shortcut, one bit each. The bit values are the stored form. option is the
// Alt key and command the Super key on this desktop.
class GlobalShortcutModifiers {
public:
    static constexpr std::uint8_t control = 1;
    static constexpr std::uint8_t option = 2;
    static constexpr std::uint8_t shift = 4;
    static constexpr std::uint8_t command = 8;
    static constexpr std::uint8_t knownBits = control | option | shift | command;

    constexpr GlobalShortcutModifiers() = default;
    constexpr explicit GlobalShortcutModifiers(std::uint8_t rawValue) : rawValue_(rawValue) {}

    constexpr std::uint8_t rawValue() const { return rawValue_; }
    constexpr bool isEmpty() const { return rawValue_ == 0; }
    constexpr bool contains(std::uint8_t members) const { return (rawValue_ & members) == members; }
    constexpr bool isSubset(GlobalShortcutModifiers other) const { return other.contains(rawValue_); }
    constexpr bool isDisjoint(GlobalShortcutModifiers other) const {
        return (rawValue_ & other.rawValue_) == 0;
    }
    constexpr void insert(std::uint8_t members) { rawValue_ |= members; }
    constexpr void remove(std::uint8_t members) { rawValue_ &= static_cast<std::uint8_t>(~members); }

    constexpr GlobalShortcutModifiers operator|(GlobalShortcutModifiers other) const {
        return GlobalShortcutModifiers(rawValue_ | other.rawValue_);
    }
    constexpr GlobalShortcutModifiers operator&(GlobalShortcutModifiers other) const {
        return GlobalShortcutModifiers(rawValue_ & other.rawValue_);
    }
    constexpr GlobalShortcutModifiers operator^(GlobalShortcutModifiers other) const {
        return GlobalShortcutModifiers(rawValue_ ^ other.rawValue_);
    }
    friend constexpr bool operator==(GlobalShortcutModifiers, GlobalShortcutModifiers) = default;

    // The names of the keys present, always in the order Ctrl, Alt, Shift, Super.
    QStringList displayKeys() const;
    // The names joined for text, each followed by "+" ("Ctrl+Alt+"); empty for no modifier.
    QString displaySymbols() const;

private:
    std::uint8_t rawValue_ = 0;
};

enum class ShortcutValidationError { requiresTwoModifiers, unsupportedKey, duplicate };

QString shortcutValidationMessage(ShortcutValidationError error);

// One key combination. keyCode is the stored key-code table's code, not an X keycode; the platform
// layer maps between them.
struct GlobalShortcut {
    std::uint32_t keyCode = 0;
    QString key;
    GlobalShortcutModifiers modifiers;

    // The key's name for a stored key code: "A" to "Z" or "0" to "9"; none for every other code.
    static std::optional<QString> keyName(std::uint32_t keyCode);

    // Modifiers first (at least two known bits and no unknown ones), then the key.
    std::optional<ShortcutValidationError> validate() const;

    // The modifiers' names followed by the key, e.g. "Ctrl+Alt+R".
    QString displayString() const;

    QJsonObject toJson() const;
    // Strict: "keyCode", "key" and "modifiers" are required with their JSON types.
    static std::optional<GlobalShortcut> fromJson(const QJsonObject& object);

    friend bool operator==(const GlobalShortcut&, const GlobalShortcut&) = default;
};

}  // namespace tavlen
