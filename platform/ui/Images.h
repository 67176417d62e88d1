#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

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
    static QString pathFor(const QString& name);
};

} // namespace tavrel
