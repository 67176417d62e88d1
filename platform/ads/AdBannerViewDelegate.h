/*
 * Callbacks a banner uses to report a fetch; the banner shown here calls only the failure one.
 */
#pragma once

#include <QString>

namespace tavrel {

class AdBannerView;

class AdBannerViewDelegate {
  public:
    virtual ~AdBannerViewDelegate() = default;
    virtual void bannerViewDidLoadAd(AdBannerView* banner) = 0;
    virtual void didFailToReceiveAdWithError(AdBannerView* banner, const QString& error) = 0;
};

} // namespace tavrel
