#pragma once

#include "platform/ads/AdBannerView.h"
#include "platform/ads/AdBannerViewDelegate.h"
#include "platform/ads/NetworkBannerView.h"
#include "platform/ui/ViewController.h"

#include <QDateTime>
#include <QPointer>

#include <functional>

namespace tavrel {

// The first screen: records a take and files it as a memo.
class RecordViewController : public ViewController, public AdBannerViewDelegate {
    Q_OBJECT
  public:
    explicit RecordViewController(QWidget* parent = nullptr);
    ~RecordViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Ends a take that is recording (leaving the screen, going to the background).
    void stopRecord();

    // Filing: the memo file's path for the moment `now`, the move, the date and time texts.
    QString getUniqueFilePath(const QDateTime& now) const;
    bool renameFile(const QString& destination);
    static QString currentDate(const QDateTime& now);
    static QString currentTime(const QDateTime& now);

    void bannerViewDidLoadAd(AdBannerView* banner) override;
    void didFailToReceiveAdWithError(AdBannerView* banner, const QString& error) override;
    void uploadFile();

    AdBannerView* adView() const { return adView_; }
    NetworkBannerView* bannerView() const { return bannerView_; }

    // The clock filing reads; tests replace it.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

  public slots:
    void actionMemoList();

  private:
    QPointer<AdBannerView> adView_;
    QPointer<NetworkBannerView> bannerView_;
};

} // namespace tavrel
