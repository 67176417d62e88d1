/*
 * Drives the recording screen's widgets on behalf of a RecordingController. loadView makes the
 * controller once, viewDidLoad initialises it last, and the controller then calls back through the
 * set… methods to change the record button, time, meter, volume slider and warnings. viewDidLoad
 * also places a network banner at the bottom, names controls for screen readers and binds keys.
 * Takes are filed through TakeFiler under names built from the date and time, and actionMemoList
 * files the current take before opening the memo list. Controls are looked up by object name, and
 * every setter does nothing when its control is absent.
 */
#include "RecordViewController.h"

#include "AppConfig.h"
#include "AppGlobals.h"
#include "TakeRecovery.h"

#include "DataManage/GameUtils.h"
#include "DataManage/TakeFiler.h"
#include "platform/ads/AdBannerView.h"
#include "platform/ads/NetworkBannerView.h"
#include "platform/device/DeviceProfile.h"
#include "platform/log/PlatformLog.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Announcer.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TextElision.h"

#include "meters/AQLevelMeter.h"

#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace tavrel {

RecordViewController::RecordViewController(QWidget* parent) : ViewController(parent) {}

RecordViewController::~RecordViewController() {
    // The controller still talks to the widgets as it goes.
    controller_.reset();
}

void RecordViewController::loadView() {
    ViewController::loadView();
    // One for the screen's life: a view loaded again after a memory warning keeps the session's
    // listeners and the engine, and the controller reaches the new controls by name.
    if (controller_ == nullptr)
        controller_ = std::make_unique<RecordingController>(this);
}

Button* RecordViewController::btnRecord() const {
    // The control is looked up by name on each call rather than cached, so a reloaded view is
    // reached; callers null-check the result.
    return outlet<Button>("btnRecord");
}
AQLevelMeter* RecordViewController::lvlMeter_in() const {
    return outlet<AQLevelMeter>("lvlMeter_in");
}
Slider* RecordViewController::sldVolume() const {
    return outlet<Slider>("sldVolume");
}
ImageView* RecordViewController::ivVolumeState() const {
    return outlet<ImageView>("ivVolumeState");
}

void RecordViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    adView_ = outlet<AdBannerView>("adView");
    if (adView_ != nullptr)
        adView_->setDelegate(this);

    const bool tablet = DeviceProfile::current().idiom == UserInterfaceIdiom::Pad;
    // Tablet banners are 768 by 90; all others are 320 by 50.
    const QSize size = tablet ? QSize(768, 90) : QSize(320, 50);
    QWidget* content =
        layout() != nullptr && layout()->count() > 0 ? layout()->itemAt(0)->widget() : nullptr;
    QWidget* host = content != nullptr ? content : this;
    const int viewHeight = content != nullptr ? content->minimumHeight() : height();
    // The banner's top is the view height minus the banner height: on a 480-high phone layout it
    // sits at y = 430, flush with the bottom.
    bannerView_ = new NetworkBannerView(QRect(QPoint(0, viewHeight - size.height()), size), host);
    bannerView_->adUnitID = AppConfig::kAdPublisherIdentifier;
    bannerView_->rootViewController = this;
    bannerView_->show();
    bannerView_->raise();
    bannerView_->loadRequest();

    setUpKeys();
    nameVolumeControl();
    placeMeterOnBackdrop();
    // This runs last, after the controls are named and keyed; controller_ is non-null here because
    // loadView made it.
    controller_->_init();
}

// The meter sits on the view's own solid colour; painting that under its lights itself spares
// repainting the styled view behind it on every tick.
void RecordViewController::placeMeterOnBackdrop() {
    AQLevelMeter* meter = lvlMeter_in();
    QWidget* behind = meter != nullptr ? meter->parentWidget() : nullptr;
    if (behind == nullptr)
        return;
    behind->ensurePolished(); // the colour comes from the layout's style sheet
    meter->setBackdrop(behind->palette().color(behind->backgroundRole()));
}

void RecordViewController::setUpKeys() {
    // Names for screen readers; the record button's follows its picture (setRecordButtonImage).
    describeControl(btnRecord(), "Record", Qt::Key_Space);
    describeControl(outlet<QWidget>("btn_memoList"), "Memos", QKeySequence(Qt::CTRL | Qt::Key_M));
    describeControl(sldVolume(), "Input volume");
    if (Slider* volume = sldVolume())
        volume->setToolTip("Input volume (Left and Right, or drag)");
    describeControl(lvlMeter_in(), "Input level");
    if (auto* time = outlet<QLabel>("passedTime"))
        time->setAccessibleDescription("Elapsed time");
    if (auto* format = outlet<QLabel>("fileDescription"))
        format->setAccessibleDescription("Take format");
    // Space records only while the record button is enabled, or when the view has no such button.
    addKeyAction(Qt::Key_Space, [this] {
        if (btnRecord() == nullptr || btnRecord()->isEnabled())
            record(nullptr);
    });
    // Ctrl+M, Return and Enter all open the memo list.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_M),
                                     QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)})
        addKeyAction(keys, [this] { actionMemoList(); });
}

// The volume slider's name, on the row of its level bar.
void RecordViewController::nameVolumeControl() {
    if (ImageView* bar = ivVolumeState()) {
        bar->setAccessibleName("Input volume level");
        bar->setToolTip("Input volume");
        auto* caption = new QLabel("Input volume", bar->parentWidget());
        caption->setObjectName("volumeCaption");
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        const QRect slider = sldVolume() != nullptr ? sldVolume()->geometry() : bar->geometry();
        // The caption is three bar heights high but at least 16 px: a 4 px bar gives 16 and a 10
        // px bar gives 30, centred on the bar.
        const int height = std::max(bar->height() * 3, 16);
        // It spans from the slider's centre to its right edge and is right-aligned, so it covers
        // only the slider's right half.
        caption->setGeometry(slider.center().x(), bar->geometry().center().y() - height / 2,
                             slider.right() - slider.center().x(), height);
    }
}

void RecordViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    showNextLabel(); // the label screen may have checked another
}

// Above the time, in the room a banner would take: which label names the next take.
void RecordViewController::showNextLabel() {
    auto* time = outlet<QLabel>("passedTime");
    auto* format = outlet<QLabel>("fileDescription");
    if (time == nullptr || format == nullptr)
        return;
    // The label is made once and kept; later calls only change its text.
    if (nextLabel_ == nullptr) {
        nextLabel_ = new QLabel(time->parentWidget());
        nextLabel_->setObjectName("nextLabel");
        nextLabel_->setAlignment(Qt::AlignCenter);
        nextLabel_->setTextFormat(Qt::PlainText); // a label is shown as typed
        const int height = format->height();
        // It is placed one and a half format-label heights above the time: with height 20 and the
        // time at y = 100, its top is at 70.
        nextLabel_->setGeometry(format->x(), time->y() - height - height / 2, format->width(),
                                height);
        TextElision::apply(nextLabel_); // a long label's name is cut, its text kept whole
    }
    const std::optional<std::string> checked =
        gDataManager != nullptr ? gDataManager->getCheckedLabel() : std::nullopt;
    const QString text = checked ? "New takes are labelled " + QString::fromStdString(*checked)
                                 : QString("No label is checked for new takes");
    nextLabel_->setText(text);
    nextLabel_->setAccessibleName(text);
    nextLabel_->show();
}

void RecordViewController::viewWillDisappear(bool animated) {
    platformLog("stoprecord");
    // Recording stops before the base class handles the disappearance.
    stopRecord();
    ViewController::viewWillDisappear(animated);
}

void RecordViewController::stopRecord() {
    if (controller_ != nullptr)
        controller_->stopRecord();
}

void RecordViewController::record(QObject*) {
    // The sender is ignored, and key actions pass null.
    controller_->record();
}

void RecordViewController::play(QObject*) {
    controller_->play();
}

void RecordViewController::updateVolume(QObject* slider) {
    // A sender that is not a Slider changes nothing.
    if (auto* s = qobject_cast<Slider*>(slider))
        controller_->updateVolume(s->value());
}

void RecordViewController::setRecordButtonImage(const std::string& imageName) {
    if (Button* button = btnRecord()) {
        button->setImage(QString::fromStdString(imageName));
        nameRecordButton();
        // The take is marked paused only after the button changes: named again once it is.
        QTimer::singleShot(0, this, [this] { nameRecordButton(); });
    }
}

// A paused take reads as paused, not as a screen that has not recorded yet.
void RecordViewController::nameRecordButton() {
    Button* button = btnRecord();
    if (button == nullptr)
        return;
    // The button shows the pause picture while a take records, so the image name stands for the
    // recording state.
    const bool recording = button->imageName() == "pause_btn.png";
    // A take counts as paused only when it is not recording and the controller reports isPause;
    // with no controller yet, it reads as not paused.
    const bool paused = !recording && controller_ != nullptr && controller_->isPause;
    describeControl(button,
                    recording ? "Pause"
                    : paused  ? "Resume recording"
                              : "Record",
                    Qt::Key_Space);
    if (auto* time = outlet<QLabel>("passedTime"))
        time->setAccessibleDescription(paused ? "Elapsed time, paused" : "Elapsed time");
}

void RecordViewController::setRecordButtonEnabled(bool enabled) {
    if (Button* button = btnRecord())
        button->setEnabled(enabled);
}

void RecordViewController::setPassedTimeText(const std::string& text) {
    if (auto* label = outlet<QLabel>("passedTime"))
        label->setText(QString::fromStdString(text));
}

// Under the meter, where the eye already is while a take runs; the take goes on.
void RecordViewController::setInputWarning(const std::string& message) {
    if (message.empty()) {
        // An empty message hides the label but keeps it for the next warning.
        if (inputWarning_ != nullptr)
            inputWarning_->hide();
        return;
    }
    AQLevelMeter* meter = lvlMeter_in();
    QWidget* host = meter != nullptr ? meter->parentWidget() : this;
    // The label is created once, on the meter's parent, or on the screen when there is no meter.
    if (inputWarning_ == nullptr) {
        inputWarning_ = new QLabel(host);
        inputWarning_->setObjectName("inputWarning");
        inputWarning_->setAlignment(Qt::AlignCenter);
        inputWarning_->setWordWrap(true);
        inputWarning_->setStyleSheet("QLabel { color: #1f1f1f; background: #f5c542; border-radius: "
                                     "4px; padding: 2px 6px; }");
        Announcer::makeLiveRegion(inputWarning_); // spoken as it appears, the focus stays
    }
    Announcer::announce(inputWarning_, QString::fromStdString(message));
    // Without a meter this rectangle has bottom() = -1, so the warning lands at y = 5.
    const QRect below = meter != nullptr ? meter->geometry() : QRect(0, 0, host->width(), 0);
    const int margin = 8;
    // Eight pixels on either side: a 320-wide host gives a 304-wide label, and adjustSize then
    // sets the height for the wrapped text.
    const int width = host->width() - 2 * margin;
    inputWarning_->setFixedWidth(width);
    inputWarning_->adjustSize();
    inputWarning_->move(margin, below.bottom() + 6);
    // Raised above its siblings, the meter among them.
    inputWarning_->raise();
}

void RecordViewController::setFileDescriptionText(const std::string& text) {
    if (auto* label = outlet<QLabel>("fileDescription"))
        label->setText(QString::fromStdString(text));
}

void RecordViewController::setLevelMeterQueue(AudioQueueRef queue) {
    if (AQLevelMeter* meter = lvlMeter_in())
        meter->setAq(queue);
}

void RecordViewController::setLevelMeterColors(float red, float green, float blue, float alpha) {
    if (AQLevelMeter* meter = lvlMeter_in()) {
        // The background and the border take the same colour.
        meter->setBackgroundColor(MeterColor::rgba(red, green, blue, alpha));
        meter->setBorderColor(MeterColor::rgba(red, green, blue, alpha));
    }
}

void RecordViewController::setUpVolumeSlider(double minimum, double maximum, double value,
                                             const std::string& thumbImage) {
    if (Slider* slider = sldVolume()) {
        slider->setMinimumTrackImage(QString());
        slider->setMaximumTrackImage(QString());
        slider->setThumbImage(QString::fromStdString(thumbImage));
        slider->setMinimumValue(minimum);
        slider->setMaximumValue(maximum);
        slider->setValue(value);
        // Read and moved in percent: the arrows by 5, PageUp and PageDown by 20.
        slider->setValueFormat(Slider::ValueFormat::Percent);
        // The steps scale with the range: for 0 to 2, an arrow key moves 0.1 and a page key 0.4.
        slider->setSingleStepValue((maximum - minimum) * 0.05);
        slider->setPageStepValue((maximum - minimum) * 0.2);
    }
}

void RecordViewController::setVolumeSliderValue(double value) {
    if (Slider* slider = sldVolume())
        slider->setValue(value);
}

void RecordViewController::setVolumeBarWidth(double width) {
    if (ImageView* bar = ivVolumeState()) {
        QRect frame = bar->geometry();
        // The geometry takes the rounded width (12.5 becomes 13, since lround rounds halves away
        // from zero), while barWidth keeps the exact value.
        frame.setWidth(static_cast<int>(std::lround(width)));
        bar->setGeometry(frame);
        bar->setProperty("barWidth", width);
    }
}

void RecordViewController::showNotice(const std::string& message) {
    AlertView::showNotice("Notice", QString::fromStdString(message));
}

QString RecordViewController::currentDate(const QDateTime& now) {
    // Zero-padded year, month and day joined by underscores; currentTime gives 24-hour HH:mm:ss,
    // and both feed the take names.
    return now.toString("yyyy_MM_dd");
}

QString RecordViewController::currentTime(const QDateTime& now) {
    return now.toString("HH:mm:ss");
}

QString RecordViewController::getUniqueFilePath(const QDateTime& now) const {
    // The naming label comes from gDataManager, and TakeFiler builds the path from it with the
    // date and time of `now`.
    return QString::fromStdString(TakeFiler::uniquePath(TakeFiler::namingLabel(gDataManager),
                                                        currentDate(now).toStdString(),
                                                        currentTime(now).toStdString()));
}

bool RecordViewController::renameFile(const QString& destination, const QString& takeFile) {
    // An empty takeFile moves the take found at TakeFiler's own take path.
    const QString source =
        !takeFile.isEmpty() ? takeFile : QString::fromStdString(TakeFiler::takeFilePath());
    // Paths reach the filer in the local file-name encoding, and a failure's text is left in
    // moveError_.
    return TakeFiler::moveTake(QFile::encodeName(source).toStdString(),
                               QFile::encodeName(destination).toStdString(), &moveError_);
}

TakeFiling RecordViewController::fileTake(const QDateTime& moment, const QString& source) {
    const FiledTake filed =
        TakeFiler::file(gDataManager, currentDate(moment).toStdString(),
                        currentTime(moment).toStdString(), QFile::encodeName(source).toStdString());
    TakeFiling filing;
    filing.outcome = filed.outcome;
    // The filed path comes back in that encoding and is decoded for Qt.
    filing.path = QFile::decodeName(QByteArray::fromStdString(filed.path));
    filing.message = QString::fromStdString(filed.message);
    if (filed.isInDocuments())
        gCurrentLabel = "None";
    return filing;
}

void RecordViewController::actionMemoList() {
    // A paused take is finished before it moves, so the memo holds all of it. One that records
    // is moved first and ends as the memo list covers this screen (the file moves with it).
    if (controller_ != nullptr && controller_->recorder() != nullptr &&
        !controller_->recorder()->isRecording())
        controller_->finishTake();
    // The take is filed after the possible finishTake, so the file holds the finished take.
    const TakeFiling filing = fileTake(clock());
    performSegueWithIdentifier("VoiceMemos", this);
    // Shown over the memo list, which has just covered this screen.
    if (!filing.message.isEmpty())
        showNotice(filing.message.toStdString());
}

void RecordViewController::bannerViewDidLoadAd(AdBannerView* banner) {
    // The banner shows only once an ad has loaded and is hidden again when none arrives.
    banner->setVisible(true);
    platformLog("Has ad, showing");
}

void RecordViewController::didFailToReceiveAdWithError(AdBannerView* banner, const QString&) {
    banner->setVisible(false);
    platformLog("Has no ads, hiding");
}

void RecordViewController::uploadFile() {
    platformLog("timer");
}

} // namespace tavrel
