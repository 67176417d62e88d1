#include "Images.h"

#include "platform/device/DeviceProfile.h"
#include "platform/files/Folders.h"
#include "platform/log/PlatformLog.h"

#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace tavrel {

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
    const QString key = name + QString("@%1x%2").arg(pointSize.width()).arg(pointSize.height());
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    const QString path = pathFor(name);
    if (path.isEmpty()) {
        platformLog("Could not load the \"%s\" image", name.toUtf8().constData());
        return QPixmap();
    }
    QPixmap pixmap;
    if (path.endsWith(".svg")) {
        QSvgRenderer renderer(path);
        const QSize points = pointSize.isValid() ? pointSize : renderer.defaultSize();
        const qreal scale = DeviceProfile::current().scale;
        QImage image(points * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        pixmap = QPixmap::fromImage(image);
        pixmap.setDevicePixelRatio(scale);
    } else {
        pixmap.load(path);
    }
    cache.insert(key, pixmap);
    return pixmap;
}

QIcon Images::iconNamed(const QString& name) {
    return QIcon(named(name));
}

} // namespace tavrel
