#include "TimeSettingViewController.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/ui/Button.h"

namespace tavrel {

namespace {
const QString kRepeatKey = QStringLiteral("repeat");
}

TimeSettingViewController::TimeSettingViewController(QWidget* parent) : ViewController(parent) {}

Button* TimeSettingViewController::btnRepeat() const {
    return outlet<Button>("btnRepeat");
}

void TimeSettingViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    isRepeat_ = getRepeat();
    showRepeat(isRepeat_);
}

void TimeSettingViewController::showRepeat(bool repeat) {
    if (Button* button = btnRepeat())
        button->setImage(repeat ? "group_check.png" : QString());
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

bool TimeSettingViewController::getRepeat() {
    return UserDefaults::standardUserDefaults().boolForKey(kRepeatKey);
}

} // namespace tavrel
