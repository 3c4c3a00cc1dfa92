#include "ui/kit/ThemedScrollBars.h"

#include "ui/kit/CTTheme.h"
#include "ui/kit/ThemeAppearance.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace tavlen {

void followThemeInScrollBars(QAbstractScrollArea& area) {
    const auto restyle = [&area] {
        // A slim handle in the theme's fill on no track, like the desktop's overlay bars; the track
        // stays see-through so a focus ring drawn round the area shows beneath it.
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

}  // namespace tavlen
