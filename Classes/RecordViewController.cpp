#include "RecordViewController.h"

#include "platform/log/PlatformLog.h"

namespace tavrel {

RecordViewController::RecordViewController(QWidget* parent) : ViewController(parent) {}

RecordViewController::~RecordViewController() = default;

void RecordViewController::viewDidLoad() {
    ViewController::viewDidLoad();
}

void RecordViewController::viewWillDisappear(bool animated) {
    platformLog("stoprecord");
    stopRecord();
    ViewController::viewWillDisappear(animated);
}

void RecordViewController::stopRecord() {}

} // namespace tavrel
