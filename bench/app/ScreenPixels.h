// What the benchmarks that watch the screen read from its pixels.
#pragma once

#include <QImage>
#include <QRect>
#include <QSet>

#include <algorithm>

namespace screenpixels {

// More colours than a window background and its frame: a window's content is on screen.
inline bool showsContent(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() <= 16; y += 2) {
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    }
    return colours.size() > 16;
}

// Text ink: dark and grey, unlike the accent colour of a caret or a shimmer's light greys.
inline bool isInk(QRgb pixel) {
    const int high = std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)});
    const int low = std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)});
    return high < 120 && high - low < 40;
}

// The same ink drawn at a fifth of its strength over a light background, which is still darker
// than a shimmer's greys.
inline bool isFaintInk(QRgb pixel) {
    const int high = std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)});
    const int low = std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)});
    return high < 215 && high - low < 40;
}

template <typename IsInk>
int countIn(const QImage& image, const QRect& area, IsInk isInk) {
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            ink += isInk(image.pixel(x, y));
    }
    return ink;
}

inline int inkIn(const QImage& image, const QRect& area) {
    return countIn(image, area, isInk);
}

inline int faintInkIn(const QImage& image, const QRect& area) {
    return countIn(image, area, isFaintInk);
}

}  // namespace screenpixels
