#pragma once

#include "platform/ui/ViewController.h"

namespace tavrel {

class Button;

// Switches the "repeat" option: playback carrying on through the following memos.
class TimeSettingViewController : public ViewController {
    Q_OBJECT
  public:
    explicit TimeSettingViewController(QWidget* parent = nullptr);

    void viewDidLoad() override;

    void setRepeat(bool repeat);
    static bool getRepeat();

    Button* btnRepeat() const;

  public slots:
    void actionRepeat();
    void actionTimeSettingBack();

  private:
    void showRepeat(bool repeat);
    bool isRepeat_ = false;
};

} // namespace tavrel
