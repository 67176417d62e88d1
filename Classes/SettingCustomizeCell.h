#pragma once

#include "DataManage/LabelInfo.h"
#include "DataManage/MemoLibrary.h"
#include "platform/ui/TableViewCell.h"

#include <memory>

namespace tavrel {

// A row of the label settings: the label's name and, when checked, a check mark.
class SettingCustomizeCell : public TableViewCell {
    Q_OBJECT
  public:
    explicit SettingCustomizeCell(QWidget* parent = nullptr);

    void showCell();
    // Deletes the label row (memos keep their label text).
    // Removes the label (never the default one); what the library said.
    LibraryChange removeCell();
    // The same for a label whose row has no cell built.
    static LibraryChange removeLabel(const LabelInfo& label);

    std::shared_ptr<LabelInfo> info;

  public slots:
    void clickBtn(QObject* sender = nullptr);
};

} // namespace tavrel
