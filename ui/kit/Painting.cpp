/*
 * Draws the rounded boxes, soft shadows and focus rings of the views. Shadows are the costly part:
 * the shape is drawn into an image, blurred there and kept as a pixmap in a cache shared by all
 * callers, so repeated paints only copy it. The box and ring painters save and restore the
 * painter's state around their changes.
 */
#include "ui/kit/Painting.h"

#include "ui/kit/ThemeAppearance.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <cmath>
#include <vector>

namespace tavlen {
namespace {

// Three box blurs approximate a Gaussian of the given radius; runs on the alpha channel only.
void blurAlpha(QImage& image, int radius) {
    const int width = image.width();
    const int height = image.height();
    std::vector<int> line(static_cast<std::size_t>(std::max(width, height)));
    // Radius 8 gives a box of 4, a window of 9 pixels. Three rounds spread the edge by at most 12,
    // inside the 16 pixel margin that paintShadow() leaves.
    const int box = std::max(1, radius / 2);
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? height : width;
        const int inner = horizontal ? width : height;
        for (int o = 0; o < outer; ++o) {
            auto at = [&](int i) -> uchar& {
                return horizontal ? image.scanLine(o)[i * 4 + 3] : image.scanLine(i)[o * 4 + 3];
            };
            // Copied first, because the loop below overwrites pixels whose old values the running
            // sum still has to subtract.
            for (int i = 0; i < inner; ++i) {
                line[static_cast<std::size_t>(i)] = at(i);
            }
            int sum = 0;
            for (int i = -box; i <= box; ++i) {
                sum += line[static_cast<std::size_t>(std::clamp(i, 0, inner - 1))];
            }
            for (int i = 0; i < inner; ++i) {
                at(i) = static_cast<uchar>(sum / (2 * box + 1));
                sum += line[static_cast<std::size_t>(std::min(i + box + 1, inner - 1))];
                sum -= line[static_cast<std::size_t>(std::max(i - box, 0))];
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(true);
        pass(false);
    }
}

}  // namespace

QPainterPath roundedPath(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void paintRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
                  const QColor& border) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(roundedPath(rect, radius));
    if (border.isValid() && border.alpha() > 0) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(border, 1.0));
        // A one pixel pen straddles its path, so the path moves in by half a pixel to keep the
        // stroke inside `rect`; the radius shrinks equally.
        painter.drawPath(roundedPath(rect.adjusted(0.5, 0.5, -0.5, -0.5), std::max<qreal>(0, radius - 0.5)));
    }
    painter.restore();
}

void paintShadow(QPainter& painter, const QRectF& rect, qreal radius, const ShadowToken& shadow) {
    static QHash<QString, QPixmap> cache;
    const int blur = static_cast<int>(std::ceil(shadow.radius));
    // Twice the blur on each side: a 100 x 40 box with blur 8 needs 132 x 72, with the shape at
    // 16, 16.
    const QSize size = rect.size().toSize() + QSize(4 * blur, 4 * blur);
    // Position and offsetY are left out of the key since they only matter when the pixmap is
    // drawn.
    const QString key = QStringLiteral("%1x%2|%3|%4|%5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(radius)
                            .arg(blur)
                            .arg(shadow.color.rgba());
    QPixmap pixmap = cache.value(key);
    if (pixmap.isNull()) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            // Scoped so that the painter has finished with the image before blurAlpha() changes
            // its bytes.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(shadow.color);
            p.drawPath(roundedPath(QRectF(2 * blur, 2 * blur, rect.width(), rect.height()), radius));
        }
        blurAlpha(image, blur);
        pixmap = QPixmap::fromImage(image);
        // Resizing a widget makes a new entry for each size, so the cache is emptied once it holds
        // more than 64.
        if (cache.size() > 64) {
            cache.clear();
        }
        cache.insert(key, pixmap);
    }
    painter.drawPixmap(QPointF(rect.x() - 2 * blur, rect.y() - 2 * blur + shadow.offsetY), pixmap);
}

void paintFocusRing(QPainter& painter, const QRectF& bounds, qreal radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    constexpr qreal width = 2;
    painter.setPen(QPen(themed(CTTheme::focusRing()), width));
    // Inset by half the pen, so the whole ring stays within `bounds` and fits the 2 pixel margin
    // in FocusRingFrame::width; the two widths must agree.
    const QRectF ring = bounds.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.drawRoundedRect(ring, std::max(0.0, radius - width / 2), std::max(0.0, radius - width / 2));
    painter.restore();
}

}  // namespace tavlen
