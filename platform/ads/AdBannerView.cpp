#include "AdBannerView.h"

#include "AdBannerViewDelegate.h"
#include "HouseAd.h"

#include <QPointer>
#include <QTimer>

namespace tavrel {

AdBannerView::AdBannerView(QWidget* parent) : QLabel(parent) {
    setScaledContents(true);
    // The delegate is set after the layout makes the banner: fetch once the event loop runs.
    QTimer::singleShot(0, this, [this] {
        if (!requested_)
            requestAd();
    });
}

void AdBannerView::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    if (!requested_)
        requestAd();
}

void AdBannerView::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (loaded_)
        setPixmap(HouseAd::artwork(size()));
}

void AdBannerView::requestAd() {
    requested_ = true;
    // Answers come later, never inside the call, as from a real ad service.
    QPointer<AdBannerView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->deliver();
    });
}

void AdBannerView::deliver() {
    const QPixmap art = HouseAd::artwork(size().isEmpty() ? QSize(320, 50) : size());
    loaded_ = !art.isNull();
    if (loaded_)
        setPixmap(art);
    if (delegate_ == nullptr)
        return;
    if (loaded_)
        delegate_->bannerViewDidLoadAd(this);
    else
        delegate_->didFailToReceiveAdWithError(this,
                                               "The operation couldn't be completed. (no ad)");
}

} // namespace tavrel
