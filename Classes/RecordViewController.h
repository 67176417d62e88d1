#pragma once

#include "platform/ui/ViewController.h"

namespace tavrel {

// The first screen: records a take and files it as a memo.
class RecordViewController : public ViewController {
    Q_OBJECT
  public:
    explicit RecordViewController(QWidget* parent = nullptr);
    ~RecordViewController() override;

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

    // Ends a take that is recording (leaving the screen, going to the background).
    void stopRecord();
};

} // namespace tavrel
