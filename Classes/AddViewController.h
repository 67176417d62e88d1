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

  public slots:
    void actionSave();
    void actionClose();
};

} // namespace tavrel
