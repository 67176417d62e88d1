#pragma once

#include "DataManage/MemoCellInfo.h"
#include "DataManage/MemoLibrary.h"
#include "platform/ui/TableViewCell.h"

#include <QPointer>

#include <memory>

class QLabel;

namespace tavrel {

class Button;
class VoiceMemoListViewController;

// A row of the memo list: number, title, time, duration and a play button.
class CustomizeCell : public TableViewCell {
    Q_OBJECT
  public:
    explicit CustomizeCell(QWidget* parent = nullptr);

    // Fills the labels from `info` and makes the row idle.
    void showCell();
    // Plays this row's memo (the button image follows).
    void startAudio();
    // Returns the row to idle and stops playback.
    void stopAudio();
    // Deletes the memo: its file, then its row in the database.
    // Deletes the memo (row and file); what the library said.
    LibraryChange removeCell();
    // The same for a memo whose row has no cell built.
    static LibraryChange removeMemo(const MemoCellInfo& memo);

    Button* btnCheck = nullptr;
    QLabel* lblID = nullptr;
    QLabel* lblMeeting = nullptr;
    QLabel* lblTime = nullptr;
    QLabel* lblLength = nullptr;
    QPointer<VoiceMemoListViewController> delegate;
    std::shared_ptr<MemoCellInfo> info;
    bool startFlag = true;

    // Keeps the length column at the content's right edge (which moves with the accessory,
    // editing and the table's scroll bar) and gives the title and time the rest.
    void layoutSubviews() override;

  public slots:
    void clickBtn(QObject* sender = nullptr);

  protected:
    void awakeFromLayout() override;

  private:
    int lengthWidth_ = 0; // the layout's width of the length column, the most it takes
    int columnGap_ = 0;   // the layout's gap between the title and the length
};

// The row whose memo plays or played last (none when that row's cell is gone).
extern QPointer<CustomizeCell> playingCell;

} // namespace tavrel
