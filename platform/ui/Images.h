#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

class QPainter;
class QRectF;

namespace tavrel {

// Images by the file names screens use ("record_btn.png"). The artwork ships as SVG in the
// resources' images folder and is rendered at the device scale; a PNG of the exact name wins.
class Images {
  public:
    static QPixmap named(const QString& name, const QSize& pointSize = QSize());
    // A QIcon never enlarges its picture: pass the size it will be shown at.
    static QIcon iconNamed(const QString& name, const QSize& pointSize = QSize());
    // The image's size fitted into `frame` with its aspect kept (frame itself when unknown).
    static QSize fittedSize(const QString& name, const QSize& frame);
    static bool exists(const QString& name);
    // The device pixels a painter draws per point: its device's ratio times any scaling of its
    // transform (a scaled window draws the screen's widgets through one).
    static qreal pixelRatio(const QPainter& painter);
    // Draws the image into `target`, rendered for the device pixels it covers there: sharp at
    // any scale, where a QIcon would give the widget's own ratio.
    static void draw(QPainter& painter, const QRectF& target, const QString& name);
    static QString pathFor(const QString& name);
};

} // namespace tavrel
