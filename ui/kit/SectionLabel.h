// A section's title in the tint, with an optional caption at the trailing edge.
#pragma once

#include "ui/kit/ThemeAppearance.h"

#include <QWidget>

#include <optional>

namespace tavlen {

class ThemedLabel;

class SectionLabel : public QWidget {
    Q_OBJECT

public:
    SectionLabel(const QString& title, std::optional<QString> caption, const ThemeColor& tint,
                 QWidget* parent = nullptr);

    QString title() const;
    // Empty when the label has no caption.
    std::optional<QString> caption() const;
    void setCaption(std::optional<QString> caption);
    void setTint(const ThemeColor& tint);

private:
    ThemedLabel* title_;
    ThemedLabel* caption_;
};

}  // namespace tavlen
