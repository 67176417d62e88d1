#pragma once

#include <QLabel>

namespace tavrel {

class AdBannerViewDelegate;

// The platform's banner: it fetches an ad on its own once it is shown and tells its delegate
// whether it has one. With no ad network here, it never has one.
class AdBannerView : public QLabel {
    Q_OBJECT
  public:
    explicit AdBannerView(QWidget* parent = nullptr);

    void setDelegate(AdBannerViewDelegate* delegate) { delegate_ = delegate; }
    AdBannerViewDelegate* delegate() const { return delegate_; }
    bool isBannerLoaded() const { return loaded_; }

    // Fetches again (the first fetch starts by itself when the banner is first shown).
    void requestAd();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void deliver();
    AdBannerViewDelegate* delegate_ = nullptr;
    bool loaded_ = false;
    bool requested_ = false;
};

} // namespace tavrel
