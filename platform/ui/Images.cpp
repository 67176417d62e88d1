/*
 * Finds images in the resources' images folder and turns them into pixmaps, icons, fitted sizes or
 * direct drawings. Every lookup goes through pathFor. named renders once for each name and point
 * size and keeps the result in a hash that lives as long as the process. draw renders once for
 * each device-pixel size and stores that in QPixmapCache, which may drop entries. iconNamed and
 * fittedSize are built on named.
 */
#include "Images.h"

#include "platform/device/DeviceProfile.h"
#include "platform/files/Folders.h"
#include "platform/log/PlatformLog.h"

#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace tavrel {

// Tries the exact name first, then an SVG with the same base name: a missing "record_btn.png"
// falls back to "record_btn.svg". completeBaseName drops only the last suffix, so "a.b.png" looks
// for "a.b.svg". An empty result means neither file exists.
QString Images::pathFor(const QString& name) {
    const QString dir = QString::fromStdString(Folders::resourcesDirectory()) + "/images/";
    if (QFileInfo::exists(dir + name))
        return dir + name;
    const QString svg = dir + QFileInfo(name).completeBaseName() + ".svg";
    return QFileInfo::exists(svg) ? svg : QString();
}

bool Images::exists(const QString& name) {
    return !pathFor(name).isEmpty();
}

QPixmap Images::named(const QString& name, const QSize& pointSize) {
    static QHash<QString, QPixmap> cache;
    // The point size is part of the key, so one image at two sizes is cached twice. A default
    // QSize gives "@-1x-1".
    const QString key = name + QString("@%1x%2").arg(pointSize.width()).arg(pointSize.height());
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    const QString path = pathFor(name);
    // Missing images are not cached, so every later call for the same name logs again.
    if (path.isEmpty()) {
        platformLogAt(tavrel::LogLevel::Warning, "Could not load the \"%s\" image",
                      name.toUtf8().constData());
        return QPixmap();
    }
    QPixmap pixmap;
    if (path.endsWith(".svg")) {
        QSvgRenderer renderer(path);
        // With 24x24 points and a device scale of 1.5, the scale is 2, so the image is 48x48
        // pixels at ratio 2 and still shows as 24 points.
        const QSize points = pointSize.isValid() ? pointSize : renderer.defaultSize();
        // At least twice the points, so artwork stays sharp in a window enlarged or on a
        // high-density monitor, whatever the device's own scale.
        const qreal scale = std::max(2.0, DeviceProfile::current().scale);
        QImage image(points * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        pixmap = QPixmap::fromImage(image);
        pixmap.setDevicePixelRatio(scale);
    } else {
        // A non-SVG file loads at its own pixel size and ignores pointSize. A failed load still
        // caches the null pixmap.
        pixmap.load(path);
    }
    cache.insert(key, pixmap);
    return pixmap;
}

qreal Images::pixelRatio(const QPainter& painter) {
    // The device transform holds the device's own ratio too (a high-density monitor's).
    const QTransform t = painter.deviceTransform();
    // The square root of the determinant gives the linear scale: scale(2, 2) has determinant 4,
    // giving 2.
    const qreal transformed = std::sqrt(std::abs(t.m11() * t.m22() - t.m12() * t.m21()));
    if (transformed > 0.01)
        return transformed;
    // Used when the transform has collapsed to near zero.
    return painter.device() != nullptr ? painter.device()->devicePixelRatio() : 1.0;
}

void Images::draw(QPainter& painter, const QRectF& target, const QString& name) {
    if (target.isEmpty())
        return;
    const qreal ratio = pixelRatio(painter);
    // For example, 24.3x24.3 points at ratio 2 is 48.6, which rounds to 49x49. Never less than
    // 1x1.
    const QSize pixels = (target.size() * ratio).toSize().expandedTo(QSize(1, 1));
    const QString key =
        QString("tavrel-image:%1@%2x%3").arg(name).arg(pixels.width()).arg(pixels.height());
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        const QString path = pathFor(name);
        // Unlike named, a missing image draws nothing and logs nothing.
        if (path.isEmpty())
            return;
        QImage image;
        if (path.endsWith(".svg")) {
            QSvgRenderer renderer(path);
            image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter svg(&image);
            renderer.render(&svg);
        } else {
            // The picture is stretched to the exact pixels without keeping its aspect, just as the
            // SVG fills the whole image.
            image = QImage(path).scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        pixmap = QPixmap::fromImage(image);
        QPixmapCache::insert(key, pixmap);
    }
    // Drawn into target, the pixmap's pixels land one to one on the device pixels counted above.
    painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
}

QIcon Images::iconNamed(const QString& name, const QSize& pointSize) {
    return QIcon(named(name, pointSize));
}

QSize Images::fittedSize(const QString& name, const QSize& frame) {
    const QPixmap natural = named(name);
    if (natural.isNull() || frame.isEmpty())
        return frame;
    // deviceIndependentSize divides by the pixmap's ratio, so an SVG rendered at twice its size
    // reports points. A natural 40x20 in a 100x100 frame gives 100x50.
    return natural.deviceIndependentSize().toSize().scaled(frame, Qt::KeepAspectRatio);
}

} // namespace tavrel
