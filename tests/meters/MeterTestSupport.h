#pragma once

#include <QImage>
#include <QRgb>

class QWidget;

namespace meters_test {

// What the widget shows, rendered on a transparent image of its size (premultiplied ARGB).
QImage renderWidget(QWidget& widget);

// Unpremultiplied red, green, blue, alpha of a pixel, each 0..255.
struct Rgba {
    int r, g, b, a;
};
Rgba pixelAt(const QImage& image, int x, int y);

} // namespace meters_test
