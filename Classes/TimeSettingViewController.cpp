/*
 * The settings screen keeps two stored choices, the repeat flag under kRepeatKey and the capture
 * device under CaptureDevices::kSettingKey, each written to the standard user defaults and
 * synchronized at once. viewDidLoad reads both and fills the screen, and showMicrophones rebuilds
 * the microphone list from CaptureDevices::list, which the "all devices" box widens. Picking an
 * entry stores the device name kept as item data. Only when gMicrophoneFollowsSetting is set does
 * it also hand the resolved device to the audio backend. An event filter on the list's popup
 * window keeps the opened list inside the screen's window.
 */
#include "TimeSettingViewController.h"

#include "AppGlobals.h"

#include "platform/audio/AudioBackend.h"
#include "platform/audio/CaptureDevices.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/PlatformLog.h"
#include "platform/ui/Button.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>

#include <algorithm>

namespace tavrel {

namespace {
// Key of the repeat flag in the user defaults, read by getRepeat and written by setRepeat.
const QString kRepeatKey = QStringLiteral("repeat");
}

TimeSettingViewController::TimeSettingViewController(QWidget* parent) : ViewController(parent) {}

Button* TimeSettingViewController::btnRepeat() const {
    return outlet<Button>("btnRepeat");
}

QComboBox* TimeSettingViewController::cmbMicrophone() const {
    return outlet<QComboBox>("cmbMicrophone");
}

QCheckBox* TimeSettingViewController::chkAllDevices() const {
    return outlet<QCheckBox>("chkAllDevices");
}

// isRepeat_ is read from the defaults before showRepeat, so the button and the toggle in
// actionRepeat both start from the stored value. showMicrophones runs with opening true, so a
// stored choice that is only among all ALSA devices ticks the box.
void TimeSettingViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    describeControl(outlet<QWidget>("btnBack"), "Back", Qt::Key_Escape);
    describeControl(cmbMicrophone(), "Microphone");
    // The caption labels the list for screen readers too (their "labelled by").
    if (auto* caption = outlet<QLabel>("lblMicrophone"))
        caption->setBuddy(cmbMicrophone());
    describeControl(chkAllDevices(), "Show all ALSA devices");
    if (QComboBox* box = cmbMicrophone()) {
        // Long device names are cut in the list, not the list widened past the window.
        box->view()->setTextElideMode(Qt::ElideRight);
        // The filter goes on the popup's own top-level window, because that window, not the combo
        // box, receives the Show, Resize and Move events that eventFilter checks for.
        box->view()->window()->installEventFilter(this);
    }
    addKeyAction(Qt::Key_Escape, [this] { actionTimeSettingBack(); });
    isRepeat_ = getRepeat();
    showRepeat(isRepeat_);
    showMicrophones(true);
}

// The event is never consumed here: it always goes on to ViewController::eventFilter.
bool TimeSettingViewController::eventFilter(QObject* watched, QEvent* event) {
    // The list opens as wide as its longest entry; it is kept inside the window instead.
    QComboBox* box = cmbMicrophone();
    if (box != nullptr && watched == box->view()->window() &&
        (event->type() == QEvent::Show || event->type() == QEvent::Resize ||
         event->type() == QEvent::Move)) {
        auto* popup = static_cast<QWidget*>(watched);
        const QWidget* host = box->window();
        const QRect area(host->mapToGlobal(QPoint(0, 0)), host->size());
        QRect placed = popup->geometry();
        // The width is capped first, so that in the clamp below the lower bound never exceeds the
        // upper one. Example: host at global x 100 and 400 wide gives area 100..499. A 600-wide
        // popup at x 50 becomes 400 wide and is moved to x 100. A 200-wide popup at x 450 goes to
        // clamp(450, 100, 300) = 300, so its right edge is 499.
        placed.setWidth(std::min(placed.width(), area.width()));
        placed.moveLeft(std::clamp(placed.left(), area.left(), area.right() + 1 - placed.width()));
        // The geometry is set only when it differs, so the Move and Resize that setGeometry itself
        // raises come back here and find nothing left to change.
        if (placed != popup->geometry())
            popup->setGeometry(placed);
    }
    return ViewController::eventFilter(watched, event);
}

// Rebuilds with opening false, so the box as the user left it decides the list, and the stored
// choice never ticks it back on.
void TimeSettingViewController::actionShowAllDevices() {
    showMicrophones(false);
}

// The stored choice is looked up by name in the listed devices. Its position becomes the current
// index; if it is missing, it is appended as an entry of its own, so the list always shows the
// stored choice.
void TimeSettingViewController::showMicrophones(bool opening) {
    QComboBox* box = cmbMicrophone();
    if (box == nullptr)
        return;
    const std::string chosen = getMicrophone();
    QCheckBox* all = chkAllDevices();
    std::vector<CaptureDevice> devices = CaptureDevices::list(all != nullptr && all->isChecked());
    const auto has = [&devices](const std::string& name) {
        return std::any_of(devices.begin(), devices.end(),
                           [&name](const CaptureDevice& d) { return d.name == name; });
    };
    if (opening && all != nullptr && !all->isChecked() && !has(chosen)) {
        // The choice is one of ALSA's other devices: the screen opens showing them.
        std::vector<CaptureDevice> every = CaptureDevices::list(true);
        if (std::any_of(every.begin(), every.end(),
                        [&chosen](const CaptureDevice& d) { return d.name == chosen; })) {
            all->setChecked(true);
            devices = std::move(every);
        }
    }
    box->clear();
    int current = -1;
    for (const CaptureDevice& device : devices) {
        // The count before addItem is the index the new item gets: a match on the third device
        // finds count 2 and selects index 2.
        if (device.name == chosen)
            current = box->count();
        const QString text = QString::fromStdString(device.description);
        box->addItem(text, QString::fromStdString(device.name));
        // The whole name where the list cuts it.
        box->setItemData(box->count() - 1, text, Qt::ToolTipRole);
    }
    if (current < 0) {
        // A PCM of the user's own ALSA setup is not among the hints, yet records.
        std::string notice;
        // When resolve returns the chosen name unchanged, the device is taken to open. Any other
        // answer marks the entry "(not connected)". The notice is not used here.
        const bool opens = CaptureDevices::resolve(chosen, &notice) == chosen;
        current = box->count();
        box->addItem(QString::fromStdString(chosen) + (opens ? "" : " (not connected)"),
                     QString::fromStdString(chosen));
    }
    box->setCurrentIndex(current);
}

// Stores the item data, which is the device name, not the description shown. With no selection
// (index -1, as in an empty list) nothing is stored. The resolve notice, when there is one, is
// only logged.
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
        // An empty image shows the button without a check mark.
        button->setImage(repeat ? "group_check.png" : QString());
        // The check mark is a picture: the name carries the state.
        describeControl(button, repeat ? "Repeat: on" : "Repeat: off");
    }
}

// Flips the cached flag, not a fresh read of the defaults, then updates the button and the stored
// value together.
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
    // An absent or empty setting gives kDefaultName.
    return name.isEmpty() ? CaptureDevices::kDefaultName : name.toStdString();
}

bool TimeSettingViewController::getRepeat() {
    return UserDefaults::standardUserDefaults().boolForKey(kRepeatKey);
}

} // namespace tavrel
