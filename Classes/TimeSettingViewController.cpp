#include "TimeSettingViewController.h"

#include "AppGlobals.h"

#include "platform/audio/AudioBackend.h"
#include "platform/audio/CaptureDevices.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/PlatformLog.h"
#include "platform/ui/Button.h"

#include <QComboBox>

namespace tavrel {

namespace {
const QString kRepeatKey = QStringLiteral("repeat");
}

TimeSettingViewController::TimeSettingViewController(QWidget* parent) : ViewController(parent) {}

Button* TimeSettingViewController::btnRepeat() const {
    return outlet<Button>("btnRepeat");
}

QComboBox* TimeSettingViewController::cmbMicrophone() const {
    return outlet<QComboBox>("cmbMicrophone");
}

void TimeSettingViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    describeControl(outlet<QWidget>("btnBack"), "Back", Qt::Key_Escape);
    describeControl(cmbMicrophone(), "Microphone");
    addKeyAction(Qt::Key_Escape, [this] { actionTimeSettingBack(); });
    isRepeat_ = getRepeat();
    showRepeat(isRepeat_);
    showMicrophones();
}

void TimeSettingViewController::showMicrophones() {
    QComboBox* box = cmbMicrophone();
    if (box == nullptr)
        return;
    const std::string chosen = getMicrophone();
    box->clear();
    int current = -1;
    for (const CaptureDevice& device : CaptureDevices::list()) {
        if (device.name == chosen)
            current = box->count();
        box->addItem(QString::fromStdString(device.description),
                     QString::fromStdString(device.name));
    }
    if (current < 0) {
        // A PCM of the user's own ALSA setup is not among the hints, yet records.
        std::string notice;
        const bool opens = CaptureDevices::resolve(chosen, &notice) == chosen;
        current = box->count();
        box->addItem(QString::fromStdString(chosen) + (opens ? "" : " (not connected)"),
                     QString::fromStdString(chosen));
    }
    box->setCurrentIndex(current);
}

void TimeSettingViewController::actionMicrophone() {
    QComboBox* box = cmbMicrophone();
    if (box == nullptr || box->currentIndex() < 0)
        return;
    const std::string name = box->currentData().toString().toStdString();
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(QString::fromStdString(name), CaptureDevices::kSettingKey);
    defaults.synchronize();
    if (!gMicrophoneFollowsSetting)
        return;
    // The record screen let go of its input when the memo list covered it: the next take
    // opens the new device.
    std::string notice;
    AudioBackend::setCaptureDevice(CaptureDevices::resolve(name, &notice));
    if (!notice.empty())
        platformLog("%s", notice.c_str());
}

void TimeSettingViewController::showRepeat(bool repeat) {
    if (Button* button = btnRepeat()) {
        button->setImage(repeat ? "group_check.png" : QString());
        // The check mark is a picture: the name carries the state.
        describeControl(button, repeat ? "Repeat: on" : "Repeat: off");
    }
}

void TimeSettingViewController::actionRepeat() {
    isRepeat_ = !isRepeat_;
    showRepeat(isRepeat_);
    setRepeat(isRepeat_);
}

void TimeSettingViewController::actionTimeSettingBack() {
    dismissViewControllerAnimated(true);
}

void TimeSettingViewController::setRepeat(bool repeat) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(repeat, kRepeatKey);
    defaults.synchronize();
}

std::string TimeSettingViewController::getMicrophone() {
    const QString name =
        UserDefaults::standardUserDefaults().stringForKey(CaptureDevices::kSettingKey);
    return name.isEmpty() ? CaptureDevices::kDefaultName : name.toStdString();
}

bool TimeSettingViewController::getRepeat() {
    return UserDefaults::standardUserDefaults().boolForKey(kRepeatKey);
}

} // namespace tavrel
