// The pictures of the setup sheet: the row of page bars, a symbol on a tile, and the two framed
// illustrations (the rewrite shortcut, the tray menu). Assistive technology reads the row of bars
// as the sheet's progress bar and each illustration as one labelled image; the symbol is hidden
// from it.
#pragma once

#include "ui/kit/ThemeAppearance.h"
#include "ui/onboarding/OnboardingPage.h"

#include <QWidget>

namespace tavlen {

class OnboardingProgress : public QWidget {
    Q_OBJECT

public:
    explicit OnboardingProgress(OnboardingPage selectedPage, QWidget* parent = nullptr);

    void setSelectedPage(OnboardingPage page);
    // The selected page's number, from 1 to the number of pages.
    int pageNumber() const;
    // Pages up to the selected one are filled with ink, the rest faint.
    bool isFilled(OnboardingPage page) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OnboardingPage selectedPage_;
};

class OnboardingSymbol : public QWidget {
    Q_OBJECT

public:
    OnboardingSymbol(const QString& systemImage, const ThemeColor& tint, QWidget* parent = nullptr);

    QString systemImage() const { return systemImage_; }
    QSize sizeHint() const override { return {96, 96}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString systemImage_;
    ThemeColor tint_;
};

// One of the two illustrations, at most 430 x 264, scaled to fit its proportions, drawn for the
// current appearance (each has a light and a dark picture).
class OnboardingImage : public QWidget {
    Q_OBJECT

public:
    static OnboardingImage* shortcut(QWidget* parent = nullptr);
    static OnboardingImage* trayMenu(QWidget* parent = nullptr);

    // The picture for the current appearance.
    QString resourcePath() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OnboardingImage(QString name, const QString& label, QWidget* parent);

    QString name_;
};

}  // namespace tavlen
