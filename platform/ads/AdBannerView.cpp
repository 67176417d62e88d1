#include "AdBannerView.h"

#include "AdBannerViewDelegate.h"

#include <QPointer>
#include <QTimer>

namespace tavrel {

AdBannerView::AdBannerView(QWidget* parent) : QLabel(parent) {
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
    // There is no ad network on this platform: every request ends as one that found no ad.
    loaded_ = false;
    if (delegate_ != nullptr)
        delegate_->didFailToReceiveAdWithError(this,
                                               "The operation couldn't be completed. (no ad)");
}

} // namespace tavrel
