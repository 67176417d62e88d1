#pragma once

#include <QFrame>
#include <QPointer>
#include <QStringList>

#include <functional>

class QLabel;

namespace tavrel {

class AlertViewDelegate;

// A non-blocking alert drawn over the app's window: title, message and buttons. Pressing a
// button dismisses it and tells the delegate which index was pressed. Shown, it takes the
// keyboard: Tab moves between its buttons, Space and Enter press the focused one, and Esc presses
// the button that answers "no" without harm (see escapeButtonIndex). Alerts never stack: one
// shown while another is up waits, and the waiting ones come in order of importance, then of
// showing.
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
    // What Esc presses: a button titled "Cancel", else the only button of a notice; -1 (Esc does
    // nothing) when the cancel slot means something, as "No" to recovering a take does.
    int escapeButtonIndex() const;

    // Shows it over the active app window (without one it floats as its own window), or, while
    // another alert is up, once those before it have been answered.
    void show();
    // A notice with one "OK" button that nobody needs to hear the answer of.
    static void showNotice(const QString& title, const QString& message);
    bool isVisibleAlert() const { return shown_; }
    bool isWaiting() const { return waiting_; }
    // Alerts of a higher importance are shown before waiting ones of a lower (default 0).
    void setImportance(int importance) { importance_ = importance; }
    static constexpr int kTakeImportance = 100; // a question about a recording

    // Presses a button: dismisses the alert, then calls the delegate.
    void dismissWithClickedButtonIndex(int buttonIndex);

    // Alerts currently shown, oldest first (what a person would see, topmost last).
    static QList<AlertView*> visibleAlerts();
    // Alerts waiting for those shown to be answered, next first.
    static QList<AlertView*> waitingAlerts();
    // Puts the shown alerts back on top of the screen after a screen change covered them.
    static void raiseVisibleAlerts();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void present();

    QString title_;
    QString message_;
    QStringList buttonTitles_;
    bool hasCancel_;
    AlertViewDelegate* delegate_;
    bool shown_ = false;
    bool waiting_ = false;
    int importance_ = 0;
    QPointer<QWidget> returnFocus_; // where the keyboard was before the alert took it
};

} // namespace tavrel
