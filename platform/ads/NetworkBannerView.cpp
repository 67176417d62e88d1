#include "NetworkBannerView.h"

#include "platform/log/PlatformLog.h"

namespace tavrel {

NetworkBannerView::NetworkBannerView(const QRect& frame, QWidget* parent) : QLabel(parent) {
    setObjectName("bannerView_");
    setGeometry(frame);
}

void NetworkBannerView::loadRequest() {
    ++requests_;
    // No ad network here: the banner takes no room and shows nothing.
    setVisible(false);
    platformLog("Banner %s: no ad to show", adUnitID.toUtf8().constData());
}

} // namespace tavrel
