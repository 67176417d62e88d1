#include "CustomizeCell.h"

#include "AppGlobals.h"
#include "VoiceMemoListViewController.h"

#include "DataManage/GameUtils.h"
#include "platform/device/DeviceProfile.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextElision.h"

#include <QLabel>

#include <algorithm>

namespace tavrel {

QPointer<CustomizeCell> playingCell;

CustomizeCell::CustomizeCell(QWidget* parent) : TableViewCell("Cell", parent) {}

void CustomizeCell::awakeFromLayout() {
    btnCheck = findChild<Button*>("btnCheck");
    lblID = findChild<QLabel*>("lblID");
    lblMeeting = findChild<QLabel*>("lblMeeting");
    lblTime = findChild<QLabel*>("lblTime");
    lblLength = findChild<QLabel*>("lblLength");
    if (lblMeeting != nullptr && lblLength != nullptr) {
        lengthWidth_ = lblLength->width();
        columnGap_ = std::max(0, lblLength->x() - lblMeeting->geometry().right() - 1);
    }
    // A long label or date ends in an ellipsis; of the time line, with the date before the
    // time, both ends matter more than its middle.
    TextElision::apply(lblMeeting, Qt::ElideRight);
    TextElision::apply(lblTime, Qt::ElideMiddle);
    TextElision::apply(lblLength, Qt::ElideRight);
    if (btnCheck != nullptr) {
        connect(btnCheck, &QPushButton::clicked, this, [this] { clickBtn(btnCheck); });
        btnCheck->setFocusPolicy(Qt::NoFocus); // Space plays the selected row
    }
}

void CustomizeCell::showCell() {
    startFlag = true;
    btnCheck->setImage("start.png");
    if (info == nullptr)
        return;
    lblID->setText(QString::asprintf("%d", info->seq()));
    lblLength->setText(QString::fromStdString(info->length()));
    lblMeeting->setText(QString::fromStdString(info->memoLabel()));
    if (lblMeeting->text() == "None") {
        lblMeeting->setText(QString::fromStdString(info->date()));
        lblTime->setText(QString::fromStdString(info->time()));
    } else {
        lblTime->setText(QString::fromStdString(info->date() + " " + info->time()));
    }
    layoutSubviews();
}

void CustomizeCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    if (lblMeeting == nullptr || lblTime == nullptr || lblLength == nullptr)
        return;
    const int right = contentView()->width() - DeviceProfile::current().scaled(10);
    // The length column shrinks to its text, so a short length leaves the time more room.
    lblLength->ensurePolished(); // its font comes from the layout's style sheet
    const int textWidth = lblLength->fontMetrics().horizontalAdvance(lblLength->text()) +
                          DeviceProfile::current().scaled(4);
    const int lengthWidth = std::min(lengthWidth_, textWidth);
    const int lengthLeft = std::max(lblMeeting->x(), right - lengthWidth);
    lblLength->setGeometry(lengthLeft, lblLength->y(), std::max(0, right - lengthLeft),
                           lblLength->height());
    const int titleWidth = std::max(0, lengthLeft - columnGap_ - lblMeeting->x());
    lblMeeting->resize(titleWidth, lblMeeting->height());
    lblTime->resize(titleWidth, lblTime->height());
}

void CustomizeCell::clickBtn(QObject*) {
    playingCell = this;
    if (info != nullptr) {
        playStartSeq = info->seq();
        gCurrentLabel = info->memoLabel();
    }
    if (!startFlag) {
        btnCheck->setImage("start.png");
        if (delegate != nullptr)
            delegate->stopAudio();
        startFlag = true;
        return;
    }
    // Every row on screen returns to idle (this one too), so one memo plays at a time.
    if (delegate != nullptr && delegate->tableView() != nullptr) {
        const auto cells = delegate->tableView()->visibleCells();
        for (TableViewCell* cell : cells) {
            if (auto* row = qobject_cast<CustomizeCell*>(cell))
                row->stopAudio();
        }
    }
    startAudio();
}

void CustomizeCell::startAudio() {
    btnCheck->setImage("stop.png");
    // Set before the delegate plays: a memo that cannot be played returns the row to idle.
    startFlag = false;
    if (delegate != nullptr && info != nullptr) {
        delegate->initAudio(QString::fromStdString(info->file()));
        delegate->playAudio();
    }
}

void CustomizeCell::stopAudio() {
    startFlag = true;
    btnCheck->setImage("start.png");
    if (delegate != nullptr)
        delegate->stopAudio();
}

LibraryChange CustomizeCell::removeCell() {
    return info != nullptr ? removeMemo(*info) : LibraryChange{"the row has no memo"};
}

LibraryChange CustomizeCell::removeMemo(const MemoCellInfo& memo) {
    if (gDataManager == nullptr)
        return LibraryChange{"the memo database is not open"};
    return MemoLibrary::deleteMemo(*gDataManager, memo);
}

} // namespace tavrel
