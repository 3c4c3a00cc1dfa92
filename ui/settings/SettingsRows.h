// The building blocks every card of the settings page is made of, so that rows, dividers and
// buttons look the same in each of them.
#pragma once

#include <QString>

class QBoxLayout;
class QWidget;

namespace tavlen {

class CTButton;

// A column of rows with no margins, for a card's content.
QWidget* settingsColumn(int spacing, QBoxLayout** layout);

// A title in the body style, a flexible space, and the trailing control.
QWidget* settingsRow(const QString& title, QWidget* trailing);

// The page's thin divider in the theme's divider colour.
QWidget* settingsDivider();

// The page's secondary button, with an optional symbol before the text.
CTButton* settingsButton(const QString& text, const QString& symbol = {});

}  // namespace tavlen
