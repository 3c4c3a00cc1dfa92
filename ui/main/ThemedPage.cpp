#include "ui/main/ThemedPage.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/kit/CTTheme.h"
#include "ui/kit/ScrollRegion.h"
#include "ui/kit/ThemeAppearance.h"

namespace tavlen {

ThemedPage::ThemedPage(const QString& objectName, QWidget* parent) : QWidget(parent) {
    setObjectName(objectName);
}

void ThemedPage::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), themed(CTTheme::windowBackground()));
}

void followThemeInScrollBars(QAbstractScrollArea& area) {
    const auto restyle = [&area] {
        // A slim handle in the theme's fill on no track, like the desktop's overlay bars.
        area.verticalScrollBar()->setStyleSheet(
            QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
                           "QScrollBar::handle:vertical { background: %1; border-radius: 3px;"
                           " min-height: 24px; }"
                           "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"
                           "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
                .arg(themed(CTTheme::strongHairline()).name(QColor::HexArgb)));
    };
    restyle();
    QObject::connect(&ThemeAppearance::instance(), &ThemeAppearance::changed, &area, restyle);
}

QVBoxLayout* scrollingColumn(ThemedPage& page, const QString& name, int maxWidth, int spacing) {
    auto* scroll = new ScrollRegion(name);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page paints the background; the scroll area and its viewport stay transparent.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    followThemeInScrollBars(*scroll);

    auto* canvas = new QWidget;
    auto* centring = new QHBoxLayout(canvas);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->setSpacing(0);
    auto* column = new QWidget;
    column->setObjectName(page.objectName() + QStringLiteral("Column"));
    column->setMaximumWidth(maxWidth);
    // The column takes the width up to its maximum; what is left goes to the two sides equally.
    centring->addStretch(1);
    centring->addWidget(column, 1000);
    centring->addStretch(1);
    scroll->setWidget(canvas);
    // setWidget() turns the canvas's own background on; the page's shows through instead.
    canvas->setAutoFillBackground(false);

    auto* pageLayout = new QVBoxLayout(&page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(scroll);

    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace tavlen
