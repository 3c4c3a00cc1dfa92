/*
 * Turns a symbol name into a coloured pixmap: the SVG is rendered to a square image, its pixels
 * become the alpha of the requested colour, and the result is cached. paintSymbol() fetches that
 * pixmap for the painter's device and centres it. The cache is shared by all callers without a
 * lock, so calls belong on the GUI thread, as QPixmap does.
 */
#include "ui/kit/SymbolIcons.h"

#include <QDir>
#include <QHash>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>
#include <QSvgRenderer>

namespace tavlen {
namespace {

Q_LOGGING_CATEGORY(lcSymbols, "tavlen.ui.symbols")

QString resourcePath(const QString& name) {
    return QStringLiteral(":/symbols/%1.svg").arg(name);
}

// Coverage = alpha × darkness, so black strokes and fills draw and white ones cut out.
QImage tinted(const QImage& rendered, const QColor& color) {
    QImage out(rendered.size(), QImage::Format_ARGB32_Premultiplied);
    const QRgb base = color.rgba();
    for (int y = 0; y < rendered.height(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(rendered.constScanLine(y));
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < rendered.width(); ++x) {
            // Grey must be read from the unmultiplied colour: half-transparent white is stored as
            // mid-grey and would otherwise leave a tint instead of a cut-out.
            const QRgb pixel = qUnpremultiply(src[x]);
            const int darkness = 255 - qGray(pixel);
            // Opaque grey 128 has darkness 127, so an opaque colour draws at alpha 127, and one of
            // alpha 128 at 127 * 128 / 255 = 63.
            const int alpha = qAlpha(pixel) * darkness / 255 * qAlpha(base) / 255;
            dst[x] = qPremultiply(qRgba(qRed(base), qGreen(base), qBlue(base), alpha));
        }
    }
    return out;
}

}  // namespace

bool hasSymbol(const QString& name) {
    return !name.isEmpty() && QFile::exists(resourcePath(name));
}

QStringList symbolNames() {
    QStringList names;
    for (const QString& file : QDir(QStringLiteral(":/symbols")).entryList({QStringLiteral("*.svg")})) {
        names << file.chopped(4);
    }
    return names;
}

QPixmap symbolPixmap(const QString& name, const QColor& color, qreal size, qreal devicePixelRatio) {
    static QHash<QString, QPixmap> cache;
    // Size 16 at ratio 1.5 renders 24 pixels; the minimum of 1 keeps a zero size from making a
    // null image.
    const int pixels = qMax(1, qRound(size * devicePixelRatio));
    const QString key =
        QStringLiteral("%1|%2|%3").arg(name, QString::number(color.rgba(), 16), QString::number(pixels));
    if (const auto found = cache.constFind(key); found != cache.constEnd()) {
        return *found;
    }
    QSvgRenderer renderer(resourcePath(name));
    if (!renderer.isValid()) {
        qCWarning(lcSymbols) << "no icon for symbol" << name;
        return {};
    }
    QImage rendered(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    rendered.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is read back.
        QPainter painter(&rendered);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    }
    QPixmap pixmap = QPixmap::fromImage(tinted(rendered, color));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // Checked before the insert, so the cache can reach 513 entries before it is emptied. Pixmaps
    // already handed out stay valid, as they share their data by reference count.
    if (cache.size() > 512) {
        cache.clear();
    }
    cache.insert(key, pixmap);
    return pixmap;
}

void paintSymbol(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color,
                 qreal size) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = symbolPixmap(name, color, size, ratio);
    if (pixmap.isNull()) {
        return;
    }
    const QRectF target(rect.center().x() - size / 2, rect.center().y() - size / 2, size, size);
    // The source is in the pixmap's own pixels and the target in logical ones, so `size` alone
    // sets the drawn size.
    painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
}

}  // namespace tavlen
