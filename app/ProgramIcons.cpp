/*
 * Gives the tray an icon whose theme name and pixels come from different sources. The engine
 * answers for the name itself and passes painting, pixmaps and sizes on to the bundled colour icon
 * it wraps.
 */
#include "app/ProgramIcons.h"

#include <QIconEngine>

namespace tavlen {

namespace {

// An icon whose name and pixels differ: a tray item hands panels both.
class NamedPixelsEngine : public QIconEngine {
public:
    NamedPixelsEngine(QString name, QIcon pixels) : name_(std::move(name)), pixels_(std::move(pixels)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        pixels_.paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return pixels_.pixmap(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return pixels_.availableSizes(mode, state);
    }
    // Copies of a QIcon may clone their engine, so the clone has to carry both the name and the
    // pixels.
    QIconEngine* clone() const override { return new NamedPixelsEngine(*this); }
    QString iconName() override { return name_; }

private:
    QString name_;
    QIcon pixels_;
};

}  // namespace

QIcon programIcon() {
    return QIcon(QStringLiteral(":/program/tavlen-text.svg"));
}

QIcon trayItemIcon() {
    const QString name = QLatin1String(symbolicIconName);
    // The QIcon takes ownership of the engine. The theme is looked up once per call, so an icon
    // already made keeps its name.
    return QIcon(new NamedPixelsEngine(QIcon::hasThemeIcon(name) ? name : QString(), programIcon()));
}

}  // namespace tavlen
