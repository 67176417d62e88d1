#pragma once

#include "platform/ui/ViewController.h"

#include <string>

class QCheckBox;
class QComboBox;

namespace tavrel {

class Button;

// Switches the "repeat" option (playback carrying on through the following memos) and chooses
// the microphone takes are recorded from.
class TimeSettingViewController : public ViewController {
    Q_OBJECT
  public:
    explicit TimeSettingViewController(QWidget* parent = nullptr);

    void viewDidLoad() override;

    void setRepeat(bool repeat);
    static bool getRepeat();

    // The chosen capture device's name; "default" when none was chosen.
    static std::string getMicrophone();

    Button* btnRepeat() const;
    // The microphones by description, each with its name as item data.
    QComboBox* cmbMicrophone() const;
    // Adds every capture PCM ALSA names (plug-ins too) to the microphones.
    QCheckBox* chkAllDevices() const;

  public slots:
    void actionRepeat();
    void actionMicrophone();
    void actionShowAllDevices();
    void actionTimeSettingBack();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void showRepeat(bool repeat);
    // `opening`: the screen is being shown, and a choice among all ALSA devices shows them all.
    void showMicrophones(bool opening);
    bool isRepeat_ = false;
};

} // namespace tavrel
