#pragma once

#include "platform/ads/AdBannerView.h"
#include "platform/ads/AdBannerViewDelegate.h"
#include "platform/ads/NetworkBannerView.h"
#include "platform/ui/ViewController.h"

#include "Classes/TakeFiling.h"
#include "audio/RecordingController.h"
#include "audio/RecordingControls.h"

#include <QDateTime>
#include <QLabel>
#include <QPointer>

#include <functional>

namespace tavrel {

// The first screen: records a take and files it as a memo.
class AQLevelMeter;
class Button;
class ImageView;
class Slider;

class RecordViewController : public ViewController,
                             public AdBannerViewDelegate,
                             public RecordingControls {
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
    bool renameFile(const QString& destination, const QString& source = QString());
    // Files the take at `source` (default: the take file) as a memo named and dated after
    // `moment`. A take that cannot be listed is kept: in Documents without its row (added back
    // at the next start), or, when it cannot be moved, set aside to be offered at the next start.
    TakeFiling fileTake(const QDateTime& moment, const QString& source = QString());
    static QString currentDate(const QDateTime& now);
    static QString currentTime(const QDateTime& now);

    void bannerViewDidLoadAd(AdBannerView* banner) override;
    void didFailToReceiveAdWithError(AdBannerView* banner, const QString& error) override;
    void uploadFile();

    AdBannerView* adView() const { return adView_; }
    NetworkBannerView* bannerView() const { return bannerView_; }

    // The recording controller of this screen, made with the layout.
    RecordingController* controller() const { return controller_.get(); }

    // RecordingControls, over this screen's widgets.
    void setRecordButtonImage(const std::string& imageName) override;
    void setRecordButtonEnabled(bool enabled) override;
    void setPassedTimeText(const std::string& text) override;
    void setFileDescriptionText(const std::string& text) override;
    void setLevelMeterQueue(AudioQueueRef queue) override;
    void setLevelMeterColors(float red, float green, float blue, float alpha) override;
    void setUpVolumeSlider(double minimum, double maximum, double value,
                           const std::string& thumbImage) override;
    void setVolumeSliderValue(double value) override;
    void setVolumeBarWidth(double width) override;
    void showNotice(const std::string& message) override;
    void setInputWarning(const std::string& message) override;
    // The note under the meter (null until a warning was first shown).
    QLabel* inputWarningLabel() const { return inputWarning_; }
    // Names the label the next take is filed under (the checked one).
    QLabel* nextLabelLine() const { return nextLabel_; }
    void showNextLabel();
    void nameVolumeControl();
    void placeMeterOnBackdrop();

    Button* btnRecord() const;
    AQLevelMeter* lvlMeter_in() const;
    Slider* sldVolume() const;
    ImageView* ivVolumeState() const;

    // The clock filing reads; tests replace it.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

  public slots:
    void actionMemoList();
    // Controls whose actions go to the recording controller.
    void record(QObject* sender);
    void play(QObject* sender);
    void updateVolume(QObject* slider);

  protected:
    void loadView() override;

  private:
    // Space records or pauses; Ctrl+M and Enter file the take and open the memo list.
    void setUpKeys();
    void nameRecordButton();

    std::unique_ptr<RecordingController> controller_;
    QPointer<AdBannerView> adView_;
    QPointer<NetworkBannerView> bannerView_;
    QPointer<QLabel> inputWarning_;
    QPointer<QLabel> nextLabel_;
    int moveError_ = 0; // errno of the last failed renameFile
};

} // namespace tavrel
