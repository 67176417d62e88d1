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
    static QIcon iconNamed(const QString& name);
    static bool exists(const QString& name);
    static QString pathFor(const QString& name);
};

} // namespace tavrel
