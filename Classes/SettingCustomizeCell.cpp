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
    imageView()->setAccessibleName(info->check() == 1 ? "Checked" : QString());
    setNeedsLayout();
}

LibraryChange SettingCustomizeCell::removeCell() {
    return info != nullptr ? removeLabel(*info) : LibraryChange{"the row has no label"};
}

// The label screen leaves no label checked when the checked one goes: the user picks the next.
LibraryChange SettingCustomizeCell::removeLabel(const LabelInfo& label) {
    if (gDataManager == nullptr)
        return LibraryChange{"the memo database is not open"};
    return MemoLibrary::removeLabel(*gDataManager, label,
                                    MemoLibrary::WhenChecked::LeaveNoneChecked);
}

void SettingCustomizeCell::clickBtn(QObject*) {}

} // namespace tavrel
