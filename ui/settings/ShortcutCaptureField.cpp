/*
 * Takes keyboard input for recording a shortcut and draws the combination captured so far. Each
 * key press is classified by readRecorderKey and then emits a signal, moves the focus or is
 * dropped; the field doesn't change its own text in response. The text and the warning state come
 * back from outside through setCandidateText and setWarning. The same text feeds the painting and
 * the accessible interface, so both present one value.
 */
#include "ui/settings/ShortcutCaptureField.h"

#include "ui/kit/AccessibleFactory.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/settings/ShortcutKeyReader.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace tavlen {

namespace {

constexpr int kHeight = 108;
constexpr qreal kCornerRadius = 10;

QFont candidateFont() {
    QFont font = CTTheme::bodyFont(QFont::DemiBold);
    font.setPixelSize(26);
    return font;
}

// A screen reader reads the field as a field for a keyboard shortcut whose value is the combination
// captured so far, as it reads a text field's text: its read-only text is that combination.
class AccessibleCaptureField : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit AccessibleCaptureField(ShortcutCaptureField* field)
        : QAccessibleWidget(field, QAccessible::HotkeyField) {}

    // The class has two bases at different addresses. The result is a bare void*, so the cast must
    // first adjust the pointer to the text interface part.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface*>(this)
                                                  : QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text text) const override {
        return text == QAccessible::Value ? value() : QAccessibleWidget::text(text);
    }

    // A negative end means up to the end of the text. With "Ctrl+K", offsets 1 and 4 give mid(1,
    // 3), which is "trl".
    QString text(int startOffset, int endOffset) const override {
        return value().mid(startOffset, endOffset < 0 ? -1 : endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(value().size()); }
    int cursorPosition() const override { return characterCount(); }
    // The text is read-only, so the calls that would move the cursor or select do nothing, and the
    // cursor stays reported at the end.
    void setCursorPosition(int) override {}
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    // Reports the whole text as a single run without attributes.
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    QString value() const { return static_cast<const ShortcutCaptureField*>(object())->candidateText(); }
};

}  // namespace

ShortcutCaptureField::ShortcutCaptureField(QWidget* parent) : QWidget(parent) {
    provideAccessibleInterface<ShortcutCaptureField, AccessibleCaptureField>();
    setObjectName("shortcutCaptureField");
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(kHeight);
    connect(&ThemeAppearance::instance(), &ThemeAppearance::changed, this, qOverload<>(&QWidget::update));
}

void ShortcutCaptureField::setCandidateText(const QString& text) {
    if (text == candidateText_) {
        return;
    }
    // The event is built while candidateText_ still holds the old text, which it needs, but sent
    // after the assignment so that a client reading the field back gets the new one.
    QAccessibleTextUpdateEvent changed(this, 0, candidateText_, text);
    candidateText_ = text;
    QAccessible::updateAccessibility(&changed);
    update();
}

void ShortcutCaptureField::setWarning(bool warning) {
    warning_ = warning;
    update();
}

QSize ShortcutCaptureField::sizeHint() const {
    return {398, kHeight};
}

// Tab and Shift+Tab reach keyPressEvent instead of moving focus behind the field's back, so the
// order of checks stays in one place.
bool ShortcutCaptureField::event(QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QWidget::event(event);
}

void ShortcutCaptureField::keyPressEvent(QKeyEvent* event) {
    // Accepted before classification, so that ignored keys too stay here and don't reach the
    // parent, where a dialog would act on Escape or Return.
    event->accept();
    const RecorderKey key = readRecorderKey(*event);
    switch (key.kind) {
        case RecorderKey::Kind::ignored:
            return;
        case RecorderKey::Kind::cancel:
            emit cancel();
            return;
        case RecorderKey::Kind::commit:
            emit commit();
            return;
        case RecorderKey::Kind::focusNext:
            focusNextPrevChild(true);
            return;
        case RecorderKey::Kind::focusPrevious:
            focusNextPrevChild(false);
            return;
        case RecorderKey::Kind::unsupported:
            emit unsupportedKey();
            return;
        case RecorderKey::Kind::captured:
            // This is the one kind that reads key.shortcut, and it relies on the reader having set
            // it.
            emit captured(*key.shortcut);
            return;
    }
}

void ShortcutCaptureField::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void ShortcutCaptureField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A one-pixel pen is centred on its path. Moving the edges in by half a pixel puts the line on
    // whole pixels and inside the widget: at a width of 398 the shape runs from 0.5 to 397.5.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bounds, kCornerRadius, kCornerRadius);
    painter.fillPath(shape, themed(CTTheme::insetBackground()));
    const QColor border = warning_ ? withOpacity(themed(CTTheme::warning()), 0.45)
                                   : withOpacity(themed(CTTheme::accent()), 0.35);
    painter.setPen(QPen(border, 1));
    painter.drawPath(shape);

    const QString title = candidateText_.isEmpty() ? tr("Type shortcut") : candidateText_;
    const QString hint = tr("Click here to focus · Esc to cancel");
    const QFont titleFont = candidateFont();
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics hintMetrics(CTTheme::caption());
    constexpr int spacing = 6;
    // Title, gap and hint are centred as one block. With text heights of 32 and 16 it is 32 + 6 +
    // 16 = 54 tall, so it starts at (108 - 54) / 2 = 27 and the hint at 27 + 32 + 6 = 65.
    const int blockHeight = titleMetrics.height() + spacing + hintMetrics.height();
    const int top = (height() - blockHeight) / 2;

    painter.setFont(titleFont);
    painter.setPen(themed(CTTheme::primaryText()));
    painter.drawText(QRect(0, top, width(), titleMetrics.height()), Qt::AlignCenter, title);
    painter.setFont(CTTheme::caption());
    painter.setPen(themed(CTTheme::secondaryText()));
    painter.drawText(QRect(0, top + titleMetrics.height() + spacing, width(), hintMetrics.height()),
                     Qt::AlignCenter, hint);
}

}  // namespace tavlen
