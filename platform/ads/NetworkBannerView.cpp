#include "NetworkBannerView.h"

#include "HouseAd.h"

#include "platform/log/PlatformLog.h"

namespace tavrel {

NetworkBannerView::NetworkBannerView(const QRect& frame, QWidget* parent) : QLabel(parent) {
    setObjectName("bannerView_");
    setGeometry(frame);
    setScaledContents(true);
}

void NetworkBannerView::loadRequest() {
    ++requests_;
    const QPixmap art = HouseAd::artwork(size());
    if (art.isNull()) {
        platformLog("Banner %s: no ad to show", adUnitID.toUtf8().constData());
        return;
    }
    setPixmap(art);
}

} // namespace tavrel
