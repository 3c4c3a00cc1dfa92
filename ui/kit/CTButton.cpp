/*
 * Draws a button around a label widget and keeps the two in step. Style, pressed state and enabled
 * state are turned into a Look; refresh() hands its foreground to the label through the palette,
 * while paintEvent draws its background and border. The label's title flows the other way, into
 * the button's text for assistive technology. Shortcuts are separate: a host passes its key events
 * to triggerButtonShortcut, which searches the buttons below a root.
 */
#include "ui/kit/CTButton.h"

#include "ui/kit/AccessibleButton.h"
#include "ui/kit/AccessibleFactory.h"
#include "ui/kit/KeyboardButton.h"
#include "ui/kit/Painting.h"
#include "ui/kit/PressFeedback.h"
#include "ui/kit/ShortcutLabel.h"
#include "ui/kit/SymbolLabel.h"
#include "ui/kit/ThemeAppearance.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

namespace tavlen {
namespace {

using Variant = CTButtonStyle::Variant;

QMargins paddingFor(Variant variant) {
    switch (variant) {
        case Variant::primary:
            return {16, 9, 16, 9};
        case Variant::secondary:
            return {12, 8, 12, 8};
        case Variant::subtle:
            return {4, 2, 4, 2};  // room for the focus ring around the text
        case Variant::icon:
            return {};
    }
    return {};
}

QFont fontFor(Variant variant) {
    return variant == Variant::primary ? CTTheme::bodyFont(QFont::Medium) : CTTheme::body();
}

// Brings both sides of a shortcut comparison to one form. Ctrl with the keypad's Enter becomes
// Ctrl+Return, and a keypad digit equals the same digit on the main row.
QKeyCombination normalised(QKeyCombination combination) {
    if (combination.key() == Qt::Key_Enter) {
        return QKeyCombination(combination.keyboardModifiers() & ~Qt::KeypadModifier, Qt::Key_Return);
    }
    return QKeyCombination(combination.keyboardModifiers() & ~Qt::KeypadModifier, combination.key());
}

}  // namespace

// `style` has been moved from by the time the body runs, so the body reads style_ instead.
CTButton::CTButton(CTButtonStyle style, QWidget* label, QWidget* parent)
    : QAbstractButton(parent), style_(std::move(style)), label_(label), press_(new PressFeedback(this)) {
    provideAccessibleInterface<CTButton, AccessibleButton>();
    setCursor(Qt::PointingHandCursor);
    KeyboardButton::makeTabStop(*this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(paddingFor(style_.variant));
    layout->setSpacing(0);
    label_->setParent(this);
    // Mouse events pass through the label to the button, so a press on the text counts as a press
    // on the button.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(label_, 0, Qt::AlignCenter);
    setFont(fontFor(style_.variant));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    takeLabelTitle();
    // Only a SymbolLabel reports title changes here; the title of another kind of label is read
    // once, at construction.
    if (auto* symbolLabel = qobject_cast<SymbolLabel*>(label_)) {
        connect(symbolLabel, &SymbolLabel::titleChanged, this, &CTButton::takeLabelTitle);
    }
    connect(this, &QAbstractButton::pressed, this, &CTButton::refresh);
    connect(this, &QAbstractButton::released, this, &CTButton::refresh);
    // The label's palette holds resolved colours, not tokens, so they must be worked out again
    // when the appearance changes.
    connect(&ThemeAppearance::instance(), &ThemeAppearance::changed, this, &CTButton::refresh);
    refresh();
}

CTButton* CTButton::withText(CTButtonStyle style, const QString& text, QWidget* parent) {
    return new CTButton(std::move(style), new SymbolLabel(QString(), text), parent);
}

CTButton* CTButton::withShortcut(CTButtonStyle style, const QString& title, const QString& keys,
                                 QWidget* parent) {
    return new CTButton(std::move(style), new ShortcutLabel(title, keys), parent);
}

CTButton* CTButton::withSymbol(CTButtonStyle style, const QString& symbol, qreal symbolSize,
                               const QString& title, QWidget* parent) {
    return new CTButton(std::move(style), new SymbolLabel(symbol, title, symbolSize), parent);
}

// The button's text is what assistive technology reads when no accessible name is set; it is never
// drawn. Ampersands are doubled so that a title cannot make a mnemonic shortcut.
void CTButton::takeLabelTitle() {
    // Works on a copy, so the label keeps its single ampersands: "Save & Close" there becomes
    // "Save && Close" in the button's text, and AccessibleButton turns it back.
    QString title = label_->accessibleName();
    setText(title.replace(QLatin1Char('&'), QStringLiteral("&&")));
}

QColor CTButton::resolvedTint() const {
    if (style_.role == CTButtonStyle::Role::destructive) {
        return themed(CTTheme::danger());
    }
    return style_.tint.value_or(themed(CTTheme::accent()));
}

bool CTButton::tintIsAccent() const {
    return style_.role != CTButtonStyle::Role::destructive &&
           (!style_.tint || *style_.tint == themed(CTTheme::accent()));
}

// Compares the resulting colour, so a button whose tint equals the danger colour counts as red
// even without the destructive role.
bool CTButton::tintIsRed() const {
    return resolvedTint() == themed(CTTheme::danger());
}

// A disabled button is drawn dimmed, as desktop buttons are, so that it does not invite a click.
CTButton::Look CTButton::look() const {
    Look current = enabledLook();
    if (!isEnabled()) {
        constexpr qreal dimmed = 0.4;
        for (QColor* colour : {&current.foreground, &current.background, &current.border}) {
            // An invalid colour means that nothing is drawn, so it is left invalid rather than
            // given an opacity.
            if (colour->isValid())
                *colour = withOpacity(*colour, dimmed);
        }
    }
    return current;
}

void CTButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // Only the enabled state is acted on. refresh() calls setPalette, which can itself send a
    // palette change through this handler, so refreshing on that too would re-enter it.
    if (event->type() == QEvent::EnabledChange)
        refresh();
}

// Primary fills with the tint under white text, except that the accent tint gives ink with its
// contrast colour. Secondary and subtle look only at whether the tint is red, and icon ignores it.
// Pressing changes the background of primary and secondary alone.
CTButton::Look CTButton::enabledLook() const {
    const bool down = isDown();
    switch (style_.variant) {
        case Variant::primary: {
            const bool accent = tintIsAccent();
            const QColor fill = accent ? themed(CTTheme::ink()) : resolvedTint();
            return {accent ? themed(CTTheme::inkContrast()) : QColor(Qt::white),
                    withOpacity(fill, down ? 0.78 : 1.0), QColor()};
        }
        case Variant::secondary: {
            const bool red = tintIsRed();
            return {red ? themed(CTTheme::danger()) : themed(CTTheme::primaryText()),
                    themed(down ? CTTheme::strongFill() : CTTheme::cardBackground()),
                    red ? withOpacity(themed(CTTheme::danger()), 0.24) : themed(CTTheme::hairline())};
        }
        case Variant::subtle:
            return {tintIsRed() ? themed(CTTheme::danger()) : themed(CTTheme::accent()), QColor(), QColor()};
        case Variant::icon:
            return {themed(CTTheme::tertiaryText()), QColor(), QColor()};
    }
    return {};
}

// Child widgets inherit the palette, which is how the foreground reaches the label. The button's
// own background is painted from look(), so it also needs the update().
void CTButton::refresh() {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, look().foreground);
    setPalette(palette);
    update();
}

QSize CTButton::sizeHint() const {
    const QMargins padding = paddingFor(style_.variant);
    // A label of 60 by 16 in a primary button gives 92 by 34: 16 on the left and right, 9 above
    // and below.
    return label_->sizeHint().grownBy(padding);
}

void CTButton::keyPressEvent(QKeyEvent* event) {
    // Keys that runOnReturn does not take go to the base class, which handles Space.
    if (!KeyboardButton::runOnReturn(*this, *event)) {
        QAbstractButton::keyPressEvent(event);
    }
}

void CTButton::paintEvent(QPaintEvent*) {
    constexpr qreal radius = 6;
    const Look current = look();
    QPainter painter(this);
    // The border is drawn together with the background, so a look without a background, as in
    // subtle and icon, shows neither.
    if (current.background.isValid()) {
        paintRounded(painter, QRectF(rect()), radius, current.background, current.border);
    }
    if (hasFocus()) {
        paintFocusRing(painter, QRectF(rect()), radius);
    }
}

bool triggerButtonShortcut(QWidget* root, const QKeyEvent& event) {
    const QKeyCombination pressed = normalised(event.keyCombination());
    // The search covers all descendants of the root, and the first match wins if two buttons share
    // a shortcut.
    for (CTButton* button : root->findChildren<CTButton*>()) {
        const QKeySequence sequence = button->keyboardShortcut();
        // The empty check comes before sequence[0] is read below. Visibility is judged relative to
        // the root, so a button counts even while the root itself is not shown.
        if (sequence.isEmpty() || !button->isVisibleTo(root) || !button->isEnabled()) {
            continue;
        }
        // Only the first combination of a sequence is compared, so a shortcut of several strokes
        // would run on its first.
        if (normalised(sequence[0]) == pressed) {
            // Returning right after the click means the list is not used again once a handler has
            // run, even if that handler removed some of the buttons.
            button->click();
            return true;
        }
    }
    return false;
}

}  // namespace tavlen
