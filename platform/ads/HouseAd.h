#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

namespace tavrel {

// The app's own advertisement, shipped in the resources' "ads" folder: no network traffic.
class HouseAd {
  public:
    // The artwork for a banner of that size in points; null when the resources hold none.
    static QPixmap artwork(const QSize& points);
    static QString path();
};

} // namespace tavrel
