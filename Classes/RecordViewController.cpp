#include "RecordViewController.h"

#include "AppConfig.h"
#include "AppGlobals.h"
#include "TakeRecovery.h"

#include "DataManage/GameUtils.h"
#include "DataManage/MemoFileName.h"
#include "platform/ads/AdBannerView.h"
#include "platform/ads/NetworkBannerView.h"
#include "platform/device/DeviceProfile.h"
#include "platform/files/Folders.h"
#include "platform/log/PlatformLog.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Slider.h"

#include "meters/AQLevelMeter.h"

#include <QLabel>

#include <QFileInfo>
#include <QLayout>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tavrel {

namespace {
const char* kTakeFileName = "recordedFile.caf";
} // namespace

RecordViewController::RecordViewController(QWidget* parent) : ViewController(parent) {}

RecordViewController::~RecordViewController() {
    // The controller still talks to the widgets as it goes.
    controller_.reset();
}

void RecordViewController::loadView() {
    ViewController::loadView();
    controller_ = std::make_unique<RecordingController>(this);
}

Button* RecordViewController::btnRecord() const {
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
    const QSize size = tablet ? QSize(768, 90) : QSize(320, 50);
    QWidget* content =
        layout() != nullptr && layout()->count() > 0 ? layout()->itemAt(0)->widget() : nullptr;
    QWidget* host = content != nullptr ? content : this;
    const int viewHeight = content != nullptr ? content->minimumHeight() : height();
    bannerView_ = new NetworkBannerView(QRect(QPoint(0, viewHeight - size.height()), size), host);
    bannerView_->adUnitID = AppConfig::kAdPublisherIdentifier;
    bannerView_->rootViewController = this;
    bannerView_->show();
    bannerView_->raise();
    bannerView_->loadRequest();

    controller_->_init();
    // Back from the background with this screen in front, the microphone is made ready again.
    if (Application* app = Application::sharedApplication())
        connect(app, &Application::willEnterForeground, this, [this] {
            if (inFront_ && controller_ != nullptr)
                controller_->keepInputReady(true);
        });
}

void RecordViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    inFront_ = true;
    if (controller_ != nullptr)
        controller_->keepInputReady(true);
}

void RecordViewController::viewWillDisappear(bool animated) {
    platformLog("stoprecord");
    stopRecord();
    inFront_ = false;
    ViewController::viewWillDisappear(animated);
}

void RecordViewController::stopRecord() {
    if (controller_ != nullptr) {
        controller_->stopRecord();
        // Covered or in the background: the microphone is let go.
        controller_->keepInputReady(false);
    }
}

void RecordViewController::record(QObject*) {
    controller_->record();
}

void RecordViewController::play(QObject*) {
    controller_->play();
}

void RecordViewController::updateVolume(QObject* slider) {
    if (auto* s = qobject_cast<Slider*>(slider))
        controller_->updateVolume(s->value());
}

void RecordViewController::setRecordButtonImage(const std::string& imageName) {
    if (Button* button = btnRecord())
        button->setImage(QString::fromStdString(imageName));
}

void RecordViewController::setRecordButtonEnabled(bool enabled) {
    if (Button* button = btnRecord())
        button->setEnabled(enabled);
}

void RecordViewController::setPassedTimeText(const std::string& text) {
    if (auto* label = outlet<QLabel>("passedTime"))
        label->setText(QString::fromStdString(text));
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
    }
}

void RecordViewController::setVolumeSliderValue(double value) {
    if (Slider* slider = sldVolume())
        slider->setValue(value);
}

void RecordViewController::setVolumeBarWidth(double width) {
    if (ImageView* bar = ivVolumeState()) {
        QRect frame = bar->geometry();
        frame.setWidth(static_cast<int>(std::lround(width)));
        bar->setGeometry(frame);
        bar->setProperty("barWidth", width);
    }
}

void RecordViewController::showNotice(const std::string& message) {
    (new AlertView("Notice", QString::fromStdString(message), nullptr, "OK"))->show();
}

QString RecordViewController::currentDate(const QDateTime& now) {
    return now.toString("yyyy_MM_dd");
}

QString RecordViewController::currentTime(const QDateTime& now) {
    return now.toString("HH:mm:ss");
}

QString RecordViewController::getUniqueFilePath(const QDateTime& now) const {
    std::optional<std::string> checked;
    if (gDataManager != nullptr) {
        checked = gDataManager->getCheckedLabel();
        // A query that failed (a locked or damaged database) is not "no label checked".
        const std::string error = gDataManager->lastError();
        if (!checked && !error.empty()) {
            platformLog("Could not read the checked label (%s); naming the take None",
                        error.c_str());
            checked = "None";
        }
    }
    const std::string documents = Folders::documentsDirectory();
    // The label names a file, never a folder; a second take in the same second gets "-2".
    const MemoFileName name =
        MemoFileName::firstFree(documents, checked.value_or("(null)"),
                                currentDate(now).toStdString(), currentTime(now).toStdString());
    if (name.copy > 1) {
        MemoFileName taken = name;
        taken.copy = 1;
        platformLog("File name taken: %s, filing as %s", taken.toString().c_str(),
                    name.toString().c_str());
    }
    return QString::fromStdString(Folders::join(documents, name.toString()));
}

bool RecordViewController::renameFile(const QString& destination, const QString& takeFile) {
    const QString source =
        !takeFile.isEmpty() ? takeFile
                            : QString::fromStdString(Folders::temporaryDirectory()) + kTakeFileName;
    moveError_ = 0;
    if (!QFileInfo::exists(source))
        platformLog("no file");
    Folders::ensureDirectory(Folders::documentsDirectory());
    if (!Folders::moveWithoutReplacing(QFile::encodeName(source).toStdString(),
                                       QFile::encodeName(destination).toStdString())) {
        moveError_ = errno;
        platformLog("ERROR Moving file: %s to %s", source.toUtf8().constData(),
                    destination.toUtf8().constData());
        return false;
    }
    return true;
}

TakeFiling RecordViewController::fileTake(const QDateTime& moment, const QString& source) {
    const QString date = currentDate(moment);
    const QString time = currentTime(moment);
    const QString path = getUniqueFilePath(moment);
    const QString from =
        !source.isEmpty() ? source
                          : QString::fromStdString(Folders::temporaryDirectory()) + kTakeFileName;
    TakeFiling filing;
    filing.path = from;
    if (!renameFile(path, source)) {
        if (!QFileInfo::exists(from))
            return filing; // nothing was recorded
        filing.outcome = TakeFiling::Outcome::NotMoved;
        const QString reason = QString::fromLocal8Bit(std::strerror(moveError_));
        const QString folder = QString::fromStdString(Folders::documentsDirectory());
        if (source.isEmpty()) {
            // The next take would write over it: keep it under a name of its own.
            filing.path = TakeRecovery::setAside(from);
        }
        filing.message =
            filing.path != from || !source.isEmpty()
                ? QString("The recording could not be moved to the memo folder %1 (%2). It is "
                          "kept as %3 and will be offered again the next time Tavrel starts.")
                      .arg(folder, reason, filing.path)
                : QString("The recording could not be moved to the memo folder %1 (%2). It is "
                          "still at %3: copy it somewhere safe before recording again.")
                      .arg(folder, reason, filing.path);
        return filing;
    }
    filing.path = path;
    filing.outcome = TakeFiling::Outcome::NotListed;
    MemoCellInfo info;
    info.setDate(date.toStdString());
    info.setTime(time.toStdString());
    info.setMemoLabel("None");
    info.setFile(path.toStdString());
    if (gDataManager != nullptr && gDataManager->addCellInfo(&info)) {
        filing.outcome = TakeFiling::Outcome::Listed;
    } else {
        // The file is safe in Documents; the check at launch lists it again.
        const std::string error =
            gDataManager != nullptr ? gDataManager->lastError() : "the memo database is not open";
        filing.message = QString("The recording was saved as %1, but it could not be added to the "
                                 "memo list (%2). It will be added the next time Tavrel starts.")
                             .arg(path, QString::fromStdString(error));
    }
    gCurrentLabel = info.memoLabel();
    return filing;
}

void RecordViewController::actionMemoList() {
    // A paused take is finished before it moves, so the memo holds all of it. One that records
    // is moved first and ends as the memo list covers this screen (the file moves with it).
    if (controller_ != nullptr && controller_->recorder() != nullptr &&
        !controller_->recorder()->isRecording())
        controller_->finishTake();
    const TakeFiling filing = fileTake(clock());
    performSegueWithIdentifier("VoiceMemos", this);
    // Shown over the memo list, which has just covered this screen.
    if (!filing.message.isEmpty())
        showNotice(filing.message.toStdString());
}

void RecordViewController::bannerViewDidLoadAd(AdBannerView* banner) {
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
