#pragma once

#include <QImage>
#include <QRectF>
#include <QRgb>

class QWidget;

namespace meters_test {

// 30 lights of 10 points along a 300-point bar, 20 points across, either way round.
inline const QRectF kHorizontal(0, 0, 300, 20);
inline const QRectF kVertical(0, 0, 20, 300);

// What the widget shows, rendered on a transparent image of its size (premultiplied ARGB).
QImage renderWidget(QWidget& widget);

// Unpremultiplied red, green, blue, alpha of a pixel, each 0..255.
struct Rgba {
    int r, g, b, a;
};
Rgba pixelAt(const QImage& image, int x, int y);

} // namespace meters_test
