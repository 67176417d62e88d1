#pragma once

#include "DataManage/RecordLists.h"
#include "platform/ui/AlertViewDelegate.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/ViewController.h"

#include <optional>
#include <string>

class QPushButton;

namespace tavrel {

// Manages labels and picks one: as the memo list's group, or as one memo's new label.
class SettingViewController : public ViewController,
                              public TableViewDataSource,
                              public TableViewDelegate {
    Q_OBJECT
  public:
    explicit SettingViewController(QWidget* parent = nullptr);
    ~SettingViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // The list has the keyboard: Up and Down move, Enter picks.
    void viewDidAppear(bool animated) override;

    // Loads the labels; an empty table first gets "None", checked.
    void getCellListFromDB(const std::string& query);
    void setTextEditButton(bool editing);

    int numberOfSectionsInTableView(TableView* tableView) override;
    int numberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void commitEditingStyle(TableView* tableView, TableViewCell::EditingStyle style,
                            const IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

    TableView* tableView() const;
    QPushButton* btnEdit() const;

    // The opener checks the label to show as chosen before this screen builds its rows; the
    // label checked before that is checked again when the screen is cancelled.
    void setCheckedLabelBeforeOpening(std::optional<std::string> label);

    LabelList cellInfoList;
    bool isEdit = false;

  public slots:
    void actionSettingEdit();
    void actionSettingAdd();
    // Closes the screen, leaving the checked label, the group and every memo as they were.
    void actionSettingCancel();

  private:
    void loadLabels();
    // Delete asks with the selected row's own "Delete" button, as its delete control does.
    void deleteSelected();
    // Esc steps back one thing at a time: the "Delete" button, then editing, then the screen.
    void keyBack();

    bool restoreCheckOnCancel_ = false;
    std::optional<std::string> checkedBeforeOpening_;
};

} // namespace tavrel
