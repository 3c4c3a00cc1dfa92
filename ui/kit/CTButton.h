// The application's button: a label widget drawn in one of four variants. The tint defaults to
// the accent colour (what the screens pass); a primary button with the accent tint is drawn in
// ink. A destructive role draws in the system red whatever the tint. The whole rectangle takes
// clicks, and the button shrinks to 0.97 while pressed. Keyboard users reach it with Tab, see the
// focus ring and run it with Space, Return or Enter; assistive technology reads it by its label's
// title unless the screen gives it a more telling accessible name.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QKeySequence>

#include <optional>

namespace tavlen {

class PressFeedback;

struct CTButtonStyle {
    enum class Variant { primary, secondary, subtle, icon };
    enum class Role { none, destructive };

    Variant variant = Variant::secondary;
    std::optional<QColor> tint;  // empty: the accent colour
    Role role = Role::none;
};

class CTButton : public QAbstractButton {
    Q_OBJECT

public:
    // Takes ownership of `label`; the label never takes clicks itself.
    CTButton(CTButtonStyle style, QWidget* label, QWidget* parent = nullptr);

    static CTButton* withText(CTButtonStyle style, const QString& text, QWidget* parent = nullptr);
    static CTButton* withShortcut(CTButtonStyle style, const QString& title, const QString& keys,
                                  QWidget* parent = nullptr);
    static CTButton* withSymbol(CTButtonStyle style, const QString& symbol, qreal symbolSize = 0,
                                const QString& title = {}, QWidget* parent = nullptr);

    const CTButtonStyle& style() const { return style_; }
    QWidget* label() const { return label_; }
    const PressFeedback& pressFeedback() const { return *press_; }

    // A key combination that the hosting view triggers (see triggerButtonShortcut). Kept apart
    // from QAbstractButton::shortcut because floating panels never become active windows.
    void setKeyboardShortcut(const QKeySequence& sequence) { keyboardShortcut_ = sequence; }
    QKeySequence keyboardShortcut() const { return keyboardShortcut_; }

    // The colours the button paints with right now, in the current appearance.
    struct Look {
        QColor foreground;
        QColor background;  // invalid: none
        QColor border;      // invalid: none
    };
    Look look() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void takeLabelTitle();
    Look enabledLook() const;
    QColor resolvedTint() const;
    bool tintIsAccent() const;
    bool tintIsRed() const;
    void refresh();

    CTButtonStyle style_;
    QWidget* label_;
    PressFeedback* press_;
    QKeySequence keyboardShortcut_;
};

// Clicks the visible, enabled CTButton under `root` whose keyboard shortcut matches the event.
// Return and the keypad's Enter count as the same key. Returns whether a button took the key.
bool triggerButtonShortcut(QWidget* root, const QKeyEvent& event);

}  // namespace tavlen
