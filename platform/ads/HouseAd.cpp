/*
 * Renders the house ad SVG from the resources folder into a pixmap of the requested size in
 * points, at the device scale. A missing file, an empty size or an invalid SVG gives a null
 * pixmap.
 */
#include "HouseAd.h"

#include "platform/device/DeviceProfile.h"
#include "platform/files/Folders.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace tavrel {

QString HouseAd::path() {
    return QString::fromStdString(Folders::resourcesDirectory()) + "/ads/house_ad.svg";
}

QPixmap HouseAd::artwork(const QSize& points) {
    const QString file = path();
    if (!QFileInfo::exists(file) || points.isEmpty())
        return QPixmap();
    QSvgRenderer renderer(file);
    if (!renderer.isValid())
        return QPixmap();
    const qreal scale = DeviceProfile::current().scale;
    // The image is points * scale physical pixels. The pixmap gets the same device pixel ratio, so
    // it draws at the requested point size.
    QImage image(points * scale, QImage::Format_ARGB32_Premultiplied);
    // Wider banners keep the artwork's proportions, centred on its background colour.
    image.fill(QColor(0x2b, 0x2e, 0x35));
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}

} // namespace tavrel
