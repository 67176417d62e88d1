// tavrel-meters: renders the LED and OpenGL meters, horizontal and vertical, at a few levels and
// peaks, into PNG files so a person can look at them.

#include "meters/GLLevelMeter.h"
#include "meters/LevelMeter.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using tavrel::GLLevelMeter;
using tavrel::LevelMeter;

namespace {

// One rendered picture: the meter's level, its peak and its light count, where 0 lights draws the
// continuous bar.
struct Case {
    float level;
    float peak;
    unsigned lights;
};

const std::vector<Case> kCases = {
    {0.0f, 0.0f, 30},   {0.2f, 0.01f, 30}, {0.51f, 0.6f, 30}, {0.75f, 0.9f, 30},
    {0.95f, 0.97f, 30}, {1.0f, 1.0f, 30},  {0.7f, 0.0f, 0},
};

// Filled under each meter and each sheet, so see-through meters show against a fixed colour.
const QColor kBackdrop(150, 160, 175);

// The image has size * scale physical pixels and a matching device pixel ratio, so the meter
// paints in points.
QImage renderMeter(LevelMeter& meter, qreal scale) {
    const QSize size = meter.size();
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(kBackdrop);
    // An empty region renders the whole widget.
    meter.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

std::unique_ptr<LevelMeter> makeMeter(bool gl, const QRectF& frame) {
    if (gl)
        return std::make_unique<GLLevelMeter>(frame);
    return std::make_unique<LevelMeter>(frame);
}

// For example: led-horizontal-lights30-level0.51-peak0.60.png.
QString fileName(bool gl, bool vertical, const Case& c) {
    return QString("%1-%2-lights%3-level%4-peak%5.png")
        .arg(gl ? "gl" : "led", vertical ? "vertical" : "horizontal")
        .arg(c.lights)
        .arg(c.level, 0, 'f', 2)
        .arg(c.peak, 0, 'f', 2);
}

int usage() {
    std::fprintf(stderr, "usage: tavrel-meters --out DIR [--scale N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string outDir;
    double scale = 1.0;
    // An unknown argument, or a flag without a following value, ends with the usage message and
    // exit code 2.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc)
            outDir = argv[++i];
        else if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc)
            scale = std::atof(argv[++i]);
        else
            return usage();
    }
    // The negated test also rejects NaN and the 0 that atof returns for text that is not a number.
    if (outDir.empty() || !(scale > 0.0))
        return usage();

    // Only images are made: no window system is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QT_SCALE_FACTOR has to be set before QApplication is constructed to take effect.
    if (scale != 1.0)
        qputenv("QT_SCALE_FACTOR", QByteArray::number(scale));
    QApplication app(argc, argv);

    const QDir dir(QString::fromStdString(outDir));
    if (!dir.mkpath(".")) {
        std::fprintf(stderr, "tavrel-meters: cannot create %s\n", outDir.c_str());
        return 1;
    }

    const QRectF horizontal(0, 0, 240, 20);
    const QRectF vertical(0, 0, 20, 240);
    int failures = 0;
    for (bool gl : {false, true}) {
        // One sheet per kind: the horizontal bars stacked, the vertical ones side by side.
        const int rows = static_cast<int>(kCases.size());
        // With seven cases the sheet is 470 points wide, with horizontal bars at x = 10..250 and
        // vertical bars from x = 260 every 30. It is max(230, 260) = 260 points tall.
        QImage sheet(QSize(260 + rows * 30, std::max(rows * 30 + 20, 260)) * scale,
                     QImage::Format_ARGB32_Premultiplied);
        sheet.setDevicePixelRatio(scale);
        sheet.fill(kBackdrop);
        QPainter sheetPainter(&sheet);

        for (std::size_t k = 0; k < kCases.size(); ++k) {
            const Case& c = kCases[k];
            for (bool isVertical : {false, true}) {
                auto meter = makeMeter(gl, isVertical ? vertical : horizontal);
                // A missing context only warns; the GL meter is still rendered and saved, empty.
                if (gl && !static_cast<GLLevelMeter&>(*meter).ensureContext())
                    std::fprintf(stderr, "tavrel-meters: no OpenGL ES context; GL meters are "
                                         "empty\n");
                meter->setNumLights(c.lights);
                meter->setLevel(c.level);
                meter->setPeakLevel(c.peak);
                // The values are set first, so the request sees the new level, peak and light
                // count.
                meter->setNeedsDisplay();
                const QImage image = renderMeter(*meter, scale);
                const QString path = dir.filePath(fileName(gl, isVertical, c));
                if (!image.save(path)) {
                    std::fprintf(stderr, "tavrel-meters: cannot write %s\n", qPrintable(path));
                    ++failures;
                }
                const int slot = static_cast<int>(k);
                if (isVertical)
                    sheetPainter.drawImage(QPointF(260 + slot * 30, 10), image);
                else
                    sheetPainter.drawImage(QPointF(10, 10 + slot * 30), image);
            }
        }
        // The painter must end before saving, so the sheet holds every drawn bar.
        sheetPainter.end();
        const QString sheetPath = dir.filePath(gl ? "gl-sheet.png" : "led-sheet.png");
        if (!sheet.save(sheetPath))
            ++failures;
        std::printf("%s\n", qPrintable(sheetPath));
    }
    // Each meter image or sheet that fails to save counts, and any failure makes the exit code 1.
    return failures == 0 ? 0 : 1;
}
