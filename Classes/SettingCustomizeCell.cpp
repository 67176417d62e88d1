#include "SettingCustomizeCell.h"

#include "DataManage/GameUtils.h"
#include "platform/device/DeviceProfile.h"
#include "platform/ui/ImageView.h"

#include <QLabel>

namespace tavrel {

SettingCustomizeCell::SettingCustomizeCell(QWidget* parent) : TableViewCell("Cell", parent) {
    // The row shows the label as typed, markup included.
    textLabel()->setTextFormat(Qt::PlainText);
}

void SettingCustomizeCell::showCell() {
    if (info == nullptr)
        return;
    QFont font = textLabel()->font();
    font.setPointSizeF(12 * DeviceProfile::current().controlScale());
    textLabel()->setFont(font);
    textLabel()->setText(QString::fromStdString(info->label()));
    imageView()->setImage(info->check() == 1 ? "btn_check.png" : QString());
    setNeedsLayout();
}

LibraryChange SettingCustomizeCell::removeCell() {
    if (gDataManager == nullptr || info == nullptr)
        return LibraryChange{"the memo database is not open"};
    return MemoLibrary::removeLabel(*gDataManager, *info,
                                    MemoLibrary::WhenChecked::LeaveNoneChecked);
}

void SettingCustomizeCell::clickBtn(QObject*) {}

} // namespace tavrel
