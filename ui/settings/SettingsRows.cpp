/*
 * Creates the parentless columns, rows, dividers and buttons that settings cards are put together
 * from; each widget gets its owner when the caller adds it to a layout or parent.
 */
#include "ui/settings/SettingsRows.h"

#include "ui/kit/CTButton.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/kit/ThemedLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tavlen {

namespace {

class Divider : public QWidget {
public:
    Divider() {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The colour is looked up on each paint, so a repaint is all a theme change needs.
        connect(&ThemeAppearance::instance(), &ThemeAppearance::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), themed(CTTheme::divider())); }
};

}  // namespace

// Hands back two things: the widget to place and, through layout, the box to fill. The pointer is
// written unconditionally, so it must not be null.
QWidget* settingsColumn(int spacing, QBoxLayout** layout) {
    auto* column = new QWidget;
    auto* box = new QVBoxLayout(column);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(spacing);
    *layout = box;
    return column;
}

QWidget* settingsRow(const QString& title, QWidget* trailing) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ThemedLabel(title, CTTheme::body(), CTTheme::primaryText()));
    layout->addStretch(1);
    layout->addWidget(trailing);
    return row;
}

QWidget* settingsDivider() {
    return new Divider;
}

CTButton* settingsButton(const QString& text, const QString& symbol) {
    const CTButtonStyle style{CTButtonStyle::Variant::secondary, std::nullopt, CTButtonStyle::Role::none};
    // An empty symbol, the default, selects the button with text alone.
    return symbol.isEmpty() ? CTButton::withText(style, text) : CTButton::withSymbol(style, symbol, 0, text);
}

}  // namespace tavlen
