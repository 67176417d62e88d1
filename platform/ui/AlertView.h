#pragma once

#include <QFrame>
#include <QStringList>

#include <functional>

class QLabel;

namespace tavrel {

class AlertViewDelegate;

// A non-blocking alert drawn over the app's window: title, message and buttons. Pressing a
// button dismisses it and tells the delegate which index was pressed.
class AlertView : public QFrame {
    Q_OBJECT
  public:
    AlertView(const QString& title, const QString& message, AlertViewDelegate* delegate,
              const QString& cancelButtonTitle, const QStringList& otherButtonTitles = {});
    ~AlertView() override;

    QString title() const { return title_; }
    QString message() const { return message_; }
    int numberOfButtons() const { return static_cast<int>(buttonTitles_.size()); }
    QString buttonTitleAtIndex(int index) const;
    int cancelButtonIndex() const { return hasCancel_ ? 0 : -1; }

    // Shows it over the active app window; without one it floats as its own window.
    void show();
    bool isVisibleAlert() const { return shown_; }

    // Presses a button: dismisses the alert, then calls the delegate.
    void dismissWithClickedButtonIndex(int buttonIndex);

    // Alerts currently shown, oldest first (what a person would see, topmost last).
    static QList<AlertView*> visibleAlerts();

  private:
    QString title_;
    QString message_;
    QStringList buttonTitles_;
    bool hasCancel_;
    AlertViewDelegate* delegate_;
    bool shown_ = false;
};

} // namespace tavrel
