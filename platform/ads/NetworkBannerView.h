#pragma once

#include <QLabel>
#include <QPointer>

namespace tavrel {

class ViewController;

// The second ad network's banner: made by the screen with a frame, an ad unit identifier and a
// root screen, then asked to load a request. With no ad network here, it gets no ad and hides.
class NetworkBannerView : public QLabel {
    Q_OBJECT
  public:
    explicit NetworkBannerView(const QRect& frame, QWidget* parent = nullptr);

    QString adUnitID;
    QPointer<ViewController> rootViewController;

    void loadRequest();
    bool hasAd() const { return !pixmap().isNull(); }
    int requestCount() const { return requests_; }

  private:
    int requests_ = 0;
};

} // namespace tavrel
