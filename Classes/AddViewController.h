#pragma once

#include "platform/ui/ViewController.h"

class QLineEdit;

namespace tavrel {

// Takes the name of a new label.
class AddViewController : public ViewController {
    Q_OBJECT
  public:
    explicit AddViewController(QWidget* parent = nullptr);

    QLineEdit* textField() const;

    // Enter in the field saves; the field has the keyboard as the screen opens.
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

  public slots:
    void actionSave();
    void actionClose();
};

} // namespace tavrel
